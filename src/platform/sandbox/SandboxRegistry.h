// The registry of a sandbox machine, stored in registry.db. Two real hives (HKEY_LOCAL_MACHINE,
// HKEY_USERS) hold everything; HKCU, HKCR and HKCC are views onto them, and the 32-bit view of
// a 64-bit machine is the WOW6432Node redirection of Windows.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/sandbox/Machine.h"

namespace tovrin::sandbox {

// The stored keys of a registry are no tree: a key without a name, keys that are their own
// ancestors, a key whose parent is gone. A walk of such a registry would never end.
class RegistryDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks, when a machine is opened, that the stored keys form a tree: every key reaches a root
// without passing a key twice, and every key below a root has a name a path can hold. Throws
// RegistryDamaged naming the machine's folder, the first damage found and the database file.
// Cheap enough for every opening: two scans when the registry is healthy.
void CheckRegistryTree(MachineDb& db, const std::string& machineFolder);

class SandboxRegistry : public Registry {
 public:
  // process64Bit: the calling process's own view is the 64-bit one (tovrin-machine), or the
  // 32-bit one (the engine).
  SandboxRegistry(Machine& machine, Clock& clock, bool process64Bit);

  WinError OpenKey(RegRoot root, std::string_view path, RegView view,
                   std::unique_ptr<RegKey>& key) override;
  WinError CreateKey(RegRoot root, std::string_view path, RegView view,
                     std::unique_ptr<RegKey>& key, bool* created = nullptr) override;
  WinError DeleteKey(RegRoot root, std::string_view path, RegView view) override;
  WinError DeleteTree(RegRoot root, std::string_view path, RegView view) override;
  bool HasTwoViews() const override { return twoViews_; }
  uint64_t Generation(int maxStaleMs = 0) override;

  // Makes a top-level key under HKEY_LOCAL_MACHINE or HKEY_USERS, as loading a hive does
  // (SOFTWARE, SYSTEM, a user's SID). Nothing else may create keys there.
  WinError LoadHive(RegRoot root, std::string_view name);

  // A location in the stored tree: a hive (1 = HKEY_LOCAL_MACHINE, 2 = HKEY_USERS) and the
  // components below it.
  struct RealPath {
    int64_t hive = 0;
    std::vector<std::string> parts;
  };
  // Where a logical key lies, in the order a read looks (HKCR: the user's classes first).
  std::vector<RealPath> Locate(RegRoot root, const std::vector<std::string>& parts,
                               RegView view) const;
  // The names of shared keys that a 32-bit view of the key also lists (they live outside
  // WOW6432Node).
  std::vector<std::string> SharedChildren(RegRoot root, const std::vector<std::string>& parts,
                                          RegView view) const;
  RegView Resolve(RegView view) const;

 private:
  friend class SandboxRegKey;
  // The id of the key at the real path, or 0.
  int64_t Find(const RealPath& path);
  // Creates the key and its missing parents; fails with 5 for a new key directly under a hive.
  WinError Make(const RealPath& path, int64_t& id, bool& created);
  // Throws RegistryDamaged for a root found as a child: the path went round a loop.
  int64_t Child(int64_t parent, const std::string& fold);
  bool HasChildren(int64_t id);
  // Deletes a key with all its subkeys and values.
  void RemoveSubtree(int64_t id);
  int64_t ParentOf(int64_t id);
  bool Alive(int64_t id);
  void Touch(int64_t id);

  Machine& machine_;
  Clock& clock_;
  const bool twoViews_;
  const bool process64Bit_;
  const std::string userSid_;
};

}  // namespace tovrin::sandbox
