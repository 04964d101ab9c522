// The variable store: one table of named string variables shared by the interpreter, the
// dialogs and every worker thread, with "$NAME$" expansion and the rules by which variables
// are defined and assigned (the command-line protection of silent runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/Text.h"

namespace tovrin {

// Markers the engine gives a meaning of their own.
inline constexpr std::string_view kUndefinedMarker = "$KUVONX$";
inline constexpr std::string_view kPersistMarker = "$KUVO$KUVO$";
inline constexpr std::string_view kInjectSource = "Inject Override Command Line";

class TVariableManager {
 public:
  TVariableManager() = default;
  TVariableManager(const TVariableManager&) = delete;
  TVariableManager& operator=(const TVariableManager&) = delete;

  // The table itself. Every call takes the store's lock; names ignore case and keep the case
  // of their first definition; an empty name is never a variable.
  void SetValue(std::string_view name, std::string_view value);
  std::string GetValue(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void Remove(std::string_view name);
  void Clear();
  // name, value, name, value, ... in the order the variables were first defined.
  size_t ListAll(std::vector<std::string>& out) const;
  // A number that changes with every change of a variable (a new one, a new value, one gone),
  // for callers that keep what they made of the variables.
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }

  // "$NAME$" references replaced by the values of defined variables, rescanning what was
  // substituted; ExpandQuoted puts each substituted value in double quotes. Bounded: a value
  // that leads back to itself stops growing at kMaxExpansions substitutions or kMaxExpandedSize
  // bytes, and the text reached is returned.
  std::string Expand(std::string_view text) const;
  std::string ExpandQuoted(std::string_view text) const;
  static constexpr size_t kMaxExpansions = 10000;
  static constexpr size_t kMaxExpandedSize = 1 << 20;

  // The engine-wide operations on the store.
  std::string GetVariable(std::string_view name) const { return GetValue(name); }
  bool IsVariable(std::string_view name) const { return Exists(name); }
  void DeleteVariable(std::string_view name);
  // Creates or updates a variable; a value that is the variable's own reference ("$NAME$")
  // is taken as empty.
  void DefineVariable(std::string_view name, std::string_view value, std::string_view source);
  // Updates a variable, except that in a silent run a variable given on the command line
  // keeps the command-line value unless the source is kInjectSource.
  void AssignVariable(std::string_view name, std::string_view value, std::string_view source);
  // The value of the variable "NAME" or "$NAME$", expanded once more; empty when undefined
  // (ReadReferenceOrMarker: kUndefinedMarker).
  std::string ReadReference(std::string_view reference) const;
  std::string ReadReferenceOrMarker(std::string_view reference) const;
  // Strict: a text that is not a reference passes; a reference needs its variable. Not strict:
  // any other text is a variable name that must exist.
  bool IsDefinedReference(std::string_view text, bool strict) const;
  // Expand, then "\\" collapsed to "\" (a leading "\\" of a network path kept).
  std::string ExpandPath(std::string_view text) const;

  // All variables as one comma text, and back (replacing the whole table at once).
  std::string ExportVariables() const;
  void ImportVariables(std::string_view commaText);

  // The silent flag of the run, which the command-line protection applies under.
  void SetSilent(bool silent);
  bool Silent() const;
  // The command line's NAME=VALUE assignments: upper-cased name, value, name, value, ...
  void SetCommandLineAssignments(std::vector<std::string> assignments);
  std::vector<std::string> CommandLineAssignments() const;

 private:
  struct Entry {
    std::string value;
    uint64_t order;
  };
  std::string ExpandImpl(std::string_view text, bool quoted) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry, FoldedHash, FoldedEqual> table_;
  uint64_t nextOrder_ = 0;
  std::atomic<uint64_t> version_{0};
  bool silent_ = false;
  std::vector<std::string> commandLine_;
};

// "$NAME$" with no other "$" gives NAME; anything else gives "".
std::string StripReference(std::string_view text);
// A variable-name parameter written NAME or $NAME$, as NAME.
std::string VariableName(std::string_view parameter);
// "TRUE" in any case, or "-1".
bool IsTrueText(std::string_view text);
std::string BoolText(bool value);
std::string NewlineToLineBreak(std::string_view text);
std::string LineBreakToNewline(std::string_view text);
// Expands "#NAME#" references to the compile-time variables (pairs: name, value), ignoring
// case; bounded like Expand.
std::string ExpandCompileTime(std::string_view text, const std::vector<std::string>& pairs);
// The tag creator identity "#SWID#", or "" when the script has none.
std::string GetSoftwareId(const std::vector<std::string>& compileTimePairs);

}  // namespace tovrin
