// What the interpreter asks of the dialog runtime: show a preloaded wizard dialog, hide the one
// shown without waiting, release one, and tell which window owns message boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

// The module, beside the engine, that draws the dialogs with Qt; loaded only to draw.
inline constexpr const char* kQtModuleName = "tovrin-qt.lib";

// How a dialog was closed, with the numbers of the dialog runtime.
inline constexpr int kDialogNotModal = 0;
inline constexpr int kDialogCancel = 2;
inline constexpr int kDialogNext = 6;
inline constexpr int kDialogBack = 7;
inline constexpr int kDialogCustomButton = 8;

struct DialogResult {
  int code = kDialogNotModal;
  std::string button;         // the custom button's name, for kDialogCustomButton
  uint64_t windowHandle = 0;  // of a dialog shown without waiting
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Shows the dialog preloaded under key (the statement number in decimal). Modal: returns
  // when the user closes it. Otherwise returns at once with kDialogNotModal and the window.
  virtual DialogResult Show(const std::string& key, const std::string& name, bool modal) = 0;
  // Hides the dialog shown without waiting.
  virtual void Hide() = 0;
  // Frees a dialog shown before (the next one takes its place).
  virtual void Release(const std::string& key) = 0;
  // The window of the dialog shown last, owner of message boxes; 0 when there is none.
  virtual uint64_t ActiveDialogWindow() const = 0;
  // Refreshes the dialog shown with a progress text and numbers ("$KUVO$": from the progress
  // variables); returns whether the user cancelled. propagate: tell the workers too.
  virtual bool UpdateProgressDisplay(std::string_view text, bool propagate, int64_t minimum,
                                     int64_t maximum, int64_t position) = 0;
  // Frames a box, a folder browser or a question: entering shows the taskbar progress paused
  // (or in error), leaving restores PROGRESSMODE. reapply: enter or leave as the last call did.
  virtual void SetTaskbarPause(bool enter, bool error, bool reapply) = 0;
  // Hides the active dialog's window while the setup sits in the notification area, or shows
  // it again, restored and in front.
  virtual void HideToTray(bool hide) = 0;
  // Another program asked a window of the wizard to close. A wizard is closed only by its own
  // buttons: the dialog shown comes back from the notification area, in front. False when the
  // window is not the one shown (any more).
  virtual bool WindowCloseRequested(uint64_t desktopWindow) = 0;
};

}  // namespace tovrin
