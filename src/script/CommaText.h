// Comma text: the list encoding of packed parameters, log data and the variable export. Items
// are separated by commas; an item with a comma, a double quote or a character up to the blank
// is quoted, inner quotes doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

std::string ToCommaText(const std::vector<std::string>& items);
std::vector<std::string> FromCommaText(std::string_view text);

}  // namespace tovrin
