// The structure a script must have before it may run: its control structures nested and
// closed, labels unique and defined, Wizard Loops holding only dialogs. The build tool checks
// it before it writes a setup; the engine's validation pass checks it before a run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

struct StructureError {
  size_t statement = 0;  // where the fault was found (the last statement for missing closers)
  std::string message;
};

// The first fault of the script's structure, or none (an empty message). For each statement:
// its name, whether it is disabled (disabled ones are not looked at) and its raw parameter 1
// (label names and loop variables).
StructureError CheckStructure(const std::vector<std::string>& names,
                              const std::vector<bool>& disabled,
                              const std::vector<std::string>& firstParameters);

}  // namespace tovrin
