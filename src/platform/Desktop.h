// The top-level windows of the desktop, as programs see them: listed topmost first, and sent a
// request to close. A program also keeps its own top-level windows there, and learns of the
// close requests others sent to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

struct DesktopWindow {
  uint64_t handle = 0;
  uint32_t pid = 0;  // the process the window belongs to
  std::string className;
  std::string title;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Every top-level window, in Z order: the topmost first.
  virtual std::vector<DesktopWindow> TopLevelWindows() = 0;
  // Posts a window the requests to cancel any mode it is in and to close (WM_CANCELMODE, then
  // WM_CLOSE). Whether it closes is up to the program it belongs to. False when there is no
  // such window any more.
  virtual bool PostClose(uint64_t handle) = 0;

  // The calling program's own windows. A new window comes on top of all others; its handle.
  virtual uint64_t OpenWindow(std::string_view className, std::string_view title) = 0;
  virtual void SetWindowTitle(uint64_t handle, std::string_view title) = 0;
  virtual void BringToTop(uint64_t handle) = 0;
  virtual void CloseWindow(uint64_t handle) = 0;
  // The calling program's windows that were asked to close since the last call, one entry per
  // request.
  virtual std::vector<uint64_t> TakeCloseRequests() = 0;
};

}  // namespace tovrin
