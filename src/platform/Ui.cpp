/*
 * Picks the answer a message box gives when nobody presses a button, and places the "preparing"
 * window beside the splash picture, pulled back so it stays on the screen.
 */
#include "platform/Ui.h"

namespace tovrin {

MessageResult DefaultButton(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::AbortRetryIgnore:
      return MessageResult::Abort;
    case MessageButtons::YesNoCancel:
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancelToAll:
      return MessageResult::Yes;
    case MessageButtons::RetryCancel:
      return MessageResult::Retry;
    default:
      return MessageResult::Ok;
  }
}

WindowRect PlaceStartupWindow(const WindowRect& splash, int width, int height, int screenWidth,
                              int screenHeight) {
  // Example: a 400 by 300 splash at 100,100 puts the window at 350,425. The caps keep a margin of
  // 45 below and 25 to the right of it.
  WindowRect r{splash.left + splash.width / 2 + 50, splash.top + splash.height + 25, width, height};
  if (r.top > screenHeight - height - 45) r.top = screenHeight - height - 45;
  if (r.left > screenWidth - width - 25) r.left = screenWidth - width - 25;
  return r;
}

}  // namespace tovrin
