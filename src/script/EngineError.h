// The error the engine raises when an operation fails: it carries the message the user is to
// see. The interpreter turns one raised by a statement into the runtime error box; start-up
// turns one that reaches it into exit code 11.
#pragma once

#include <stdexcept>
#include <string>

namespace tovrin {

class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

// A compiled script that cannot be read: cut off, inconsistent, or not a script at all.
class DamagedScriptError : public EngineError {
 public:
  explicit DamagedScriptError(const std::string& detail)
      : EngineError("The setup script is damaged: " + detail) {}
};

}  // namespace tovrin
