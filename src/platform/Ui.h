// What the engine shows the user outside its dialogs: message boxes. A host with a display
// draws them; a headless host answers them without a person.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

enum class MessageIcon { None, Information, Question, Warning, Error };
// YesNoCancelToAll: Yes, No, Cancel, No to All and Yes to All (the engine's file questions).
enum class MessageButtons {
  Ok,
  OkCancel,
  AbortRetryIgnore,
  YesNoCancel,
  YesNo,
  RetryCancel,
  YesNoCancelToAll
};
// The button pressed, with the IDOK ... IDNO numbers of Windows, then the "to all" answers.
enum class MessageResult {
  Ok = 1,
  Cancel = 2,
  Abort = 3,
  Retry = 4,
  Ignore = 5,
  Yes = 6,
  No = 7,
  NoToAll = 9,
  YesToAll = 10
};

// The icon a notification balloon shows.
enum class BalloonIcon { None, Information, Warning, Error };

// The setup's icon in the notification area and the last balloon it showed.
struct TrayState {
  bool visible = false;
  std::string hint;
  std::string balloonTitle;
  std::string balloonText;
  BalloonIcon balloonIcon = BalloonIcon::None;
  uint32_t balloonMs = 0;  // how long the balloon stays
};

// The progress on the taskbar button of a window, as Windows 7 and later show it.
enum class TaskbarState { None, Indeterminate, Normal, Error, Paused };
struct TaskbarProgress {
  uint64_t window = 0;
  TaskbarState state = TaskbarState::None;
  uint64_t value = 0;
  uint64_t maximum = 0;
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual MessageResult MessageBox(std::string_view text, std::string_view title, MessageIcon icon,
                                   MessageButtons buttons) = 0;

  // The windows of start-up: the splash picture (a bitmap file, or none) and the small
  // "preparing" window with its progress bar. A host without a display shows nothing.
  virtual void ShowStartupWindows(std::string_view splashBitmap) { (void)splashBitmap; }
  virtual void SetStartupProgress(int maximum, int position) {
    (void)maximum;
    (void)position;
  }
  virtual void CloseStartupWindows() {}
  // The logo of the "preparing" window from a PNG file (the support files may carry their own).
  virtual void SetStartupLogo(std::string_view pngFile) { (void)pngFile; }

  // The taskbar progress of a window. A host without a taskbar keeps the last one, so that it
  // can be looked at.
  virtual void SetTaskbarProgress(const TaskbarProgress& progress) { taskbar_ = progress; }
  const TaskbarProgress& taskbar() const { return taskbar_; }

  // The setup's icon in the notification area, shown with its hint or hidden; a balloon from
  // it for that long. A host without a notification area keeps the state, so that it can be
  // looked at.
  virtual void SetTrayIcon(bool visible, std::string_view hint) {
    tray_.visible = visible;
    tray_.hint = std::string(hint);
  }
  virtual void ShowBalloon(std::string_view title, std::string_view text, BalloonIcon icon,
                           uint32_t milliseconds) {
    tray_.balloonTitle = std::string(title);
    tray_.balloonText = std::string(text);
    tray_.balloonIcon = icon;
    tray_.balloonMs = milliseconds;
  }
  const TrayState& tray() const { return tray_; }
  // Asks the user for a folder (prompt says what for); false when they gave up. A host without
  // a folder browser gives up at once.
  virtual bool BrowseForFolder(std::string_view prompt, std::string& folder) {
    (void)prompt;
    (void)folder;
    return false;
  }

  // A note for the author of the setup that is no box for the user (why a script was refused):
  // standard error where there is one.
  virtual void Diagnostic(std::string_view text) = 0;

 private:
  TaskbarProgress taskbar_;
  TrayState tray_;
};

// Where the "preparing" window goes beside the splash picture, kept on the screen.
struct WindowRect {
  int left = 0, top = 0, width = 0, height = 0;
};
WindowRect PlaceStartupWindow(const WindowRect& splash, int width, int height, int screenWidth,
                              int screenHeight);

// The first button of a set: what a box answers when nobody is there to press one.
MessageResult DefaultButton(MessageButtons buttons);

}  // namespace tovrin
