// Installation logs, as an uninstall or the next run finds them on the machine: the input is
// the files of one set of logs, cut at each 0x1E byte into the elements, data, weight and
// bitness files, the journal and the progress of an uninstall (a file missing from the input is
// missing from the machine). They are read as a run reads them (a journal left by a run cut off
// folded in, an uninstall cut off settled); logs that read are written again as what an
// uninstall leaves, and must read back to the very same elements.
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"
#include "native/InstallLogs.h"
#include "script/EngineError.h"

namespace tovrin::fuzz {
namespace {

constexpr const char* kFolder = "C:\\FuzzLogs";
constexpr const char* kBase = "C:\\FuzzLogs\\{PRODUCT}";

// A ledger that keeps its digests in memory, and has seen the journal begun: the target reaches
// a journal as the run that wrote it would, not only to be refused as a stranger's.
class MemoryLedger : public native::LogsLedger {
 public:
  std::vector<std::string> Digests(const std::string& base) override {
    const auto it = digests_.find(base);
    return it == digests_.end() ? std::vector<std::string>() : it->second;
  }
  void Keep(const std::string& base, const std::vector<std::string>& digests) override {
    digests_[base] = digests;
  }

 private:
  std::map<std::string, std::vector<std::string>> digests_;
};

}  // namespace

void FuzzInstallLogs(std::string_view input) {
  sandbox::SandboxPlatform& machine = FuzzMachine();
  FileSystem& files = machine.Files();
  EmptyHostFolder(MachineHostPath(kFolder));
  constexpr std::string_view kSuffixes[] = {native::kElementsSuffix, native::kDataSuffix,
                                            native::kWeightSuffix,   native::kBitnessSuffix,
                                            native::kJournalSuffix,  native::kUndoneSuffix};
  const std::vector<std::string_view> pieces = SplitInput(input, '\x1E', std::size(kSuffixes));
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (files.WriteFile(kBase + std::string(kSuffixes[i]), pieces[i]) != kErrorSuccess) {
      Fail(__FILE__, __LINE__, "cannot write the logs");
    }
  }

  MemoryLedger ledger;
  ledger.Keep(kBase + std::string(native::kJournalSuffix), {"begun"});
  native::InstallLogs logs(files, machine.Codec());
  logs.SetLedger(&ledger);
  std::vector<native::UndoElement> elements;
  try {
    logs.JournalFolded(kBase);
    logs.ReadJournal(kBase);
    logs.Empty(kBase);
    elements = logs.Read(kBase);
  } catch (const EngineError& e) {
    Refused(e);
    return;  // damaged logs are refused, with nothing undone
  }
  // What an uninstall that undid nothing leaves: the same elements, written anew.
  logs.Rewrite(kBase, elements);
  std::vector<native::UndoElement> back;
  try {
    back = logs.Read(kBase);
  } catch (const EngineError& e) {
    Fail(__FILE__, __LINE__, std::string("rewritten logs do not read: ") + e.what());
  }
  FUZZ_CHECK(back == elements, "rewritten logs read back as other elements");
}

}  // namespace tovrin::fuzz
