// Compiled scripts for tests, written statement by statement.
#pragma once

#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "script/CompiledScript.h"

namespace tovrin::test {

class ScriptBuilder {
 public:
  // Adds a statement with its parameters 1..n.
  ScriptBuilder& Add(const std::string& name, const std::vector<std::string>& parameters = {});
  // Marks the statement added last as disabled.
  ScriptBuilder& Disabled();
  CompiledScript Build() const;
  // The script as the text the build tool appends (code page 1252).
  std::string Text(TextCodec& codec) const;

  static std::string Id(size_t statement);

 private:
  struct Entry {
    std::string name;
    std::vector<std::string> parameters;
    bool disabled = false;
  };
  std::vector<Entry> statements_;
};

}  // namespace tovrin::test
