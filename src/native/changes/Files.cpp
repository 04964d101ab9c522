// Files: "Install Files" places a statement's files (registered, shared, with attributes as
// asked), "Copy/Move Local Files" copies or moves files on the machine, "Delete Files" deletes
// them. A file the product placed goes with it; a shared one when its count is used up; one
// that registered itself is unregistered first.
#include "native/changes/Files.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "formats/FileVersion.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/FileOperations.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "platform/WinError.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr std::string_view kDeleteFiles = "Delete Files";
constexpr std::string_view kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr uint64_t kRegistrationWeight = 102400;
constexpr uint64_t kShareWeight = 512;

// The queued form of an "Install Files" statement.
struct FileInstallation {
  std::string header;  // the statement's block of the component file list
  std::string folder;
  std::string readOnly, hidden, system;  // "TRUE": the files get the attribute
  std::string stopOnFailure;             // "TRUE": a file that cannot be placed ends the change
  std::string selfRegister, shared;      // "TRUE": registered, counted in SharedDlls
  std::string permanent;                 // "TRUE": the files stay when the product goes
  std::string onlyIfAbsent;              // "TRUE": a file that is there is left alone
  static constexpr std::string FileInstallation::*kFields[] = {
      &FileInstallation::header,       &FileInstallation::folder, &FileInstallation::readOnly,
      &FileInstallation::hidden,       &FileInstallation::system, &FileInstallation::stopOnFailure,
      &FileInstallation::selfRegister, &FileInstallation::shared, &FileInstallation::permanent,
      &FileInstallation::onlyIfAbsent};
};

// The handler gives the statement's header.
std::vector<std::string> PackInstallation(const PackInput& in) {
  return ToFields(FileInstallation{in.Handler(0), in.Path(3), in.Raw(4), in.Raw(5), in.Raw(6),
                                   in.Raw(7), in.Raw(9), in.Raw(10), in.Raw(11), in.Raw(12)});
}

// The queued form of a "Copy/Move Local Files" statement.
struct FileCopy {
  std::string source, mask, destination;
  std::string copy;        // "TRUE": copied, else moved
  std::string subfolders;  // "TRUE": the subfolders' files too
  std::string newName;     // for a single file
  static constexpr std::string FileCopy::*kFields[] = {&FileCopy::source,      &FileCopy::mask,
                                                       &FileCopy::destination, &FileCopy::copy,
                                                       &FileCopy::subfolders,  &FileCopy::newName};
};

std::vector<std::string> PackCopy(const PackInput& in) {
  // The subfolders' flag follows a "|" in the sixth parameter.
  const std::string sixth = in.Raw(6);
  const size_t bar = sixth.find('|');
  return ToFields(FileCopy{in.Path(1), in.Expanded(2), in.Path(3), in.Raw(5),
                           bar == std::string::npos ? "FALSE" : sixth.substr(bar + 1), in.Path(4)});
}

// A queued copy weighs the bytes of the files it will copy, as they are when it is queued.
uint64_t CopyBytes(FileSystem& files, const std::vector<std::string>& fields) {
  const FileCopy change = FromFields<FileCopy>(fields);
  std::vector<std::pair<std::string, FileInfo>> found;
  FindMatchingFiles(files, winpath::AddTrailingBackslash(change.source), "", change.mask,
                    IsTrueFlag(change.subfolders), found);
  uint64_t bytes = 0;
  for (const auto& [sub, info] : found)
    bytes += info.size;
  return bytes;
}

// The queued form of a "Delete Files" statement.
struct FileDeletion {
  std::string folder, mask;
  static constexpr std::string FileDeletion::*kFields[] = {&FileDeletion::folder,
                                                           &FileDeletion::mask};
};

std::vector<std::string> PackDeletion(const PackInput& in) {
  return ToFields(FileDeletion{in.Path(1), in.Expanded(2)});
}

UndoElement UnregisterFileElement(const std::string& path, Bitness bitness) {
  return {"Unregister File", {path}, kRegistrationWeight, bitness};
}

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
  if (LeadsOut(f + "\\" + std::string(mask)) || mask.find('/') != std::string_view::npos) {
    return "the path leads out of its folder";
  }
  return {};
}

bool DeleteFiles(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  FileSystem& files = t.services().platform.Files();
  const FileDeletion change = FromFields<FileDeletion>(t.parameters());
  const std::string& folder = change.folder;
  const std::string& mask = change.mask;
  const std::string path = winpath::AddTrailingBackslash(folder) + mask;
  if (const std::string why = RefusedFolder(folder, mask); !why.empty()) {
    // Refused, never carried out: the error processor decides whether the run goes on.
    bool retry = false;
    return !t.ProcessError("Files cannot be deleted there: " + why + ".\r\r" + path, retry, -1);
  }
  if (!t.StepProgress(path, ChangeWeight(kDeleteFiles))) return false;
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
  const FileInstallation change = FromFields<FileInstallation>(t.parameters());
  const std::string& header = change.header;
  const std::string folder = winpath::AddTrailingBackslash(change.folder);
  const bool readOnly = IsTrueFlag(change.readOnly);
  const bool hidden = IsTrueFlag(change.hidden);
  const bool system = IsTrueFlag(change.system);
  const bool stopOnFailure = IsTrueFlag(change.stopOnFailure);
  const bool selfRegister = IsTrueFlag(change.selfRegister);
  const bool shared = IsTrueFlag(change.shared);
  const bool permanent = IsTrueFlag(change.permanent);
  const bool onlyWhenAbsent = IsTrueFlag(change.onlyIfAbsent);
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
      if (!permanent && !shared && !existedBefore) {
        t.RecordUndo(UnregisterFileElement(target, t.bitness()));
      }
      t.Trace("          < regsvr32 " + target + " >");
    }
    if (shared) {
      const std::string key(kSharedDlls);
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
        t.RecordUndo(selfRegister ? UndoElement{"Unshare Self Registering File",
                                                {target},
                                                kShareWeight + kRegistrationWeight}
                                  : UndoElement{"Unshare File", {target}, kShareWeight});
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
  const FileCopy change = FromFields<FileCopy>(t.parameters());
  const std::string source = winpath::AddTrailingBackslash(change.source);
  const std::string& mask = change.mask;
  const std::string destination = winpath::AddTrailingBackslash(change.destination);
  const bool copy = IsTrueFlag(change.copy);
  const bool recursive = IsTrueFlag(change.subfolders);
  std::string newName = change.newName;
  const std::string what = source + mask + " -> " + destination;
  std::string why = RefusedFolder(change.source, mask);
  if (why.empty() && TrimBlanks(change.destination).empty()) why = "no destination folder is given";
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

// Unregisters a file that registered itself: a library through the regsvr32 of its own
// bitness, a program by starting it with /unregserver.
StepResult Unregister(TNativeThread& t, const std::string& path) {
  Platform& platform = t.services().platform;
  if (t.BehindLink(path)) return StepResult::Done;
  FileSystem& files = platform.Files();
  ProgramStart start;
  bool wait = true;
  bool redirection = false;
  if (AsciiEqualsIgnoreCase(winpath::Extension(path), ".exe")) {
    start.program = path;
    start.parameters = "/unregserver";
    wait = false;
  } else {
    const std::optional<uint16_t> machine = ReadImageMachine(files, path);
    std::string systemRoot = "C:\\Windows";
    platform.CurrentProcess().GetEnvironmentVariable("SystemRoot", systemRoot);
    start.program = winpath::AddTrailingBackslash(systemRoot) + "System32\\regsvr32.exe";
    start.parameters = "\"" + path + "\" /u /s";
    start.folder = winpath::Parent(path);
    // A 32-bit library is unregistered by the 32-bit regsvr32, which System32 stands for
    // while redirection is on.
    redirection = !(machine && *machine != 0x14C);
  }
  const StepResult result = t.Attempt(
      [&] {
        const RedirectionScope scope(files, redirection);
        uint32_t exitCode = 0;
        return platform.CurrentProcess().StartProgram(start, wait, exitCode);
      },
      start.program + " " + start.parameters);
  if (result == StepResult::Done) t.Trace("        < " + path + " >");
  return result;
}

// A shared count decremented; true in count when it reached zero (the file goes then).
StepResult Unshare(TNativeThread& t, const std::string& path, bool& last) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  last = false;
  RegValue value;
  if (reg.ReadValue(RegRoot::LocalMachine, kSharedDlls, path, value, view) != kErrorSuccess) {
    return StepResult::Ignored;  // not counted: the file is someone else's now
  }
  const uint32_t count =
      (value.type == kRegDword && value.data.size() >= 4 ? value.AsDword() : 10000) - 1;
  const StepResult result = t.Attempt(
      [&] {
        return count == 0 ? reg.RemoveValue(RegRoot::LocalMachine, kSharedDlls, path, view)
                          : reg.WriteValue(RegRoot::LocalMachine, kSharedDlls, path,
                                           RegValue::Dword(count), view);
      },
      "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDlls) + "\\" + path);
  last = result == StepResult::Done && count == 0;
  return result;
}

bool UnshareFile(TNativeThread& t, const UndoElement& e, bool uninstall, bool selfRegistering) {
  const std::string path = Item(e, 0);
  if (!UndoStep(t, "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDlls) + "\\" + path, e.weight,
                uninstall)) {
    return false;
  }
  bool last = false;
  if (Unshare(t, path, last) == StepResult::Aborted) return false;
  if (last) {
    // The count is gone: should the rest fail, what is left to undo is the file itself (after
    // its registration), never the count again.
    std::vector<UndoElement> rest = {DeleteFileElement(path, e.bitness)};
    if (selfRegistering) rest.push_back(UnregisterFileElement(path, e.bitness));
    t.SetRemainder(rest);
    if (selfRegistering) {
      if (!UndoStep(t, "unregsvr32 " + path, 0, uninstall)) return false;
      const StepResult unregistered = Unregister(t, path);
      if (unregistered == StepResult::Aborted) return false;
      if (unregistered == StepResult::Done) t.SetRemainder({rest.front()});
    }
    const StepResult deleted = DeleteInstalledFile(t, path);
    if (deleted == StepResult::Aborted) return false;
    if (deleted == StepResult::Done) t.SetRemainder({});  // a file gone needs no unregistering
  }
  t.Trace("        < " + path + " >");
  return true;
}

bool DeleteFile(TNativeThread& t, const UndoElement& e, bool uninstall) {
  if (DeleteInstalledFile(t, Item(e, 0)) == StepResult::Aborted) return false;
  return UndoStep(t, Item(e, 0), e.weight, uninstall);
}

bool UnregisterFile(TNativeThread& t, const UndoElement& e, bool uninstall) {
  if (!UndoStep(t, "unregsvr32 " + Item(e, 0), e.weight, uninstall)) return false;
  return Unregister(t, Item(e, 0)) != StepResult::Aborted;
}

bool UnshareOnly(TNativeThread& t, const UndoElement& e, bool uninstall) {
  return UnshareFile(t, e, uninstall, false);
}

bool UnshareSelfRegistering(TNativeThread& t, const UndoElement& e, bool uninstall) {
  return UnshareFile(t, e, uninstall, true);
}

std::vector<std::string> FileOf(const UndoElement& e) {
  return {Item(e, 0)};
}

}  // namespace

UndoElement DeleteFileElement(const std::string& path, Bitness bitness) {
  return {"Delete File", {path}, 1024, bitness};
}

const ChangeModule& FileChanges() {
  static const ChangeModule module = {
      {{"Install Files", PackInstallation, InstallFiles},
       {kDeleteFiles, PackDeletion, DeleteFiles},
       {"Copy/Move Local Files", PackCopy, CopyMoveLocalFiles, CopyBytes}},
      {{"Delete File", DeleteFile, FileOf},
       {"Unregister File", UnregisterFile, FileOf},
       {"Unshare File", UnshareOnly, FileOf},
       {"Unshare Self Registering File", UnshareSelfRegistering, FileOf}}};
  return module;
}

}  // namespace tovrin::native
