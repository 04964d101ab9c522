// The validation pass: before a script runs, one walk over its statements checks the nesting
// of its control structures, its labels, what stands inside Wizard Loops, that every variable a
// statement reads is defined by then, and the rules of the single commands. It also builds the
// deferred-statement states. The build tool runs the same pass before it writes a setup.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "script/CompiledScript.h"

namespace tovrin {

inline constexpr const char* kValidationPassed = "Script compiled successfully";

struct ValidationResult {
  bool passed = true;
  size_t statement = 0;  // where the first fault was found
  std::string message;   // the fault, or kValidationPassed
  // Every fault with its statement, when all were asked for; else the first alone.
  std::vector<std::pair<size_t, std::string>> faults;
  // Per statement: "FALSE" for a statement that queues a system change, "SKIP" for the others.
  std::vector<std::string> deferredStates;
};

// The engine stops at the first fault. allFaults goes on to find the others, for a build that
// reports them all: after a fault in the nesting it checks only variables (the nesting of what
// follows is not known), and a variable reported undefined counts as defined from there on.
ValidationResult ValidateScript(const CompiledScript& script, bool allFaults = false);

}  // namespace tovrin
