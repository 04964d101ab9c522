/*
 * Builds the interpreter's command table by letting each command family register its handlers into
 * one table, which is returned to the caller.
 */
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"

namespace tovrin {

CommandTable BuiltCommands() {
  CommandTable table;
  RegisterVariableCommands(table);
  RegisterExpressionCommands(table);
  RegisterComponentCommands(table);
  RegisterDeferredChangeCommands(table);
  RegisterSystemQueryCommands(table);
  RegisterProgramCommands(table);
  RegisterMessageCommands(table);
  RegisterFileCommands(table);
  RegisterXmlCommands(table);
  return table;
}

}  // namespace tovrin
