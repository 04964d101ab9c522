// Variable and string commands.
#include "interpreter/commands/Commands.h"
#include "interpreter/mEval.h"
#include "interpreter/mscriptexec.h"
#include "platform/Text.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

void SetVariable(Statement& st) {
  ScriptRun& run = st.run();
  TVariableManager& vars = run.vars();
  const std::string value = st.Expanded(2);

  std::string parameter = st.Raw(1);
  bool persist = false;
  if (const size_t marker = parameter.find(kPersistMarker); marker != std::string::npos) {
    persist = parameter.substr(marker + kPersistMarker.size()) == "TRUE";
    parameter.resize(marker);
  }
  const std::string name = VariableName(parameter);
  if (name.empty()) return;
  if (!vars.Exists(name)) vars.DefineVariable(FoldCase(name), "", st.Source());

  std::string assigned = value;
  if (AsciiEqualsIgnoreCase(name, "NATIVE_LOGGING") && assigned != vars.GetVariable(name) &&
      run.services().switchNativeLog) {
    run.services().switchNativeLog(vars.GetVariable(name), assigned);
  }
  vars.AssignVariable(name, assigned, "Set Variable Action");
  if (persist) run.AddPersistentVariable(name);

  if (AsciiEqualsIgnoreCase(name, "ABORT")) {
    // Setting ABORT is how a script cancels.
    vars.AssignVariable("KUVO_IsCancelled", assigned, "Set Variable Tricke");
  } else if (AsciiEqualsIgnoreCase(name, "KUVO_TIMEOUT")) {
    run.downloadTimeout = ToInt32(assigned).value_or(10);
  } else if (AsciiEqualsIgnoreCase(name, "PROGRESS") ||
             AsciiEqualsIgnoreCase(name, "PROGRESSTEXT")) {
    const std::string progress = vars.GetVariable("PROGRESS");
    const auto position = progress.empty() ? std::optional<int64_t>(0) : ToInt64(progress);
    if (!position) throw EngineError("'" + progress + "' is not a valid integer value");
    if (run.services().publishProgress) {
      run.services().publishProgress(vars.GetVariable("PROGRESSTEXT"), *position, 0, 100);
    }
  }
}

}  // namespace

void RegisterVariableCommands(CommandTable& table) {
  table.Register("Set Variable", SetVariable);
}

}  // namespace tovrin
