// The file-changing kinds of the native engine: "Create Folder" and "Delete Files".
#include "native/FileOperations.h"

#include <algorithm>

#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WinPath.h"

namespace tovrin::native {
namespace {

// A folder the engine may empty: not empty itself, not a drive or share root, no ".." in it.
std::string RefusedFolder(std::string_view folder, std::string_view mask) {
  const std::string f(TrimBlanks(folder));
  if (f.empty()) return "no folder is given";
  std::string trimmed = f;
  while (trimmed.size() > 1 && trimmed.back() == '\\')
    trimmed.pop_back();
  const bool unc = trimmed.rfind("\\\\", 0) == 0;
  if ((trimmed.size() == 2 && trimmed[1] == ':') || trimmed == "\\" ||
      (unc && std::count(trimmed.begin(), trimmed.end(), '\\') <= 3)) {
    return "the folder is the root of a drive";
  }
  const std::string path = f + "\\" + std::string(mask);
  for (std::string_view part : SplitView(path, '\\')) {
    if (TrimBlanks(part) == "..") return "the path leads out of its folder";
  }
  if (std::string(mask).find('/') != std::string::npos) return "the path leads out of its folder";
  return {};
}

bool CreateFolder(TNativeThread& t) {
  TNativeThread::RedirectionOff redirection(t);
  FileSystem& files = t.services().platform.Files();
  const std::string folder = t.Field(0);
  if (!t.StepProgress(folder, 1024)) return false;
  const bool recorded = t.RecordUndoElement("Create Folder", folder);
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

bool DeleteFiles(TNativeThread& t) {
  TNativeThread::RedirectionOff redirection(t);
  FileSystem& files = t.services().platform.Files();
  const std::string folder = t.Field(0);
  const std::string mask = t.Field(1);
  const std::string path = winpath::AddTrailingBackslash(folder) + mask;
  if (const std::string why = RefusedFolder(folder, mask); !why.empty()) {
    // Refused, never carried out: the error processor decides whether the run goes on.
    bool retry = false;
    return !t.ProcessError("Files cannot be deleted there: " + why + ".\r\r" + path, retry, -1);
  }
  if (!t.StepProgress(path, 102400)) return false;
  std::vector<FileInfo> found;
  if (files.FindFiles(path, found) == kErrorSuccess) {
    // From the last found to the first; a file that cannot go is passed over.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      if (it->IsDirectory()) continue;
      const std::string file = winpath::AddTrailingBackslash(folder) + it->name;
      files.SetAttributes(file, kAttrNormal);
      files.DeleteFile(file);
    }
  }
  t.Trace("        < " + path + " >");
  return true;
}

}  // namespace

void RegisterFileOperations(ChangeOperations& operations) {
  operations.Register("Create Folder", CreateFolder);
  operations.Register("Delete Files", DeleteFiles);
}

}  // namespace tovrin::native
