// Every command a script can hold: its name, its parameters and how it acts. The interpreter's
// dispatch, the validation pass and the build tool all read this one table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

enum class CommandMode {
  Control,   // control structure or no-op
  Engine,    // at once, changes only the engine's own state (variables, components, UI)
  Query,     // at once, reads the system
  Change,    // at once, changes the system; not logged, not undone
  Worker,    // the interpreter waits for a worker thread
  Deferred,  // a system change through the change list, logged for uninstall
  Apply,     // runs the installation
};

struct ParameterInfo {
  std::string name;         // short name, for named parameters in script sources
  bool unused = false;      // a position the engine never reads (still written)
  bool translated = false;  // translated when a language is active
  bool resultVariable = false;
  bool resultRequired = false;  // validation requires it ("Variable required")
  bool mustBeDefined = false;   // must name a variable defined at that point
};

struct CommandInfo {
  std::string name;
  std::string family;
  int parameterCount = 0;  // the highest position the engine reads; -1 when open
  std::vector<ParameterInfo> parameters;
  CommandMode mode = CommandMode::Control;
  bool deferred = false;  // queues a system change (its statements get a command header)
  // The progress weight a change it queues adds to the installation's total; files weigh their
  // bytes instead, counted as they are copied.
  uint64_t weight = 0;
};

// All commands, in the order in which the dispatcher compares names.
const std::vector<CommandInfo>& CommandCatalogue();
// The command of that name (compared case-sensitively, as the dispatcher does), or null.
const CommandInfo* FindCommand(std::string_view name);

}  // namespace tovrin
