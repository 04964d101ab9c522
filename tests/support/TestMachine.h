// Temporary folders and sandbox machines for tests.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/sandbox/SandboxPlatform.h"

namespace tovrin::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct MachineOptions {
  bool process64Bit = false;
  ProcessorArchitecture architecture = ProcessorArchitecture::X64;
  std::shared_ptr<Clock> clock;
  // Changes to the default profile before the machine is made (another Windows, hardware).
  std::function<void(sandbox::MachineProfile&)> profile;
};

// A new machine in its own temporary folder, opened as the engine (a 32-bit process) sees it
// unless the options say otherwise.
class TestMachine {
 public:
  explicit TestMachine(const MachineOptions& options = {});
  sandbox::SandboxPlatform& platform() { return *platform_; }
  sandbox::SandboxFileSystem& files() { return platform_->Files(); }
  sandbox::SandboxRegistry& reg() { return platform_->Reg(); }
  const std::string& folder() const { return dir_.path(); }
  // A second view onto the same machine, as another process would open it.
  std::unique_ptr<sandbox::SandboxPlatform> OpenAgain(bool process64Bit) const;

 private:
  TempDir dir_;
  std::unique_ptr<sandbox::SandboxPlatform> platform_;
};

// The machine as a set of lines, to compare it before and after: both registry views of the
// machine and the user, every file and folder of drive C: (with attributes and size) and the
// services' states. Left out: the user's temporary folder (the engine's scratch space) and the
// key that every setup writes for its own program at start.
std::set<std::string> Snapshot(Platform& machine);
// What one snapshot has that the other has not ("-" before, "+" after), empty when equal.
std::string Differences(const std::set<std::string>& before, const std::set<std::string>& after);

// Reads or writes a host file directly, to check what the sandbox did on the host.
std::string ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& contents);
bool HostExists(const std::string& path);
// Makes a host symbolic link at link pointing to target.
bool MakeHostSymlink(const std::string& target, const std::string& link);

}  // namespace tovrin::test
