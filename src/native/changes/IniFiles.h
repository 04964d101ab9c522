#pragma once

#include <string>
#include <string_view>

namespace tovrin::native {

// Removes one item from a comma list ("a, b, c" less "b" gives "a, c"), matching whole items
// ignoring case; "b" never matches inside "ab". False when the item is not in the list.
bool RemoveListItem(std::string& list, std::string_view item);

}  // namespace tovrin::native
