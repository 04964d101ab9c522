#include "interpreter/commands/Commands.h"
#include "interpreter/mscriptexec.h"

namespace tovrin {

CommandTable BuiltCommands() {
  CommandTable table;
  RegisterVariableCommands(table);
  RegisterExpressionCommands(table);
  RegisterComponentCommands(table);
  RegisterDeferredChangeCommands(table);
  RegisterSystemQueryCommands(table);
  return table;
}

}  // namespace tovrin
