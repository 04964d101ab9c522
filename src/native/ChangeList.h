// The native engine's change list: the kinds of system change the script queues (their modules
// are under changes/), their progress weights, the queued form of a change, and the queue that
// "Apply Changes" runs as one delayed installation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bitness.h"
#include "script/CompiledScript.h"
#include "script/VariableManager.h"

namespace tovrin::native {

// The pseudo-kinds: changes without a command of their own, never queued.
inline constexpr std::string_view kUninstall = "UNINSTALL";
inline constexpr std::string_view kDelayedInstall = "DELAYEDINSTALL";
inline constexpr std::string_view kRollback = "ROLLBACK";
inline constexpr std::string_view kPin = "PIN";
inline constexpr std::string_view kUnpin = "UNPIN";

// The commands whose changes the native engine carries out.
const std::vector<std::string_view>& DeferredKinds();
bool IsDeferredKind(std::string_view kind);
bool IsPseudoKind(std::string_view kind);
// The progress weight a change of this kind adds when it is queued, as the command catalogue
// has it (bytes for files, which are counted while copying, so 0 there).
uint64_t ChangeWeight(std::string_view kind);

// The truth of a text for the native engine: "TRUE" in any case, or exactly "-1".
bool IsTrueFlag(std::string_view text);

// One queued change.
struct QueuedChange {
  std::string kind;
  size_t statement = 0;              // 1-based
  std::string packed;                // comma text of the packed parameters
  Bitness bitness = Bitness::Win32;  // the 64-bit mode when it was queued
};

// The queue: four lines per change (kind, statement, packed parameters, bitness). It lives for
// the whole run and is never emptied: each delayed "Apply Changes" runs all of it.
class ChangeSpool {
 public:
  void Append(const QueuedChange& change);
  size_t Count() const { return lines_.size() / 4; }
  QueuedChange At(size_t i) const;
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The queued form of the change of statement (0-based): its kind's record of what the command's
// handler worked out (handlerFields) and of the statement's own parameters. Empty for the
// pseudo-kinds.
std::vector<std::string> PackChangeParameters(std::string_view kind, const CompiledScript& script,
                                              const TVariableManager& vars, size_t statement,
                                              const std::vector<std::string>& handlerFields);

}  // namespace tovrin::native
