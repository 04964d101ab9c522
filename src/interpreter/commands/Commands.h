// The command families of the interpreter: each registers the handlers of its commands.
#pragma once

namespace tovrin {

class CommandTable;
class Statement;

void RegisterVariableCommands(CommandTable& table);
void RegisterExpressionCommands(CommandTable& table);
void RegisterComponentCommands(CommandTable& table);
void RegisterDeferredChangeCommands(CommandTable& table);
void RegisterSystemQueryCommands(CommandTable& table);
void RegisterProgramCommands(CommandTable& table);
void RegisterMessageCommands(CommandTable& table);
void RegisterFileCommands(CommandTable& table);
void RegisterXmlCommands(CommandTable& table);

// A statement of a plug-in's command (one the catalogue does not know).
void RunPlugin(Statement& st);

}  // namespace tovrin
