// Evaluate Expression and Mathematics: what scripts compute.
#include "interpreter/Conditions.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"

namespace tovrin {
namespace {

void EvaluateExpressionCommand(Statement& st) {
  // Each value goes in as a quoted operand; a value with a quote in it breaks the expression,
  // which the result then says.
  const std::string text = st.run().vars().ExpandQuoted(st.Raw(1));
  st.SetResult(2, EvaluateExpression(text));
}

void MathematicsCommand(Statement& st) {
  ScriptRun& run = st.run();
  st.SetResult(4, Mathematics(st.Expanded(1), st.Expanded(2), st.Raw(3), run.random,
                              run.platform().Codec()));
}

}  // namespace

void RegisterExpressionCommands(CommandTable& table) {
  table.Register("Evaluate Expression", EvaluateExpressionCommand);
  table.Register("Mathematics", MathematicsCommand);
}

}  // namespace tovrin
