// Type library files, as "Register Library" reads one that a setup brings: the input is the file.
#include "formats/TypeLib.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"

namespace tovrin::fuzz {

void FuzzTypeLib(std::string_view input) {
  const std::optional<TypeLibAttributes> lib = ReadTypeLib(input);
  if (!lib) return;
  FUZZ_CHECK(lib->guid.size() == 38 && lib->guid.front() == '{' && lib->guid.back() == '}',
             "a GUID that is not one");
  FUZZ_CHECK(lib->name.size() <= 255, "a name longer than its length byte allows");
  FUZZ_CHECK(lib->helpString.size() <= input.size() && lib->helpFile.size() <= input.size(),
             "a text longer than the file");
}

}  // namespace tovrin::fuzz
