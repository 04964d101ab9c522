/*
 * Builds a compiled script from statements added one at a time. Each statement gets its name, a
 * GUID-shaped id made from its index, a disabled flag, an empty media name and a source position.
 * Its parameters go into one flat store, right after its id.
 */
#include "tests/support/ScriptBuilder.h"

#include <cstdio>

#include "script/CommandCatalogue.h"

namespace tovrin::test {

ScriptBuilder& ScriptBuilder::Add(const std::string& name,
                                  const std::vector<std::string>& parameters) {
  statements_.push_back({name, parameters, false});
  return *this;
}

ScriptBuilder& ScriptBuilder::Disabled() {
  // Needs at least one statement already added.
  statements_.back().disabled = true;
  return *this;
}

std::string ScriptBuilder::Id(size_t statement) {
  char id[48];
  // The index fills the last group, zero-padded to twelve digits: statement 7 gives
  // {0000ABCD-0000-0000-0000-000000000007}.
  std::snprintf(id, sizeof id, "{0000ABCD-0000-0000-0000-%012zu}", statement);
  return id;
}

CompiledScript ScriptBuilder::Build() const {
  CompiledScript s;
  std::vector<std::string> store;
  for (size_t i = 0; i < statements_.size(); ++i) {
    const Entry& e = statements_[i];
    s.statementNames.push_back(e.name);
    s.statementIds.push_back(Id(i));
    s.disabledFlags.push_back(e.disabled ? "C" : "");
    s.mediaNames.push_back("");
    s.sourcePositions.push_back("C:\\Work\\Acme\\setup.tvs*" + std::to_string(i + 10));
    // Every position the command reads is written, as the build tool does.
    std::vector<std::string> parameters = e.parameters;
    if (const CommandInfo* info = FindCommand(e.name);
        info && static_cast<int>(parameters.size()) < info->parameterCount) {
      parameters.resize(static_cast<size_t>(info->parameterCount));
    }
    // A statement still without parameters after padding gets no entry in the store.
    if (!parameters.empty()) {
      store.push_back(Id(i));
      store.insert(store.end(), parameters.begin(), parameters.end());
    }
  }
  s.SetParameterStore(store);
  s.productCode = "{11111111-2222-3333-4444-555555555555}";
  s.productName = "Acme";
  s.revisionCode = "{66666666-7777-8888-9999-000000000000}";
  s.defaultLanguage = "English";
  s.codePage = 1252;
  return s;
}

std::string ScriptBuilder::Text(TextCodec& codec) const {
  return WriteCompiledScript(Build(), codec);
}

}  // namespace tovrin::test
