// The validation pass: before a script runs, one walk over its statements checks the nesting
// of its control structures, its labels, what stands inside Wizard Loops, that every variable a
// statement reads is defined by then, and the rules of the single commands. It also builds the
// deferred-statement states. The build tool runs the same pass before it writes a setup.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "script/CompiledScript.h"

namespace tovrin {

inline constexpr const char* kValidationPassed = "Script compiled successfully";

struct ValidationResult {
  bool passed = true;
  size_t statement = 0;  // where the first fault was found
  std::string message;   // the fault, or kValidationPassed
  // Per statement: "FALSE" for a statement that queues a system change, "SKIP" for the others.
  std::vector<std::string> deferredStates;
};

ValidationResult ValidateScript(const CompiledScript& script);

}  // namespace tovrin
