// 8.3 short names as Windows gives them to the files of a folder. The numbering of the ~N
// names needs the folder and what was handed out before; SandboxFileSystem does that part.
#pragma once

#include <string>
#include <string_view>

namespace tovrin::sandbox {

// Whether a name already is a valid 8.3 name (base of 1-8 characters, at most one dot, an
// extension of up to 3, plain ASCII without blanks or any of "+,;=[]"): such a name is its own
// short name.
bool IsShortName(std::string_view name);

// What a generated short name is made of: the base before "~N" (up to six characters) and the
// extension (up to three), both upper case. Names that give the same stem compete for the
// numbers.
struct ShortNameStem {
  std::string base;
  std::string extension;
  bool operator==(const ShortNameStem&) const = default;
};
ShortNameStem ShortNameStemOf(std::string_view longName);

// The short name with number n: the base cut so that base + "~n" fits in eight characters,
// then the extension. Empty when n has too many digits to leave room for any of the base.
std::string MakeShortName(const ShortNameStem& stem, int n);

}  // namespace tovrin::sandbox
