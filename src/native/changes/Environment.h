#pragma once

#include <string>
#include <string_view>

namespace tovrin::native {

// Removes text that was added to an environment value (appended when atEnd, else prepended):
// the occurrence at that end first, else one that stands between ";" separators, so that
// ";C:\B" never takes a piece of ";C:\Bin". False when there is none.
bool RemoveAddedText(std::string& value, std::string_view added, bool atEnd);

}  // namespace tovrin::native
