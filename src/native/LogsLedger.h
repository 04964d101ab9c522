// Where the digests of the installation logs are kept: in the machine's registry, out of reach
// of whoever can only write the logs' folder. An uninstall undoes logs only when their digest is
// one the ledger keeps for them, so that logs changed by anyone but the engine (to delete a file
// the product never placed) are refused before anything is undone.
//
// The ledger keeps, for the logs at a base, the digest of what they hold and, while a write of
// them is under way, the digest of what they will hold: a run cut off in the middle leaves logs
// that match one of the two. Logs it keeps nothing for (written before the ledger existed) are
// taken as they are, and bound from their next write on.
#pragma once

#include <string>
#include <vector>

#include "platform/Registry.h"

namespace tovrin::native {

class LogsLedger {
 public:
  virtual ~LogsLedger() = default;
  // The digests the logs at base may have; empty when none is kept.
  virtual std::vector<std::string> Digests(const std::string& base) = 0;
  // Keeps these digests for the logs at base (none: forgets them). Throws EngineError when
  // they cannot be kept.
  virtual void Keep(const std::string& base, const std::vector<std::string>& digests) = 0;
};

// The ledger in "SOFTWARE\Dravik\Tovrin\Logs": a value per set of logs, named by their base,
// holding its digests separated by blanks; for all users where the registry lets the engine
// write, else for the user.
class RegistryLedger : public LogsLedger {
 public:
  explicit RegistryLedger(Registry& reg) : reg_(reg) {}
  std::vector<std::string> Digests(const std::string& base) override;
  void Keep(const std::string& base, const std::vector<std::string>& digests) override;

 private:
  Registry& reg_;
};

}  // namespace tovrin::native
