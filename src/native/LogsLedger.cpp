#include "native/LogsLedger.h"

#include "formats/Text.h"
#include "platform/WinError.h"
#include "script/EngineError.h"

namespace tovrin::native {
namespace {

constexpr std::string_view kLedgerKey = "SOFTWARE\\Dravik\\Tovrin\\Logs";
constexpr RegRoot kRoots[] = {RegRoot::LocalMachine, RegRoot::CurrentUser};

}  // namespace

std::vector<std::string> RegistryLedger::Digests(const std::string& base) {
  for (const RegRoot root : kRoots) {
    RegValue value;
    if (reg_.ReadValue(root, kLedgerKey, base, value) != kErrorSuccess) continue;
    const std::string text = value.AsString();
    std::vector<std::string> digests;
    for (std::string_view d : SplitView(text, ' ')) {
      if (!d.empty()) digests.emplace_back(d);
    }
    // A value that holds no digest binds nothing; it is never taken as "no logs are valid".
    if (!digests.empty()) return digests;
  }
  return {};
}

void RegistryLedger::Keep(const std::string& base, const std::vector<std::string>& digests) {
  if (digests.empty()) {
    for (const RegRoot root : kRoots) {
      reg_.RemoveValue(root, kLedgerKey, base);
      // Keys of ours that nothing is left in.
      for (const char* key :
           {"SOFTWARE\\Dravik\\Tovrin\\Logs", "SOFTWARE\\Dravik\\Tovrin", "SOFTWARE\\Dravik"}) {
        if (reg_.KeyIsEmpty(root, key)) reg_.DeleteKey(root, key, RegView::Default);
      }
    }
    return;
  }
  std::string text;
  for (const std::string& d : digests)
    text += (text.empty() ? "" : " ") + d;
  // Where the logs are bound already; for all users otherwise, for the user when the machine
  // does not let this setup write there.
  RegValue existing;
  const bool userOnly =
      reg_.ReadValue(RegRoot::LocalMachine, kLedgerKey, base, existing) != kErrorSuccess &&
      reg_.ReadValue(RegRoot::CurrentUser, kLedgerKey, base, existing) == kErrorSuccess;
  WinError err = kErrorAccessDenied;
  if (!userOnly)
    err = reg_.WriteValue(RegRoot::LocalMachine, kLedgerKey, base, RegValue::String(text));
  if (err != kErrorSuccess) {
    err = reg_.WriteValue(RegRoot::CurrentUser, kLedgerKey, base, RegValue::String(text));
  }
  if (err != kErrorSuccess) {
    throw EngineError("The digest of the installation logs at " + base +
                      " cannot be kept in the registry: " + WinErrorMessage(err));
  }
}

}  // namespace tovrin::native
