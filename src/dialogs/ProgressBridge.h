// How workers tell the wizard how far they are: they write the progress variables, each under
// the variable store's own lock, and the dialog shown reads them when it refreshes.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/VariableManager.h"

namespace tovrin::dialogs {

// Marks for the text of a progress report: take everything from the progress variables, or
// leave the text as it is.
inline constexpr std::string_view kProgressFromVariables = "$KUVO$";
inline constexpr std::string_view kProgressKeepText = "$IGNORE$";

// Publishes a step: the tick of the last report, the numbers unless position is -1, and the
// text unless it is kProgressKeepText. Callable from any thread.
void PublishThreadProgress(TVariableManager& vars, uint64_t tickCount, std::string_view text,
                           int64_t minimum, int64_t maximum, int64_t position);

}  // namespace tovrin::dialogs
