// Which names of archive entries may be extracted: the library and the engine's wrapper judge
// them alike.
#pragma once

#include <string_view>

namespace tovrin {

// A relative name inside the destination: not absolute, no drive, no network path, no "..".
// Either separator counts, as Windows reads them.
inline bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return false;
    if (first && part.find(':') != std::string_view::npos) return false;  // "C:", "C:x"
    first = false;
    start = end + 1;
  }
  return true;
}

}  // namespace tovrin
