// The desktop of a sandbox machine: the shell's own windows at the bottom, and above them the
// top-level windows that the programs of the process table keep in the machine database. A
// close request is counted on the window's row until its program takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "platform/Desktop.h"
#include "platform/sandbox/Machine.h"
#include "platform/sandbox/SandboxProcesses.h"

namespace tovrin::sandbox {

class SandboxDesktop : public Desktop {
 public:
  SandboxDesktop(Machine& machine, SandboxProcesses& processes);
  ~SandboxDesktop() override;

  std::vector<DesktopWindow> TopLevelWindows() override;
  // The shell's windows take no close request from a setup.
  bool PostClose(uint64_t handle) override;
  // 0 when the window cannot be entered in the machine database: the program runs on, with a
  // window no other program sees.
  uint64_t OpenWindow(std::string_view className, std::string_view title) override;
  void SetWindowTitle(uint64_t handle, std::string_view title) override;
  void BringToTop(uint64_t handle) override;
  void CloseWindow(uint64_t handle) override;
  std::vector<uint64_t> TakeCloseRequests() override;

 private:
  // Runs one statement on a window of this program: ?1 is its handle, ?2 the text when given.
  void ChangeOwn(uint64_t handle, const char* sql, std::optional<std::string_view> text = {});

  Machine& machine_;
  SandboxProcesses& processes_;
  std::set<uint64_t> own_;  // the windows this program has open
};

}  // namespace tovrin::sandbox
