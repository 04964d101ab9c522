// The process table of a sandbox machine: Windows' own processes, and the host processes that
// run as programs of the machine (engines, and the programs they started) while they run. A
// process's windows (SandboxDesktop) leave the machine with it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/Processes.h"
#include "platform/SystemInfo.h"
#include "platform/sandbox/Machine.h"

namespace tovrin::sandbox {

class SandboxProcesses : public Processes {
 public:
  // Enters the calling process in the table as the program at image (a Windows path); it
  // leaves the table with the object, or when the host process is found gone.
  SandboxProcesses(Machine& machine, const SystemInfo& system, Clock& clock,
                   const std::string& image);
  ~SandboxProcesses() override;
  std::vector<ProcessEntry> List() override;
  // A host process is killed at once (SIGKILL).
  WinError Terminate(uint32_t pid) override;

  // The machine's id of the calling process.
  uint32_t SelfId() const { return self_; }
  // Enters a host process started as a program of the machine; its machine id.
  uint32_t Add(int hostPid, const std::string& image);
  // Takes a program that has ended out of the table: the row of that id and host process (the
  // id may have been given to another since the row was found gone).
  void Remove(uint32_t pid, int hostPid);
  // Takes the rows of host processes that have ended out of the table, with their windows.
  void Prune();

 private:
  // Ends a program of the table (database failures thrown).
  WinError TerminateProgram(uint32_t pid);

  Machine& machine_;
  const SystemInfo& system_;
  Clock& clock_;
  uint32_t self_ = 0;
};

}  // namespace tovrin::sandbox
