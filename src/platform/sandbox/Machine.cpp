/*
 * Locates, creates and opens a sandbox machine folder. Creation runs while a lock on the folder's
 * .lock file is held. machine.ini is written only after the database and drive folders are filled,
 * so Exists, which looks for machine.ini alone, does not report a half-made machine. Constructing
 * a Machine opens the database and checks its registry tree before any caller gets to use it.
 */
#include "platform/sandbox/Machine.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/sandbox/Host.h"
#include "platform/sandbox/NewMachine.h"
#include "platform/sandbox/SandboxFileSystem.h"
#include "platform/sandbox/SandboxRegistry.h"
#include "platform/sandbox/SystemClock.h"

namespace tovrin::sandbox {
namespace {

std::string IniPath(const std::string& folder) {
  return folder + "/machine.ini";
}
std::string DbPath(const std::string& folder) {
  return folder + "/registry.db";
}
std::string LockPath(const std::string& folder) {
  return folder + "/.lock";
}

}  // namespace

// The environment variables are tried in this order and the first one set wins. With none of the
// three set there is no place for the machine, so it throws.
std::string Machine::DefaultFolder() {
  if (auto machine = host::GetEnv("TOVRIN_MACHINE")) return *machine;
  if (auto data = host::GetEnv("XDG_DATA_HOME")) return *data + "/tovrin/machine";
  if (auto home = host::GetEnv("HOME")) return *home + "/.local/share/tovrin/machine";
  throw std::runtime_error(
      "no machine folder: set TOVRIN_MACHINE (or HOME) to say where the machine lives");
}

bool Machine::Exists(const std::string& folder) {
  return host::Exists(IniPath(folder));
}

Machine::Machine(std::string folder, MachineProfile profile)
    : folder_(std::move(folder)),
      profile_(std::move(profile)),
      db_(std::make_unique<MachineDb>(DbPath(folder_))) {
  // A damaged registry is refused here, with what is wrong, rather than met by a walk that
  // never ends: neither the tools nor a setup work on such a machine.
  CheckRegistryTree(*db_, folder_);
}

// A target starting with '/' is a host path as it stands; any other target lies inside the machine
// folder. For example, target drive_c in folder /m gives /m/drive_c, made absolute.
std::string Machine::DriveRoot(char letter) const {
  const auto it = profile_.drives.find(letter);
  if (it == profile_.drives.end()) return {};
  const std::string& target = it->second;
  return host::Absolute(target.front() == '/' ? target : folder_ + "/" + target);
}

// The folder is made before locking because the lock file lives inside it.
void Machine::Create(const std::string& folder, const MachineProfile& profile) {
  const std::string absolute = host::Absolute(folder);
  if (!host::MakeDirectories(absolute)) {
    throw std::runtime_error("cannot make the machine folder " + absolute);
  }
  host::FileLock lock(LockPath(absolute), true);
  CreateLocked(absolute, profile);
}

void Machine::CreateLocked(const std::string& folder, const MachineProfile& profile) {
  if (Exists(folder)) throw std::runtime_error("a machine exists already in " + folder);
  // machine.ini is written last: a database without it is what a failed creation left.
  for (const char* suffix : {"", "-wal", "-shm"})
    unlink((DbPath(folder) + suffix).c_str());
  // Constructing the Machine opens registry.db afresh and brings its schema up to date; the
  // registry and file writers below fill it.
  Machine machine(folder, profile);
  for (const auto& [letter, target] : profile.drives) {
    const std::string root = machine.DriveRoot(letter);
    // Only relative targets are made here. A drive mapped to an absolute host path is not created.
    if (target.front() != '/' && !host::MakeDirectories(root)) {
      throw std::runtime_error("cannot make drive " + std::string(1, letter) + ": at " + root);
    }
  }
  SystemClock clock;
  SandboxRegistry registry(machine, clock, true);
  SandboxFileSystem files(machine, registry, true);
  PopulateNewMachine(profile, files, registry);
  // Written last and atomically, so a failure before this point leaves no machine.ini and the next
  // Create or Open starts the machine over.
  host::WriteFileAtomically(IniPath(folder), profile.ToIni());
}

std::unique_ptr<Machine> Machine::Open(const std::string& folder) {
  const std::string absolute = host::Absolute(folder);
  // The unlocked check lets an existing machine open without taking the lock; it is repeated once
  // the lock is held.
  if (!Exists(absolute)) {
    if (!host::MakeDirectories(absolute)) {
      throw std::runtime_error("cannot make the machine folder " + absolute);
    }
    host::FileLock lock(LockPath(absolute), true);
    // Another process may have made it while we waited for the lock.
    if (!Exists(absolute)) CreateLocked(absolute, MachineProfile::Default());
  }
  // By here machine.ini exists, made now or earlier. Its stored profile, not the default, is what
  // the Machine gets.
  MachineProfile profile = MachineProfile::FromIni(host::ReadTextFile(IniPath(absolute)));
  return std::unique_ptr<Machine>(new Machine(absolute, std::move(profile)));
}

}  // namespace tovrin::sandbox
