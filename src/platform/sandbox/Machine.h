// A sandbox machine: a host folder that holds an emulated Windows computer (machine.ini, the
// registry.db database and the drive_c folder). It is found through TOVRIN_MACHINE, or else in
// $XDG_DATA_HOME/tovrin/machine, and made with the default profile the first time it is used.
#pragma once

#include <memory>
#include <string>

#include "platform/sandbox/MachineDb.h"
#include "platform/sandbox/Profile.h"

namespace tovrin::sandbox {

class Machine {
 public:
  // The folder named by TOVRIN_MACHINE, else $XDG_DATA_HOME/tovrin/machine, else
  // ~/.local/share/tovrin/machine.
  static std::string DefaultFolder();
  // Whether the folder holds a complete machine (its machine.ini is written last).
  static bool Exists(const std::string& folder);
  // Makes a new machine with the profile: the drive_c skeleton, the registry a fresh Windows
  // has, and machine.ini. Throws std::runtime_error when one exists already or on failure.
  static void Create(const std::string& folder, const MachineProfile& profile);
  // Opens a machine, making it with the default profile when the folder holds none yet. Safe
  // against other processes opening or making the same machine at the same time. Throws
  // RegistryDamaged when the stored registry keys form no tree.
  static std::unique_ptr<Machine> Open(const std::string& folder);

  const std::string& folder() const { return folder_; }
  const MachineProfile& profile() const { return profile_; }
  MachineDb& db() { return *db_; }
  // Absolute host folder of a drive's root, or "" for an unmapped letter.
  std::string DriveRoot(char letter) const;

 private:
  Machine(std::string folder, MachineProfile profile);
  static void CreateLocked(const std::string& folder, const MachineProfile& profile);

  std::string folder_;
  MachineProfile profile_;
  std::unique_ptr<MachineDb> db_;
};

}  // namespace tovrin::sandbox
