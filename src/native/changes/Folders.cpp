// Folders: "Create Folder" makes a folder with the folders above it that are missing, and other
// kinds make the folders they place things in the same way (a sub-change). The folders made go
// with the product, deepest first, unless something of the user's is still in them.
#include <optional>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "platform/WinError.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr uint64_t kFolderWeight = 1024;

// The queued form of a "Create Folder" statement.
struct FolderCreation {
  std::string folder;
  static constexpr std::string FolderCreation::*kFields[] = {&FolderCreation::folder};
};

std::vector<std::string> Pack(const PackInput& in) {
  return ToFields(FolderCreation{in.Path(1)});
}

// What undoes making a folder: every folder of the path that is still missing, deepest first;
// none when it is there already.
std::optional<UndoElement> DeleteFolderElement(FileSystem& files, const std::string& path) {
  UndoElement element{"Delete Folder", {}, 0, Bitness::Win32};
  std::string folder = StripTrailingBackslashes(path);
  while (!folder.empty() && !files.DirectoryExists(folder)) {
    element.data.push_back(folder);
    const std::string parent = StripTrailingBackslashes(winpath::Parent(folder));
    if (parent.empty() || EqualsIgnoreCase(parent, folder)) break;
    folder = parent;
  }
  if (element.data.empty()) return std::nullopt;
  element.weight = kFolderWeight * element.data.size();
  return element;
}

bool CreateFolder(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  FileSystem& files = t.services().platform.Files();
  const std::string folder = FromFields<FolderCreation>(t.parameters()).folder;
  if (!t.StepProgress(folder, kFolderWeight)) return false;
  const std::optional<UndoElement> undo = DeleteFolderElement(files, folder);
  const bool recorded = undo && t.RecordUndo(*undo);
  const TNativeThread::StepResult result = t.Attempt(
      [&] {
        const WinError err = files.CreateDirectories(folder);
        // A folder that is there is what the step wanted.
        return err != kErrorSuccess && files.DirectoryExists(folder) ? kErrorSuccess : err;
      },
      folder);
  if (result == TNativeThread::StepResult::Aborted) return false;
  if (result == TNativeThread::StepResult::Ignored) {
    if (recorded) t.DropLastUndoElement();
    return true;
  }
  t.Trace("        < " + folder + " >");
  return true;
}

bool DeleteFolder(TNativeThread& t, const UndoElement& e, bool uninstall) {
  FileSystem& files = t.services().platform.Files();
  for (const std::string& folder : e.data) {
    std::vector<FileInfo> inside;
    // One gone already (an uninstall that did not finish, or the user) is done: its parents,
    // made with it, are still to go. One behind a link is someone else's; a link goes as a
    // link, whatever is behind it.
    if (!files.DirectoryExists(folder) || t.BehindLink(folder)) continue;
    if (!t.IsLinkedFolder(folder) &&
        files.FindFiles(winpath::AddTrailingBackslash(folder) + "*", inside) == kErrorSuccess &&
        !inside.empty()) {
      break;  // something of the user's is still there
    }
    const StepResult r = t.Attempt(
        [&]() -> WinError {
          const WinError err = files.RemoveDirectory(folder);
          return err == kErrorSuccess || !files.DirectoryExists(folder) ? kErrorSuccess : err;
        },
        folder);
    if (r == StepResult::Aborted) return false;
    if (r != StepResult::Done) break;
    t.Trace("          < " + folder + " >");
  }
  return UndoStep(t, Item(e, 0), e.weight, uninstall);
}

std::vector<std::string> FoldersOf(const UndoElement& e) {
  return e.data;
}

}  // namespace

const ChangeModule& FolderChanges() {
  static const ChangeModule module = {{{"Create Folder", Pack, CreateFolder}},
                                      {{"Delete Folder", DeleteFolder, FoldersOf}}};
  return module;
}

}  // namespace tovrin::native
