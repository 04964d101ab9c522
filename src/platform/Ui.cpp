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

}  // namespace tovrin
