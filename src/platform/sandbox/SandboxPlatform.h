// The sandbox machine as the engine's platform: opens (or makes) a machine and carries out
// every platform interface on it.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/sandbox/IconvTextCodec.h"
#include "platform/sandbox/Machine.h"
#include "platform/sandbox/SandboxDesktop.h"
#include "platform/sandbox/SandboxFileSystem.h"
#include "platform/sandbox/SandboxProcess.h"
#include "platform/sandbox/SandboxRegistry.h"
#include "platform/sandbox/SandboxServices.h"
#include "platform/sandbox/SandboxSystemInfo.h"

namespace tovrin::sandbox {

struct SandboxOptions {
  // The machine folder; empty for the default one (TOVRIN_MACHINE or the XDG data folder).
  std::string machineFolder;
  // The process's bitness on a 64-bit machine. The engine is a 32-bit program and sees the
  // redirected registry and System32; tovrin-machine is a 64-bit one.
  bool process64Bit = false;
  // The clock; null for the host's.
  std::shared_ptr<Clock> clock;
  // The program that serves plug-in calls (host path); empty: the running executable, which
  // must then be the engine.
  std::string pluginHelper;
};

class SandboxPlatform : public Platform {
 public:
  // Throws std::runtime_error (or MachineDbError) when the machine cannot be opened or made.
  explicit SandboxPlatform(const SandboxOptions& options);
  ~SandboxPlatform() override;

  SandboxFileSystem& Files() override { return *files_; }
  SandboxRegistry& Reg() override { return *registry_; }
  SystemInfo& System() override { return *system_; }
  Clock& Time() override { return *clock_; }
  TextCodec& Codec() override { return *codec_; }
  Process& CurrentProcess() override { return *process_; }
  SandboxServices& Services() override { return *services_; }
  SandboxProcesses& RunningProcesses() override { return *processes_; }
  SandboxDesktop& Screen() override { return *desktop_; }
  Machine& machine() { return *machine_; }

 private:
  std::unique_ptr<Machine> machine_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<SandboxRegistry> registry_;  // before the files, which keep restart moves in it
  std::unique_ptr<SandboxFileSystem> files_;
  std::unique_ptr<SandboxSystemInfo> system_;
  std::unique_ptr<IconvTextCodec> codec_;
  std::unique_ptr<SandboxProcesses> processes_;
  std::unique_ptr<SandboxDesktop> desktop_;  // the windows go before the process row
  std::unique_ptr<SandboxProcess> process_;
  std::unique_ptr<SandboxServices> services_;
};

}  // namespace tovrin::sandbox
