// Every command a script can hold: its name, its parameters and how it acts. The interpreter's
// dispatch, the validation pass and the build tool all read this one table.
#pragma once

#include <cstddef>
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

// The part a command plays in the block structure of a script.
enum class BlockRole {
  None,
  If,      // opens an If chain, closed by End
  ElseIf,  // a further branch of the chain
  Else,    // its last branch
  End,     // closes an If chain or a Wizard Loop
  WizardLoop,
  While,
  Wend,
  Repeat,
  Until,
  ForEach,
  Next,
};
// Opens a loop (While, Repeat, For Each), closes one (Wend, Until, Next), opens a block that End
// closes (If, Wizard Loop), takes a condition (If, Else If, While, Until).
constexpr bool OpensLoop(BlockRole b) {
  return b == BlockRole::While || b == BlockRole::Repeat || b == BlockRole::ForEach;
}
constexpr bool ClosesLoop(BlockRole b) {
  return b == BlockRole::Wend || b == BlockRole::Until || b == BlockRole::Next;
}
constexpr bool OpensEndBlock(BlockRole b) {
  return b == BlockRole::If || b == BlockRole::WizardLoop;
}
constexpr bool TakesCondition(BlockRole b) {
  return b == BlockRole::If || b == BlockRole::ElseIf || b == BlockRole::While ||
         b == BlockRole::Until;
}

// The files a command carries in the setup's media: pairs of a file and a second line that
// names a subfolder below its target folder, a file name in it (a driver's setup file), or a
// name that is no path (an assembly's display name).
enum class FileList { None, Folders, FileNames, Names };

// What a coded parameter may hold, and the names a setup source may write for its codes.
struct ValueName {
  std::string_view name;     // as a source writes it (compared ignoring case)
  std::string_view code;     // what the compiled script holds
  std::string_view meaning;  // for the reference
};

enum class DomainKind {
  Flag,  // true for "TRUE" (any case) or "-1", false for anything else
  Code,  // a number from a list of names or a range
};

struct Domain {
  std::string_view id;     // the mark of the catalogue's rows
  std::string_view title;  // "registry root", for messages and the reference
  DomainKind kind = DomainKind::Code;
  std::vector<ValueName> names;
  // Numbers the engine reads besides the named codes: low to high (none when high < low).
  int64_t low = 0, high = -1;
  // A flag the engine reads as true only for the exact text "TRUE".
  bool exactTrue = false;
  // What an empty value means to the engine; empty when an empty value is a fault.
  std::string_view empty;
  // A number given for a name is read, but may mislead (Windows numbers it otherwise): why.
  std::string_view numberWarning;
};

// Every domain, in the order of the reference.
const std::vector<Domain>& Domains();

struct ParameterInfo {
  std::string name;                // short name, for named parameters in script sources
  const Domain* domain = nullptr;  // a flag or a code; null for a text
  bool unused = false;             // a position the engine never reads (still written)
  bool translated = false;         // translated when a language is active
  bool resultVariable = false;
  bool resultRequired = false;  // validation requires it ("Variable required")
  bool mustBeDefined = false;   // must name a variable defined at that point
  bool raw = false;             // read as written: a "$" reference in it is not expanded
};

struct CommandInfo {
  size_t id = 0;  // its place in the catalogue: what a run dispatches by
  std::string name;
  std::string family;
  int parameterCount = 0;  // the highest position the engine reads; -1 when open
  std::vector<ParameterInfo> parameters;
  CommandMode mode = CommandMode::Control;
  bool deferred = false;  // queues a system change (its statements get a command header)
  // The progress weight a change it queues adds to the installation's total; files weigh their
  // bytes instead, counted as they are copied.
  uint64_t weight = 0;
  BlockRole block = BlockRole::None;
  FileList files = FileList::None;
};

// All commands, in the order in which the dispatcher compares names.
const std::vector<CommandInfo>& CommandCatalogue();
// The command of that name (compared case-sensitively, as the dispatcher does), or null.
const CommandInfo* FindCommand(std::string_view name);
// The command of a name the engine's own code gives; throws std::logic_error when the catalogue
// lacks it, which is a fault of the engine, not of a script.
const CommandInfo& RequireCommand(std::string_view name);
// The block role and the carried files of a command by name; none for a name the catalogue
// does not know.
BlockRole BlockRoleOf(std::string_view name);
FileList FilesOf(std::string_view name);

}  // namespace tovrin
