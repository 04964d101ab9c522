/*
 * Writes a worker's report into the progress variables: the tick always, then the numbers unless
 * position is -1, then the text unless it is the keep mark; the from-variables mark re-stores the
 * stored text and leaves the numbers alone.
 */
#include "dialogs/ProgressBridge.h"

#include <string>

namespace tovrin::dialogs {

void PublishThreadProgress(TVariableManager& vars, uint64_t tickCount, std::string_view text,
                           int64_t minimum, int64_t maximum, int64_t position) {
  vars.SetValue("KUVO_LastDelegateTick", std::to_string(tickCount));
  std::string published(text);
  if (text == kProgressFromVariables) {
    // Re-publishing what is there: only the tick moves.
    published = vars.GetValue("KUVO_thProgressText");
    position = -1;
  }
  if (position != -1) {
    vars.SetValue("KUVO_thMax", std::to_string(maximum));
    vars.SetValue("KUVO_thMin", std::to_string(minimum));
    vars.SetValue("KUVO_thProgress", std::to_string(position));
  }
  if (published != kProgressKeepText) vars.SetValue("KUVO_thProgressText", published);
}

}  // namespace tovrin::dialogs
