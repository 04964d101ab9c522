// The names Windows gives language identifiers (LANGID) in version resources.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

// "English (United States)" for 1033; "Language Neutral" for 0 and for an identifier the table
// does not know, as Windows names one it has no name for.
std::string LanguageName(uint16_t languageId);

}  // namespace tovrin
