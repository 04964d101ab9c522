// Placing and removing files for the kinds of change: a file placed whole or at the restart,
// files in use, the component file list, writing a file whole.
#include "native/FileOperations.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "formats/FileVersion.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/changes/Files.h"
#include "platform/WinError.h"
#include "script/EngineError.h"

namespace tovrin::native {

// Whether a path climbs out of where it starts (a ".." segment; "/" counts as a separator).
bool LeadsOut(std::string_view path) {
  std::string separated(path);
  std::replace(separated.begin(), separated.end(), '/', '\\');
  for (std::string_view part : SplitView(separated, '\\')) {
    if (TrimBlanks(part) == "..") return true;
  }
  return false;
}

Placed PlaceFile(TNativeThread& t, const std::string& source, const std::string& target,
                 const std::string& targetFolder, bool move, bool record,
                 const std::string& description, bool& atRestart,
                 std::optional<bool> knownToExist) {
  FileSystem& files = t.services().platform.Files();
  atRestart = false;
  // A file that is there already is not this change's to delete: undoing the change (a repair
  // that failed, say) must leave the product that was there.
  const bool existed = knownToExist ? *knownToExist : files.Exists(target);
  // A new file has no version to weigh and nobody can hold it open.
  bool proceed = true;
  if (existed && t.ProcessOverwrite(source, target, proceed)) return Placed::Aborted;
  if (!proceed) {
    // The file there serves the product as its own copy would have.
    FileInfo info;
    if (files.GetInfo(target, info) == kErrorSuccess) t.CountPlacedBytes(info.size);
    return Placed::PassedOver;
  }
  std::string destination = target;
  if (existed && FileInUseCheck(t, target, true)) {
    // Written under a name of its own and put in place by the restart.
    const std::string reserved = ReserveTempName(t);
    files.DeleteFile(reserved);
    destination = reserved;
    atRestart = true;
  }
  if (!files.DirectoryExists(targetFolder) && !t.RunSubChange("Create Folder", {targetFolder})) {
    return Placed::Aborted;
  }
  const bool recorded = record && !existed && t.RecordUndo(DeleteFileElement(target));
  // The copy is made whole in the engine's temporary folder (logged with the installation) and
  // then renamed into place: a run cut off leaves no stray file beside the target, and a copy
  // that fails leaves the old file as it was. Another drive gets it beside the target.
  const std::string temporaryFolder = winpath::AddTrailingBackslash(t.engineTempFolder());
  const bool sameDrive =
      temporaryFolder.size() > 2 && destination.size() > 2 &&
      AsciiEqualsIgnoreCase(temporaryFolder.substr(0, 2), destination.substr(0, 2));
  if (sameDrive) t.MakeEngineTempFolder();
  const std::string staging =
      (sameDrive ? temporaryFolder + std::string(winpath::FileName(destination)) : destination) +
      ".tovrin-new";
  uint64_t copiedBytes = 0;
  const TNativeThread::StepResult result = t.Attempt(
      [&]() -> WinError {
        t.SaveProgress();
        t.StepProgress(destination, 0);
        WinError err = files.CopyFile(source, staging, false, [&](uint64_t copied) {
          copiedBytes = copied;
          return t.CopyProgressCallback(copied);
        });
        if (err == kErrorSuccess && (existed || atRestart)) {
          uint32_t attributes = 0;
          if (files.GetAttributes(destination, attributes) == kErrorSuccess &&
              (attributes & kAttrReadOnly)) {
            files.SetAttributes(destination, attributes & ~kAttrReadOnly);
          }
        }
        if (err == kErrorSuccess) err = files.MoveFile(staging, destination, kMoveReplaceExisting);
        if (err != kErrorSuccess) {
          files.DeleteFile(staging);
          t.RestoreProgress();
          return err;
        }
        if (move) files.DeleteFile(source);
        return kErrorSuccess;
      },
      description);
  if (result == TNativeThread::StepResult::Aborted) return Placed::Aborted;
  if (result == TNativeThread::StepResult::Ignored) {
    if (recorded) t.DropLastUndoElement();
    return Placed::Failed;
  }
  if (atRestart) {
    const WinError err = t.services().platform.Files().MoveFileAtRestart(destination, target);
    if (err != kErrorSuccess) {
      bool retry = false;
      if (t.ProcessError(WinErrorMessage(err) + "\r\r" + target, retry, err)) {
        return Placed::Aborted;
      }
      return Placed::Failed;
    }
    t.SetRebootNeeded();
  }
  t.CutPoint("placed");
  t.CountPlacedBytes(copiedBytes);
  return Placed::Done;
}

bool ClimbsOut(std::string_view relative) {
  if (relative.find(':') != std::string_view::npos) return true;
  if (!relative.empty() && (relative.front() == '\\' || relative.front() == '/')) return true;
  return LeadsOut(relative);
}

std::vector<std::pair<std::string, std::string>> ComponentBlock(const CompiledScript& script,
                                                                std::string_view header,
                                                                BlockSecond second) {
  const std::vector<std::string>& list = script.componentFiles;
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t at = list.size();
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    if (list[i] == header && list[i + 1] == "NEWHEADER") {
      at = i + 2;
      break;
    }
  }
  for (; at + 1 < list.size() && list[at + 1] != "NEWHEADER"; at += 2) {
    // The script says where the files come from and go: below the media folder and below the
    // target folder, and nowhere else, whatever it was changed to say.
    const std::string& file = list[at];
    const std::string& other = list[at + 1];
    if (ClimbsOut(file) || (second == BlockSecond::Folder && ClimbsOut(other)) ||
        (second == BlockSecond::FileName &&
         (ClimbsOut(other) || other.find_first_of("\\/") != std::string::npos))) {
      throw EngineError("The setup is damaged: its files of " + std::string(header) +
                        " lead out of their folders (" + file + ", " + other + ").");
    }
    pairs.emplace_back(file, other);
  }
  return pairs;
}

void FindMatchingFiles(FileSystem& files, const std::string& root, const std::string& sub,
                       const std::string& mask, bool recursive,
                       std::vector<std::pair<std::string, FileInfo>>& out) {
  if (recursive) {
    std::vector<FileInfo> all;
    if (files.FindFiles(root + sub + "*", all) == kErrorSuccess) {
      for (const FileInfo& f : all) {
        if (f.IsDirectory()) FindMatchingFiles(files, root, sub + f.name + "\\", mask, true, out);
      }
    }
  }
  std::vector<FileInfo> found;
  if (files.FindFiles(root + sub + mask, found) != kErrorSuccess) return;
  for (const FileInfo& f : found) {
    if (!f.IsDirectory()) out.emplace_back(sub, f);
  }
}

WinError ReplaceWhole(TNativeThread& t, const std::string& path, std::string_view bytes) {
  FileSystem& files = t.services().platform.Files();
  const std::string temporaryFolder = winpath::AddTrailingBackslash(t.engineTempFolder());
  const bool sameDrive = temporaryFolder.size() > 2 && path.size() > 2 &&
                         AsciiEqualsIgnoreCase(temporaryFolder.substr(0, 2), path.substr(0, 2));
  if (sameDrive) t.MakeEngineTempFolder();
  const std::string staging =
      (sameDrive ? temporaryFolder + std::string(winpath::FileName(path)) : path) + ".tovrin-new";
  WinError err = files.WriteFile(staging, bytes);
  if (err == kErrorSuccess) err = files.MoveFile(staging, path, kMoveReplaceExisting);
  if (err != kErrorSuccess) files.DeleteFile(staging);
  return err;
}

bool FileInUseCheck(TNativeThread& t, const std::string& path, bool allowMove) {
  FileSystem& files = t.services().platform.Files();
  if (!files.FileExists(path)) return false;
  // A read-only file is made writable first, so that it is not taken for one in use.
  uint32_t attributes = 0;
  if (files.GetAttributes(path, attributes) == kErrorSuccess && (attributes & kAttrReadOnly)) {
    files.SetAttributes(path, attributes & ~kAttrReadOnly);
  }
  std::unique_ptr<FileHandle> handle;
  if (files.OpenFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting,
                     handle) == kErrorSuccess) {
    return false;  // nobody else has it open: it can be replaced
  }
  if (!allowMove) return true;
  for (int n = 0; n < 10000; ++n) {
    const std::string aside = path + "." + std::to_string(n);
    if (files.Exists(aside)) continue;
    if (files.MoveFile(path, aside, 0) != kErrorSuccess) return true;
    t.services().platform.Files().MoveFileAtRestart(aside, "");
    return false;
  }
  return true;
}

std::string ReserveTempName(TNativeThread& t) {
  FileSystem& files = t.services().platform.Files();
  if (t.engineTempFolder().empty()) {
    throw EngineError("A file waits for a restart, but no engine cache folder is known.");
  }
  const std::string folder = winpath::AddTrailingBackslash(t.engineTempFolder());
  t.MakeEngineTempFolder();
  for (int n = 0;; ++n) {
    const std::string path = folder + "move." + std::to_string(n);
    if (files.Exists(path)) continue;
    if (files.WriteFile(path, "") != kErrorSuccess) {
      throw EngineError("No temporary file can be made in " + folder + ".");
    }
    return path;
  }
}

// Deletes a file the installation placed; one in use goes at the next restart.
TNativeThread::StepResult DeleteInstalledFile(TNativeThread& t, const std::string& path) {
  FileSystem& files = t.services().platform.Files();
  if (t.BehindLink(path)) {
    // Not the file the run placed: the same name in a folder elsewhere.
    t.Trace("          < behind a link, left alone: " + path + " >");
    return TNativeThread::StepResult::Done;
  }
  const TNativeThread::StepResult result = t.Attempt(
      [&]() -> WinError {
        // Only a read-only file refuses; its attributes are cleared for it alone, which spares
        // every other file a write to the machine's records.
        WinError err = files.DeleteFile(path);
        if (err == kErrorAccessDenied) {
          files.SetAttributes(path, kAttrNormal);
          err = files.DeleteFile(path);
        }
        if (err == kErrorSuccess || !files.Exists(path)) return kErrorSuccess;
        if (FileInUseCheck(t, path, true)) {
          const WinError scheduled = t.services().platform.Files().MoveFileAtRestart(path, "");
          if (scheduled != kErrorSuccess) return scheduled;
          t.SetRebootNeeded();
          return kErrorSuccess;
        }
        return files.Exists(path) ? err : kErrorSuccess;  // moved aside, gone at the restart
      },
      path);
  if (result == TNativeThread::StepResult::Done) t.Trace("          < " + path + " >");
  return result;
}

}  // namespace tovrin::native
