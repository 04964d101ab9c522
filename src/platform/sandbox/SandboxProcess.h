// The engine process on the sandbox: a host process whose executable lies on the Z: drive.
#pragma once

#include <map>
#include <mutex>

#include "formats/Text.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "platform/sandbox/Machine.h"
#include "platform/sandbox/SandboxFileSystem.h"
#include "platform/sandbox/SandboxProcesses.h"

namespace tovrin::sandbox {

class SandboxProcess : public Process {
 public:
  SandboxProcess(Machine& machine, SandboxFileSystem& files, Registry& registry,
                 const SystemInfo& system, Clock& clock, SandboxProcesses& processes)
      : machine_(machine),
        files_(files),
        registry_(registry),
        system_(system),
        clock_(clock),
        processes_(processes) {}
  std::string ExecutablePath() override;
  uint32_t ProcessId() override;
  WinError LoadLibrary(std::string_view path, std::unique_ptr<Library>& library) override;
  bool GetEnvironmentVariable(std::string_view name, std::string& value) override;
  std::vector<std::pair<std::string, std::string>> EnvironmentBlock() override;
  // A host executable (ELF, or a script starting with "#!") runs for real, in the process table
  // while it runs; a Windows program cannot, so its start is recorded in the machine's journal
  // and it ends at once with the exit code machine.ini gives it ([Programs], by path or file
  // name; 0 otherwise).
  WinError Start(const ProgramStart& start, std::unique_ptr<RunningProgram>& program) override;
  // An ELF library is called in a helper process; a Windows one is recorded in the journal and
  // gives no result.
  WinError StartPlugin(std::string_view library, std::string variables, std::string data,
                       std::shared_ptr<PluginCall>& call) override;
  // An ELF library is called through the plug-in helper; a Windows one cannot be: when it
  // exports the function, the call is recorded in the journal and returns 0.
  WinError StartLibraryCall(std::string_view library, const std::string& entry,
                            std::shared_ptr<PluginCall>& call) override;
  // The program that serves plug-in calls (the engine itself in its helper mode); empty: the
  // running executable.
  void SetPluginHelper(std::string hostPath) { pluginHelper_ = std::move(hostPath); }
  // A lock file of the machine folder (".locks/NAME"), locked while the object lives.
  WinError TryMachineLock(std::string_view name, std::unique_ptr<MachineLock>& lock) override;
  // The host's environment names the step: the process kills itself (SIGKILL).
  void CutPoint(std::string_view step) override;
  // The machine keeps the request until "tovrin-machine reboot" carries it out; the journal
  // notes it.
  WinError RestartComputer(std::string_view by) override;
  // No program of the machine runs to hear it: the journal notes the broadcast.
  void BroadcastEnvironmentChange() override;

 private:
  std::string PluginHelper() const;
  // The environment a new process of the user gets: the built-in variables, then the machine's,
  // the user's and the session's from the registry. Taken once, as a process keeps its own.
  void ComposeEnvironment();
  // Composes the environment at its first use (mutex_ held).
  void EnsureComposed();

  Machine& machine_;
  SandboxFileSystem& files_;
  Registry& registry_;
  const SystemInfo& system_;
  Clock& clock_;
  SandboxProcesses& processes_;
  std::string pluginHelper_;
  std::recursive_mutex mutex_;  // composing reads through GetEnvironmentVariable
  bool composed_ = false;
  bool composing_ = false;
  std::map<std::string, std::string, FoldedLess> environment_;
  std::map<std::string, int, std::less<>> cutCounts_;  // how often each step was passed
};

// The Windows path of the running executable.
std::string ExecutableWindowsPath(SandboxFileSystem& files);

}  // namespace tovrin::sandbox
