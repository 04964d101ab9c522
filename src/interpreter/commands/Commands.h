// The command families of the interpreter: each registers the handlers of its commands.
#pragma once

namespace tovrin {

class CommandTable;

void RegisterVariableCommands(CommandTable& table);
void RegisterExpressionCommands(CommandTable& table);
void RegisterComponentCommands(CommandTable& table);
void RegisterDeferredChangeCommands(CommandTable& table);
void RegisterSystemQueryCommands(CommandTable& table);
void RegisterProgramCommands(CommandTable& table);
void RegisterMessageCommands(CommandTable& table);

}  // namespace tovrin
