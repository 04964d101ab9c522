// The file-changing kinds of the native engine: "Install Files", "Create Folder", "Delete Files"
// and "Copy/Move Local Files", with placing a file and the files in use.
#include "native/FileOperations.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/FileVersion.h"
#include "platform/RestartOperations.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WinPath.h"
#include "script/EngineError.h"

namespace tovrin::native {
namespace {

// A folder the engine may empty: not empty itself, not a drive or share root, no ".." in it.
// Whether a path climbs out of where it starts (a ".." segment; "/" counts as a separator).
bool LeadsOut(std::string_view path) {
  std::string separated(path);
  std::replace(separated.begin(), separated.end(), '/', '\\');
  for (std::string_view part : SplitView(separated, '\\')) {
    if (TrimBlanks(part) == "..") return true;
  }
  return false;
}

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
  if (LeadsOut(f + "\\" + std::string(mask)) || mask.find('/') != std::string_view::npos) {
    return "the path leads out of its folder";
  }
  return {};
}

bool CreateFolder(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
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
  const RedirectionScope redirection = t.Redirection();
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
  if (!proceed) return Placed::PassedOver;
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
  const bool recorded = record && !existed && t.RecordUndoElement("Create File", target);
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
  const TNativeThread::StepResult result = t.Attempt(
      [&]() -> WinError {
        t.SaveProgress();
        t.StepProgress(destination, 0);
        WinError err = files.CopyFile(source, staging, false, [&](uint64_t copied) {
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
    const WinError err = ScheduleMoveAtRestart(t.services().platform.Reg(), destination, target);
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

namespace {

// Registers a file that registers itself: a library through the system's regsvr32 of its own
// bitness, a program by starting it with /regserver. A file that waits for the restart is
// registered by a RunOnce entry after it instead. False: the run was aborted.
bool SelfRegister(TNativeThread& t, const std::string& target, const std::string& folder,
                  bool atRestart) {
  Platform& platform = t.services().platform;
  FileSystem& files = platform.Files();
  const bool program = AsciiEqualsIgnoreCase(winpath::Extension(target), ".exe");
  Bitness bitness = t.bitness();
  ProgramStart start;
  if (program) {
    start.program = target;
    start.parameters = "/regserver";
  } else {
    // The bitness of the library decides which regsvr32 loads it.
    std::optional<uint16_t> machine;
    {
      const RedirectionScope redirected(files, true);
      machine = ReadImageMachine(files, target);
    }
    bitness = machine && *machine != 0x14C ? Bitness::X64 : Bitness::Win32;
    std::string systemRoot = "C:\\Windows";
    platform.CurrentProcess().GetEnvironmentVariable("SystemRoot", systemRoot);
    start.program = winpath::AddTrailingBackslash(systemRoot) + "System32\\regsvr32.exe";
    start.parameters = "\"" + target + "\" /s";
    start.folder = folder;
  }
  WinError err = kErrorSuccess;
  if (atRestart) {
    const bool allUsers = IsTrueFlag(t.services().vars.GetValue("ALLUSERS"));
    std::random_device random;
    char name[9];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(random()));
    const std::string data =
        program ? "\"" + target + "\" /regserver" : start.program + " " + start.parameters;
    err = platform.Reg().WriteValue(allUsers ? RegRoot::LocalMachine : RegRoot::CurrentUser,
                                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", name,
                                    RegValue::String(data), ViewOf(bitness));
  } else {
    // A 32-bit library is registered by the 32-bit regsvr32, which System32 stands for while
    // redirection is on.
    const RedirectionScope redirection(files, bitness);
    uint32_t exitCode = 0;
    err = platform.CurrentProcess().StartProgram(start, !program, exitCode);
  }
  if (err == kErrorSuccess) return true;
  bool retry = false;
  return !t.ProcessError(WinErrorMessage(err) + "\r\r" + start.program + " " + start.parameters,
                         retry, err);
}

bool InstallFiles(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  t.SetByteProgress(true);
  EngineServices& services = t.services();
  FileSystem& files = services.platform.Files();
  Registry& reg = services.platform.Reg();
  const CompiledScript& script = services.script;
  const std::string header = t.Field(0);
  const std::string folder = winpath::AddTrailingBackslash(t.Field(1));
  const bool readOnly = IsTrueFlag(t.Field(2));
  const bool hidden = IsTrueFlag(t.Field(3));
  const bool system = IsTrueFlag(t.Field(4));
  const bool stopOnFailure = IsTrueFlag(t.Field(5));
  const bool selfRegister = IsTrueFlag(t.Field(6));
  const bool shared = IsTrueFlag(t.Field(7));
  const bool permanent = IsTrueFlag(t.Field(8));
  const bool onlyWhenAbsent = IsTrueFlag(t.Field(9));
  const uint32_t attributes = kAttrNormal + (readOnly ? kAttrReadOnly : 0) +
                              (hidden ? kAttrHidden : 0) + (system ? kAttrSystem : 0);
  const std::string media = t.MediaSourceFolder();
  for (const auto& [file, subfolder] : ComponentBlock(script, header)) {
    const std::string source = media + file;
    const std::string destinationFolder =
        subfolder.empty() ? folder : winpath::AddTrailingBackslash(folder + subfolder);
    const std::string target = destinationFolder + std::string(winpath::FileName(source));
    if (!t.StepProgress(target, 0)) return false;
    uint32_t found = 0;
    const bool present = files.GetAttributes(target, found) == kErrorSuccess;
    const bool existedBefore = present && !(found & kAttrDirectory);
    if (onlyWhenAbsent && existedBefore) continue;
    bool atRestart = false;
    const Placed placed = PlaceFile(t, source, target, destinationFolder, false,
                                    !permanent && !shared, target, atRestart, present);
    if (placed == Placed::Aborted) return false;
    if (placed == Placed::PassedOver && stopOnFailure) return false;
    if (placed == Placed::Failed) {
      if (stopOnFailure) return false;
      t.Trace("        < " + target + " >");
      continue;
    }
    // A file passed over (the one there is as new) still serves this product: it is registered
    // and counted as the copy would have been.
    if (selfRegister) {
      if (!t.StepProgress("regsvr32 " + target, 0)) return false;
      if (!SelfRegister(t, target, destinationFolder, atRestart)) return false;
      // A file that was there before is registered by whoever put it there too.
      if (!permanent && !shared && !existedBefore) t.RecordUndoElement("Register File", target);
      t.Trace("          < regsvr32 " + target + " >");
    }
    if (shared) {
      const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
      const RegView view = ViewOf(t.bitness());
      RegValue value;
      uint32_t count = 1;
      if (reg.ReadValue(RegRoot::LocalMachine, key, target, value, view) == kErrorSuccess) {
        count = value.AsDword() + 1;
      } else if (existedBefore) {
        count = 2;  // an unshared copy was there: uninstalling once must leave the file
      }
      const std::string description = "HKEY_LOCAL_MACHINE\\" + key + "\\" + target;
      const TNativeThread::StepResult r = t.Attempt(
          [&] {
            return reg.WriteValue(RegRoot::LocalMachine, key, target, RegValue::Dword(count), view);
          },
          description);
      if (r == TNativeThread::StepResult::Aborted) return false;
      if (r == TNativeThread::StepResult::Done && !permanent) {
        t.RecordUndoElement(selfRegister ? "Share Self Registering File" : "Share File", target);
      }
      t.Trace("          < share " + target + " >");
      if (!t.StepProgress(description, 0)) return false;
    }
    if (attributes != kAttrNormal) {
      const TNativeThread::StepResult r =
          t.Attempt([&] { return files.SetAttributes(target, attributes); }, target);
      if (r == TNativeThread::StepResult::Aborted) return false;
      t.Trace("          < attributes " + target + " >");
    }
    t.Trace("        < " + target + " >");
  }
  return true;
}

bool CopyMoveLocalFiles(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  FileSystem& files = t.services().platform.Files();
  const std::string source = winpath::AddTrailingBackslash(t.Field(0));
  const std::string mask = t.Field(1);
  const std::string destination = winpath::AddTrailingBackslash(t.Field(2));
  const bool copy = IsTrueFlag(t.Field(3));
  const bool recursive = IsTrueFlag(t.Field(4));
  std::string newName = t.Field(5);
  const std::string what = source + mask + " -> " + destination;
  std::string why = RefusedFolder(t.Field(0), mask);
  if (why.empty() && TrimBlanks(t.Field(2)).empty()) why = "no destination folder is given";
  if (why.empty() && LeadsOut(destination + newName)) why = "the path leads out of its folder";
  if (!why.empty()) {
    bool retry = false;
    return !t.ProcessError("Files cannot be " + std::string(copy ? "copied" : "moved") +
                               " there: " + why + ".\r\r" + what,
                           retry, -1);
  }
  // A name for many files would make them one: the files keep their own names.
  const auto wild = [](const std::string& s) { return s.find_first_of("*?") != std::string::npos; };
  if (wild(newName) || wild(mask)) newName.clear();
  if (!t.delayed() && !t.StepProgress(what, 1048576)) return false;
  std::vector<std::pair<std::string, FileInfo>> found;
  FindMatchingFiles(files, source, "", mask, recursive, found);
  for (const auto& [sub, info] : found) {
    const std::string& name = info.name;
    const std::string file = source + sub + name;
    const std::string folder = destination + sub;
    if (!files.DirectoryExists(folder) && !t.RunSubChange("Create Folder", {folder})) return false;
    const std::string target = folder + (newName.empty() ? name : newName);
    bool atRestart = false;
    const Placed placed =
        PlaceFile(t, file, target, folder, !copy, true, file + "\r->\r" + target, atRestart);
    if (placed == Placed::Aborted) return false;
    if (placed == Placed::Done) t.Trace("        < " + file + " -> " + target + " >");
  }
  t.Trace("        < " + what + " >");
  return true;
}

}  // namespace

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
    ScheduleMoveAtRestart(t.services().platform.Reg(), aside, "");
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

void RegisterFileOperations(ChangeOperations& operations) {
  operations.Register("Install Files", InstallFiles);
  operations.Register("Create Folder", CreateFolder);
  operations.Register("Delete Files", DeleteFiles);
  operations.Register("Copy/Move Local Files", CopyMoveLocalFiles);
}

}  // namespace tovrin::native
