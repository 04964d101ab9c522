// Registry files (".reg"), as `tovrin-machine reg import` reads them: the input is the file. A
// file that imports is then exported, and the export must import again to the same registry,
// as exporting a key and importing it on another machine does.
#include <string>
#include <vector>

#include "formats/RegFile.h"
#include "formats/Text.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/MemoryRegistry.h"

namespace tovrin::fuzz {
namespace {

constexpr RegRoot kRoots[] = {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine,
                              RegRoot::Users, RegRoot::CurrentConfig};

// The export of every root, a file each; false when a name cannot be written.
bool ExportAll(Registry& registry, std::vector<std::string>& files) {
  files.clear();
  for (RegRoot root : kRoots) {
    std::string text;
    const WinError err = ExportRegText(registry, root, "", RegView::Default, text);
    if (err == kErrorInvalidData) return false;  // a value name with a line break
    FUZZ_CHECK(err == kErrorSuccess, "an export failed: " + WinErrorMessage(err));
    files.push_back(std::move(text));
  }
  return true;
}

// The files as `reg import` gets them: UTF-16 with its byte-order mark.
bool ImportAll(Registry& registry, const std::vector<std::string>& files, std::string& error) {
  for (const std::string& text : files) {
    if (!ImportRegFile(registry, "\xFF\xFE" + Utf8ToUtf16LeBytes(text), RegView::Default, Codec(),
                       error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void FuzzRegFile(std::string_view input) {
  MemoryRegistry registry;
  std::string error;
  if (!ImportRegFile(registry, input, RegView::Default, Codec(), error)) {
    FUZZ_CHECK(!error.empty(), "a refused registry file without a reason");
    return;
  }
  std::vector<std::string> exported;
  if (!ExportAll(registry, exported)) return;
  MemoryRegistry again;
  FUZZ_CHECK(ImportAll(again, exported, error), "an export does not import again: " + error);
  std::vector<std::string> reexported;
  FUZZ_CHECK(ExportAll(again, reexported), "an imported export cannot be exported");
  for (size_t i = 0; i < exported.size(); ++i) {
    FUZZ_CHECK(reexported[i] == exported[i], "an export imports as another registry:\n" +
                                                 exported[i] + "\n----\n" + reexported[i]);
  }
}

}  // namespace tovrin::fuzz
