// The Windows registry as the engine sees it: predefined roots, keys opened as handles, typed
// values and the 32-bit and 64-bit views of a 64-bit Windows. Failures are Win32 error codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/WinError.h"

namespace tovrin {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// Which view of a 64-bit machine a call sees; Default is the calling process's own view (the
// engine is a 32-bit process; tovrin-machine, like a 64-bit reg.exe, a 64-bit one). Both mean the
// same on a 32-bit machine.
enum class RegView { Default, View32, View64 };

// Value types, with their Windows numbers.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// A value as Windows stores it: a type and raw bytes (strings are UTF-16LE with their
// terminating NUL). The helpers convert from and to the engine's UTF-8 text.
struct RegValue {
  uint32_t type = kRegNone;
  std::string data;

  static RegValue String(std::string_view utf8, uint32_t type = kRegSz);
  static RegValue Dword(uint32_t value);
  static RegValue Qword(uint64_t value);
  static RegValue Binary(std::string_view bytes, uint32_t type = kRegBinary);
  static RegValue MultiString(const std::vector<std::string>& items);

  // The text of a string value, up to its first NUL.
  std::string AsString() const;
  // DWORD and QWORD read little-endian from the first bytes (missing bytes count as zero).
  uint32_t AsDword() const;
  uint64_t AsQword() const;
  std::vector<std::string> AsMultiString() const;
  bool operator==(const RegValue&) const = default;
};

// "REG_SZ", "REG_DWORD", ... and back; unknown numbers print as the decimal type number.
std::string RegTypeName(uint32_t type);
bool ParseRegTypeName(std::string_view name, uint32_t& type);

struct RegKeyInfo {
  uint32_t subKeyCount = 0;
  uint32_t valueCount = 0;
  uint64_t lastWriteTime = 0;  // FILETIME
};

// An open key. Operations on a key that has since been deleted give 1018.
class RegKey {
 public:
  virtual ~RegKey() = default;
  // The empty name is the key's default value. A missing value gives 2.
  virtual WinError QueryValue(std::string_view name, RegValue& value) = 0;
  virtual WinError SetValue(std::string_view name, const RegValue& value) = 0;
  virtual WinError DeleteValue(std::string_view name) = 0;
  // Subkey names in the registry's order (ignoring case); values in the order they were made.
  // A damaged registry gives 1015 rather than a name no key can have (empty, or holding a
  // backslash), which would lead a walk back to the key itself.
  virtual WinError EnumKeys(std::vector<std::string>& names) = 0;
  virtual WinError EnumValues(std::vector<std::pair<std::string, RegValue>>& values) = 0;
  virtual WinError QueryInfo(RegKeyInfo& info) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens an existing key; a missing one gives 2. An empty path opens the root itself.
  virtual WinError OpenKey(RegRoot root, std::string_view path, RegView view,
                           std::unique_ptr<RegKey>& key) = 0;
  // Opens the key, creating it and its missing parents; created tells which happened.
  virtual WinError CreateKey(RegRoot root, std::string_view path, RegView view,
                             std::unique_ptr<RegKey>& key, bool* created = nullptr) = 0;
  // Deletes a key without subkeys (5 when it has some, 2 when it is missing).
  virtual WinError DeleteKey(RegRoot root, std::string_view path, RegView view) = 0;
  // Deletes a key with all its subkeys and values.
  virtual WinError DeleteTree(RegRoot root, std::string_view path, RegView view) = 0;
  // Whether the machine has two views (a 64-bit Windows).
  virtual bool HasTwoViews() const = 0;
  // A number that changes whenever the registry may have changed since the last call, for
  // callers that keep what they read: at once for a change through this process; for a change
  // of another process once it is older than maxStaleMs (0: at once, at a higher price). A
  // registry that cannot tell gives a new number at every call.
  virtual uint64_t Generation(int maxStaleMs = 0) {
    (void)maxStaleMs;
    return ++generation_;
  }

  // One-call forms on top of the handles.
  WinError ReadValue(RegRoot root, std::string_view path, std::string_view name, RegValue& value,
                     RegView view = RegView::Default);
  WinError WriteValue(RegRoot root, std::string_view path, std::string_view name,
                      const RegValue& value, RegView view = RegView::Default);
  WinError RemoveValue(RegRoot root, std::string_view path, std::string_view name,
                       RegView view = RegView::Default);
  bool KeyExists(RegRoot root, std::string_view path, RegView view = RegView::Default);
  // Whether the key exists and holds neither subkeys nor values.
  bool KeyIsEmpty(RegRoot root, std::string_view path, RegView view = RegView::Default);

 private:
  uint64_t generation_ = 0;
};

// The names of a key path ("Software\\Acme\\", trailing backslashes ignored; "" is the root
// itself) as Windows judges them: 161 for a path that starts with a backslash or has an empty
// part, 87 for a name longer than 255 characters or a path deeper than 512 levels.
WinError SplitRegKeyPath(std::string_view path, std::vector<std::string>& parts);

// Whether a key can have this name: not empty, and no backslash, which separates keys in a
// path. A stored name that fails is a damaged registry.
bool IsRegKeyName(std::string_view name);

// Visits a key and everything below it, depth first: a key, then each of its subkeys (in the
// registry's order) with everything below that. visit gets the key's path, the open key and
// its subkeys' names, and may drop names it does not want visited. A subkey deleted by another
// process meanwhile is left out; any other failure, of the registry or of visit, ends the walk
// with its error, and a subkey name no key can have ends it with 1015: following it would
// reopen its parent and never end. The walk keeps its own stack, however deep the tree.
using RegKeyVisitor = std::function<WinError(const std::string& path, RegKey& key,
                                             std::vector<std::string>& subkeys)>;
WinError WalkRegKeyTree(Registry& registry, RegRoot root, std::string_view path, RegView view,
                        const RegKeyVisitor& visit);

// Root names: "HKEY_LOCAL_MACHINE" and the short forms "HKLM", "HKCU", "HKCR", "HKU", "HKCC".
bool ParseRegRoot(std::string_view name, RegRoot& root);
std::string RegRootName(RegRoot root);  // the long name
// The handle values of the roots (HKEY_LOCAL_MACHINE is 0x80000002), as logs keep them.
uint32_t RegRootHandle(RegRoot root);
bool RegRootFromHandle(uint32_t handle, RegRoot& root);
// Splits "HKLM\Software\Acme" into root and path; false for an unknown root.
bool ParseRegKeyPath(std::string_view text, RegRoot& root, std::string& path);

}  // namespace tovrin
