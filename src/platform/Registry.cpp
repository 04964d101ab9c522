/*
 * Converts registry values between the engine's UTF-8 text and the bytes Windows stores
 * (little-endian numbers, UTF-16LE strings with NUL terminators). It maps type and root names and
 * handles to and from their enums through small tables, and builds the one-call Registry helpers
 * on OpenKey and CreateKey. WalkRegKeyTree visits keys depth first with an explicit stack: it
 * opens each key, lists its subkeys and hands both to the visitor before queueing the children.
 */
#include "platform/Registry.h"

#include <cstring>

#include "formats/Text.h"

namespace tovrin {

RegValue RegValue::String(std::string_view utf8, uint32_t type) {
  RegValue v;
  v.type = type;
  v.data = Utf8ToUtf16LeBytes(utf8);
  // Appends the two-byte UTF-16 NUL stored after the text; AsString cuts at the first such unit.
  v.data.append(2, '\0');
  return v;
}

RegValue RegValue::Dword(uint32_t value) {
  RegValue v;
  v.type = kRegDword;
  // Least significant byte first: 0x12345678 gives the bytes 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    v.data += static_cast<char>((value >> (8 * i)) & 0xFF);
  return v;
}

RegValue RegValue::Qword(uint64_t value) {
  RegValue v;
  v.type = kRegQword;
  for (int i = 0; i < 8; ++i)
    v.data += static_cast<char>((value >> (8 * i)) & 0xFF);
  return v;
}

RegValue RegValue::Binary(std::string_view bytes, uint32_t type) {
  RegValue v;
  v.type = type;
  v.data = std::string(bytes);
  return v;
}

RegValue RegValue::MultiString(const std::vector<std::string>& items) {
  RegValue v;
  v.type = kRegMultiSz;
  for (const std::string& item : items) {
    v.data += Utf8ToUtf16LeBytes(item);
    v.data.append(2, '\0');
  }
  // A second NUL pair after the last item's terminator closes the list; with no items the data is
  // just these two zero bytes.
  v.data.append(2, '\0');
  return v;
}

namespace {

std::u16string Utf16Units(std::string_view bytes) {
  std::u16string out;
  // Bytes pair low then high into one unit; an odd trailing byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return out;
}

}  // namespace

std::string RegValue::AsString() const {
  std::u16string units = Utf16Units(data);
  const size_t nul = units.find(u'\0');
  // Stored data may lack the terminator or carry bytes after it; only the text before the first
  // NUL counts.
  if (nul != std::u16string::npos) units.resize(nul);
  return Utf16ToUtf8(units);
}

uint32_t RegValue::AsDword() const {
  uint32_t v = 0;
  // At most four bytes are read, and a shorter value leaves the high bytes zero: the two bytes 01
  // 02 read as 0x0201.
  for (size_t i = 0; i < 4 && i < data.size(); ++i) {
    v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  return v;
}

uint64_t RegValue::AsQword() const {
  uint64_t v = 0;
  for (size_t i = 0; i < 8 && i < data.size(); ++i) {
    v |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  return v;
}

std::vector<std::string> RegValue::AsMultiString() const {
  std::vector<std::string> items;
  const std::u16string units = Utf16Units(data);
  size_t start = 0;
  while (start < units.size()) {
    size_t nul = units.find(u'\0', start);
    // A last item without its terminator still counts, ending at the data's end.
    if (nul == std::u16string::npos) nul = units.size();
    if (nul == start) break;  // the empty string ends the list
    items.push_back(Utf16ToUtf8(std::u16string_view(units).substr(start, nul - start)));
    // For units a,NUL,b,NUL,NUL this yields a and b, then stops when start reaches the empty
    // string at index 4.
    start = nul + 1;
  }
  return items;
}

namespace {

struct TypeName {
  uint32_t type;
  const char* name;
};
// Both directions search this table linearly; parsing matches the names ignoring ASCII case.
constexpr TypeName kTypeNames[] = {
    {kRegNone, "REG_NONE"},          {kRegSz, "REG_SZ"},
    {kRegExpandSz, "REG_EXPAND_SZ"}, {kRegBinary, "REG_BINARY"},
    {kRegDword, "REG_DWORD"},        {kRegDwordBigEndian, "REG_DWORD_BIG_ENDIAN"},
    {kRegLink, "REG_LINK"},          {kRegMultiSz, "REG_MULTI_SZ"},
    {kRegQword, "REG_QWORD"},
};

struct RootName {
  RegRoot root;
  const char* longName;
  const char* shortName;
};
constexpr RootName kRootNames[] = {
    {RegRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegRoot::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegRoot::Users, "HKEY_USERS", "HKU"},
    {RegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
};

}  // namespace

std::string RegTypeName(uint32_t type) {
  for (const TypeName& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  // A type outside the table, such as 8, prints as "8", which ParseRegTypeName does not read back.
  return std::to_string(type);
}

bool ParseRegTypeName(std::string_view name, uint32_t& type) {
  for (const TypeName& t : kTypeNames) {
    if (AsciiEqualsIgnoreCase(name, t.name)) {
      type = t.type;
      return true;
    }
  }
  return false;
}

bool ParseRegRoot(std::string_view name, RegRoot& root) {
  for (const RootName& r : kRootNames) {
    if (AsciiEqualsIgnoreCase(name, r.longName) || AsciiEqualsIgnoreCase(name, r.shortName)) {
      root = r.root;
      return true;
    }
  }
  return false;
}

std::string RegRootName(RegRoot root) {
  for (const RootName& r : kRootNames) {
    if (r.root == root) return r.longName;
  }
  // An enum value outside the table gives the empty string.
  return {};
}

bool ParseRegKeyPath(std::string_view text, RegRoot& root, std::string& path) {
  const size_t sep = text.find('\\');
  // With no backslash, sep is npos and substr takes the whole text, so "HKLM" alone parses as the
  // root with an empty path.
  if (!ParseRegRoot(text.substr(0, sep), root)) return false;
  path = sep == std::string_view::npos ? std::string() : std::string(text.substr(sep + 1));
  // Trailing backslashes are dropped: "HKCU\Software\\" gives the path "Software".
  while (!path.empty() && path.back() == '\\')
    path.pop_back();
  return true;
}

WinError Registry::ReadValue(RegRoot root, std::string_view path, std::string_view name,
                             RegValue& value, RegView view) {
  std::unique_ptr<RegKey> key;
  const WinError err = OpenKey(root, path, view, key);
  // An OpenKey failure, such as 2 for a missing key, is returned as is; the value is queried only
  // on an opened key.
  return err != kErrorSuccess ? err : key->QueryValue(name, value);
}

WinError Registry::WriteValue(RegRoot root, std::string_view path, std::string_view name,
                              const RegValue& value, RegView view) {
  std::unique_ptr<RegKey> key;
  // CreateKey makes missing parents, so writing creates the whole path, while RemoveValue only
  // opens it.
  const WinError err = CreateKey(root, path, view, key);
  return err != kErrorSuccess ? err : key->SetValue(name, value);
}

WinError Registry::RemoveValue(RegRoot root, std::string_view path, std::string_view name,
                               RegView view) {
  std::unique_ptr<RegKey> key;
  const WinError err = OpenKey(root, path, view, key);
  return err != kErrorSuccess ? err : key->DeleteValue(name);
}

bool Registry::KeyExists(RegRoot root, std::string_view path, RegView view) {
  std::unique_ptr<RegKey> key;
  return OpenKey(root, path, view, key) == kErrorSuccess;
}

bool Registry::KeyIsEmpty(RegRoot root, std::string_view path, RegView view) {
  std::unique_ptr<RegKey> key;
  RegKeyInfo info;
  // Short-circuits: any failure to open or query counts as not empty, so a missing key gives
  // false.
  return OpenKey(root, path, view, key) == kErrorSuccess && key->QueryInfo(info) == kErrorSuccess &&
         info.subKeyCount == 0 && info.valueCount == 0;
}

WinError SplitRegKeyPath(std::string_view path, std::vector<std::string>& parts) {
  constexpr size_t kMaxKeyNameLength = 255;
  constexpr size_t kMaxKeyDepth = 512;  // Windows keeps registry trees at most this deep
  parts.clear();
  while (!path.empty() && path.back() == '\\')
    path.remove_suffix(1);
  // After trimming, an empty or all-backslash path is the root itself, with no parts.
  if (path.empty()) return kErrorSuccess;
  if (path.front() == '\\') return kErrorBadPathname;
  for (std::string_view piece : SplitView(path, '\\')) {
    if (piece.empty()) return kErrorBadPathname;
    // The limit counts UTF-16 units, not UTF-8 bytes.
    if (Utf16Length(piece) > kMaxKeyNameLength) return kErrorInvalidParameter;
    parts.emplace_back(piece);
  }
  // Depth is checked after splitting, so parts holds every name even when 87 is returned.
  return parts.size() > kMaxKeyDepth ? kErrorInvalidParameter : kErrorSuccess;
}

bool IsRegKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

WinError WalkRegKeyTree(Registry& registry, RegRoot root, std::string_view path, RegView view,
                        const RegKeyVisitor& visit) {
  // The paths still to visit, the next one last: a key's subkeys go on in reverse order.
  std::vector<std::string> pending{std::string(path)};
  // first marks the starting key, whose failures always end the walk; only later keys may be
  // skipped as deleted.
  for (bool first = true; !pending.empty(); first = false) {
    const std::string keyPath = std::move(pending.back());
    pending.pop_back();
    std::unique_ptr<RegKey> key;
    std::vector<std::string> subkeys;
    WinError err = registry.OpenKey(root, keyPath, view, key);
    if (err == kErrorSuccess) err = key->EnumKeys(subkeys);
    // visit runs after EnumKeys and may edit subkeys before they are queued below.
    if (err == kErrorSuccess) err = visit(keyPath, *key, subkeys);
    if (err != kErrorSuccess) {
      // A subkey another process deleted while we walk is simply not there.
      if (!first && (err == kErrorFileNotFound || err == kErrorKeyDeleted)) continue;
      return err;
    }
    // Pushed in reverse so the first name is popped next: for subkeys A and B of K, the order is
    // K, A and all below A, then B.
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) {
      if (!IsRegKeyName(*it)) return kErrorRegistryCorrupt;
      // Below an empty root path, paths are bare names with no leading backslash.
      pending.push_back(keyPath.empty() ? *it : keyPath + "\\" + *it);
    }
  }
  return kErrorSuccess;
}

uint32_t RegRootHandle(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot:
      return 0x80000000u;
    case RegRoot::CurrentUser:
      return 0x80000001u;
    case RegRoot::LocalMachine:
      return 0x80000002u;
    case RegRoot::Users:
      return 0x80000003u;
    case RegRoot::CurrentConfig:
      return 0x80000005u;
  }
  // An enum value outside the five gives 0, which RegRootFromHandle never matches.
  return 0;
}

bool RegRootFromHandle(uint32_t handle, RegRoot& root) {
  // Tries each root in turn; a handle no root yields returns false and leaves root untouched.
  for (RegRoot r : {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine,
                    RegRoot::Users, RegRoot::CurrentConfig}) {
    if (RegRootHandle(r) == handle) {
      root = r;
      return true;
    }
  }
  return false;
}

}  // namespace tovrin
