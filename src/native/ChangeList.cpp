/*
 * Lists the kinds of change the native engine defers, tells pseudo-kinds apart, looks up progress
 * weights in the command catalogue, and stores queued changes. ChangeSpool flattens each change
 * into four strings and rebuilds it by index. PackChangeParameters chooses how a statement's
 * parameters are packed for the queue.
 */
#include "native/ChangeList.h"

#include "formats/Text.h"
#include "native/changes/ChangeKind.h"
#include "script/CommandCatalogue.h"
#include "script/EngineError.h"

namespace tovrin::native {

// Built once on the first call from ChangeKinds() and kept in the same order.
const std::vector<std::string_view>& DeferredKinds() {
  static const std::vector<std::string_view> kinds = [] {
    std::vector<std::string_view> out;
    for (const ChangeKind* kind : ChangeKinds())
      out.push_back(kind->command);
    return out;
  }();
  return kinds;
}

bool IsDeferredKind(std::string_view kind) {
  return FindChangeKind(kind) != nullptr;
}

bool IsPseudoKind(std::string_view kind) {
  return kind == kUninstall || kind == kDelayedInstall || kind == kRollback || kind == kPin ||
         kind == kUnpin;
}

uint64_t ChangeWeight(std::string_view kind) {
  const CommandInfo* command = FindCommand(kind);
  return command ? command->weight : 0;
}

// "true" in any case counts, but "1" does not.
bool IsTrueFlag(std::string_view text) {
  return AsciiEqualsIgnoreCase(text, "TRUE") || text == "-1";
}

// The order of these four lines must match the offsets 4i to 4i+3 that At reads.
void ChangeSpool::Append(const QueuedChange& change) {
  lines_.push_back(change.kind);
  lines_.push_back(std::to_string(change.statement));
  lines_.push_back(change.packed);
  lines_.emplace_back(BitnessText(change.bitness));
}

QueuedChange ChangeSpool::At(size_t i) const {
  if (i >= Count()) throw EngineError("The change list has no change " + std::to_string(i + 1));
  QueuedChange change;
  change.kind = lines_[4 * i];
  change.statement = static_cast<size_t>(ToInt64(lines_[4 * i + 1]).value_or(0));
  change.packed = lines_[4 * i + 2];
  change.bitness = ParseBitness(lines_[4 * i + 3]);
  return change;
}

// Pseudo-kinds give an empty list, kinds without a change module pass handlerFields through
// unchanged, and all others use their kind's pack function.
std::vector<std::string> PackChangeParameters(std::string_view kind, const CompiledScript& script,
                                              const TVariableManager& vars, size_t statement,
                                              const std::vector<std::string>& handlerFields) {
  if (IsPseudoKind(kind)) return {};
  const ChangeKind* change = FindChangeKind(kind);
  // A kind without a change of its own here (an advertised shortcut) carries what its handler
  // gave.
  if (!change) return handlerFields;
  return change->pack(PackInput(script, vars, statement, handlerFields));
}

}  // namespace tovrin::native
