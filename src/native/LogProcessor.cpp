// The log processor: every element of the installation logs undone, from the last recorded to
// the first, each in the bitness it was recorded in, every failure settled by the error
// processor. Things already gone count as done, so running it twice is harmless.
#include "native/LogProcessor.h"

#include <algorithm>
#include <optional>

#include "native/FileOperations.h"
#include "native/SystemOperations.h"
#include "platform/FileVersion.h"
#include "platform/IniDocument.h"
#include "platform/RestartOperations.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "script/CommaText.h"
#include "script/EngineError.h"
#include "services/AssemblyCache.h"
#include "services/OdbcConfig.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr std::string_view kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

std::string Item(const UndoElement& e, size_t i) {
  return i < e.data.size() ? e.data[i] : std::string();
}

// The root of a logged handle value; false for one no root has.
bool LoggedRoot(const std::string& text, RegRoot& root) {
  const std::optional<int64_t> handle = ToInt64(TrimBlanks(text));
  return handle && RegRootFromHandle(static_cast<uint32_t>(*handle), root);
}

// The processor's progress step. Uninstalling, a stop request ends the run; a rollback goes on.
bool Step(TNativeThread& t, std::string_view text, uint64_t weight, bool uninstall) {
  return t.StepProgress(text, weight) || !uninstall;
}

// Deletes a file the installation placed; one in use goes at the next restart.
StepResult DeleteInstalledFile(TNativeThread& t, const std::string& path) {
  FileSystem& files = t.services().platform.Files();
  if (t.BehindLink(path)) {
    // Not the file the run placed: the same name in a folder elsewhere.
    t.Trace("          < behind a link, left alone: " + path + " >");
    return StepResult::Done;
  }
  const StepResult result = t.Attempt(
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
          const WinError scheduled = ScheduleMoveAtRestart(t.services().platform.Reg(), path, "");
          if (scheduled != kErrorSuccess) return scheduled;
          t.SetRebootNeeded();
          return kErrorSuccess;
        }
        return files.Exists(path) ? err : kErrorSuccess;  // moved aside, gone at the restart
      },
      path);
  if (result == StepResult::Done) t.Trace("          < " + path + " >");
  return result;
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

// The value an element names: its root, key and name, and how messages name it. False for a
// root handle that no root has.
struct LoggedValue {
  RegRoot root = RegRoot::LocalMachine;
  std::string key, name, description;
};
bool ParseLoggedValue(const UndoElement& e, LoggedValue& v) {
  if (!LoggedRoot(Item(e, 0), v.root)) return false;
  v.key = Item(e, 1);
  v.name = Item(e, 2);
  v.description = RegRootName(v.root) + "\\" + v.key + "\\" + v.name;
  return true;
}

bool DeleteRegistry(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  LoggedValue v;
  if (!ParseLoggedValue(e, v)) return true;
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        const WinError err = reg.RemoveValue(v.root, v.key, v.name, view);
        RegValue left;
        if (err == kErrorSuccess ||
            reg.ReadValue(v.root, v.key, v.name, left, view) != kErrorSuccess) {
          return kErrorSuccess;
        }
        return err;
      },
      v.description);
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Done) t.Trace("          < " + v.description + " >");
  for (size_t i = 3; i < e.data.size(); ++i) {
    const std::string& created = e.data[i];
    if (!reg.KeyIsEmpty(v.root, created, view)) break;
    const StepResult r = t.Attempt(
        [&]() -> WinError {
          const WinError err = reg.DeleteKey(v.root, created, view);
          return err == kErrorSuccess || !reg.KeyExists(v.root, created, view) ? kErrorSuccess
                                                                               : err;
        },
        RegRootName(v.root) + "\\" + created);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done)
      t.Trace("          < " + RegRootName(v.root) + "\\" + created + " >");
  }
  return Step(t, v.description, e.weight, uninstall);
}

bool RestoreRegistry(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  LoggedValue v;
  if (!ParseLoggedValue(e, v)) return true;
  RegValue value;
  value.type = static_cast<uint32_t>(ToInt64(Item(e, 3)).value_or(kRegSz));
  value.data = FromHexText(Item(e, 4));
  const StepResult result =
      t.Attempt([&] { return reg.WriteValue(v.root, v.key, v.name, value, ViewOf(t.bitness())); },
                v.description);
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Done) t.Trace("          < " + v.description + " >");
  return Step(t, v.description, e.weight, uninstall);
}

bool RemoveRegistryItem(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  LoggedValue v;
  if (!ParseLoggedValue(e, v)) return true;
  const std::string item = Item(e, 3);
  RegValue value;
  if (reg.ReadValue(v.root, v.key, v.name, value, view) == kErrorSuccess &&
      value.type == kRegMultiSz) {
    std::vector<std::string> items = value.AsMultiString();
    // The item added last of equal ones: the others were there or came later.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (*it != item) continue;
      items.erase(std::next(it).base());
      const StepResult result = t.Attempt(
          [&] {
            return items.empty()
                       ? reg.RemoveValue(v.root, v.key, v.name, view)
                       : reg.WriteValue(v.root, v.key, v.name, RegValue::MultiString(items), view);
          },
          v.description);
      if (result == StepResult::Aborted) return false;
      if (result == StepResult::Done) t.Trace("          < " + v.description + " >");
      break;
    }
  }
  return Step(t, v.description, e.weight, uninstall);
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
  if (!Step(t, "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDlls) + "\\" + path, e.weight,
            uninstall)) {
    return false;
  }
  bool last = false;
  if (Unshare(t, path, last) == StepResult::Aborted) return false;
  if (last) {
    // The count is gone: should the rest fail, what is left to undo is the file itself (after
    // its registration), never the count again.
    std::vector<UndoElement> rest = {{"Delete File", {path}, 1024, e.bitness}};
    if (selfRegistering) rest.push_back({"Unregister File", {path}, 102400, e.bitness});
    t.SetRemainder(rest);
    if (selfRegistering) {
      if (!Step(t, "unregsvr32 " + path, 0, uninstall)) return false;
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

bool DeleteOdbcDriver(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const std::string name = Item(e, 0);
  if (!Step(t, name, e.weight, uninstall)) return false;
  if (TrimBlanks(name).empty() || name.find('\\') != std::string::npos) return true;
  const std::string key = std::string(services::kOdbcInstKey) + "\\" + name;
  // A driver that is no longer registered has no count to take from.
  if (!reg.KeyExists(RegRoot::LocalMachine, key, view)) return true;
  RegValue usage;
  uint32_t count =
      reg.ReadValue(RegRoot::LocalMachine, key, "UsageCount", usage, view) == kErrorSuccess &&
              usage.type == kRegDword
          ? usage.AsDword()
          : 1;
  count = count > 0 ? count - 1 : 0;
  if (count > 0) {
    const std::string description = key + "\\UsageCount\\" + std::to_string(count);
    const StepResult r = t.Attempt(
        [&] {
          return reg.WriteValue(RegRoot::LocalMachine, key, "UsageCount", RegValue::Dword(count),
                                view);
        },
        description);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done) t.Trace("          < " + description + " >");
    return true;
  }
  // The count is used up: should the rest fail, what is left is the files that stayed, and the
  // registration when it stayed too (whose count then says 0 again).
  std::vector<UndoElement> rest;
  t.SetRemainder({e});
  for (const std::string& file : {Item(e, 1), Item(e, 2)}) {
    if (file.empty()) continue;
    const StepResult deleted = DeleteInstalledFile(t, file);
    if (deleted == StepResult::Aborted) return false;
    if (deleted != StepResult::Done) rest.push_back({"Delete File", {file}, 1024, e.bitness});
    std::vector<UndoElement> remainder = rest;
    remainder.push_back(e);
    t.SetRemainder(remainder);
  }
  const StepResult r = t.Attempt(
      [&]() -> WinError {
        const WinError err = reg.DeleteTree(RegRoot::LocalMachine, key, view);
        return err == kErrorFileNotFound ? kErrorSuccess : err;
      },
      key);
  if (r == StepResult::Aborted) return false;
  if (r == StepResult::Done) t.Trace("          < " + key + " >");
  const std::string drivers = std::string(services::kOdbcInstKey) + "\\ODBC Drivers";
  const StepResult v = t.Attempt(
      [&]() -> WinError {
        const WinError err = reg.RemoveValue(RegRoot::LocalMachine, drivers, name, view);
        return err == kErrorFileNotFound ? kErrorSuccess : err;
      },
      drivers + "\\" + name);
  if (v == StepResult::Aborted) return false;
  if (v == StepResult::Done) t.Trace("          < " + drivers + "\\" + name + " >");
  if (r == StepResult::Done && v == StepResult::Done) t.SetRemainder(rest);
  return true;
}

bool DeleteEnvironment(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Platform& platform = t.services().platform;
  Registry& reg = platform.Reg();
  const RegView view = ViewOf(t.bitness());
  RegRoot root;
  if (!LoggedRoot(Item(e, 0), root)) return true;
  const std::string key = Item(e, 1);
  const std::string name = Item(e, 2);
  const std::string added = Item(e, 3);
  const uint32_t type = Item(e, 4) == "1" ? kRegSz : kRegExpandSz;
  const bool replaced = AsciiEqualsIgnoreCase(Item(e, 5), "TRUE");
  RegValue current;
  const bool exists = reg.ReadValue(root, key, name, current, view) == kErrorSuccess;
  std::string value = exists ? current.AsString() : std::string();
  std::function<WinError()> change;
  if (replaced && e.data.size() > 7) {
    // The value this one replaced comes back.
    value = Item(e, 6);
    const uint32_t oldType = static_cast<uint32_t>(ToInt64(Item(e, 7)).value_or(kRegSz));
    change = [&, oldType] {
      return reg.WriteValue(root, key, name, RegValue::String(value, oldType), view);
    };
  } else if (replaced) {
    change = [&]() -> WinError {
      const WinError err = reg.RemoveValue(root, key, name, view);
      return err == kErrorFileNotFound ? kErrorSuccess : err;
    };
  } else if (exists && RemoveAddedText(value, added, Item(e, 6) != "0")) {
    // Nothing left: the change had made the value.
    change = [&] {
      return value.empty() ? reg.RemoveValue(root, key, name, view)
                           : reg.WriteValue(root, key, name, RegValue::String(value, type), view);
    };
  }
  if (change) {
    const StepResult r = t.Attempt(change, name + "=" + value);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done) {
      t.Trace("        < " + name + "=" + value + " >");
      platform.CurrentProcess().BroadcastEnvironmentChange();
    }
  }
  return Step(t, name + "=" + value, e.weight, uninstall);
}

bool RemoveIniEntry(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Platform& platform = t.services().platform;
  FileSystem& files = platform.Files();
  const std::string file = Item(e, 0);
  const std::string section = Item(e, 1);
  const std::string key = Item(e, 2);
  const std::string item = Item(e, 3);
  std::string value;
  const auto edit = [&](bool& changed) -> WinError {
    changed = false;
    std::string bytes;
    const WinError err = files.ReadFile(file, bytes);
    if (err == kErrorFileNotFound || err == kErrorPathNotFound) return kErrorSuccess;
    if (err != kErrorSuccess) return err;
    IniDocument doc = IniDocument::Parse(platform.Codec().ToUtf8(bytes));
    std::string current;
    if (!doc.Get(section, key, current)) return kErrorSuccess;
    if (e.data.size() > 4 && item.empty()) {
      value = Item(e, 4);  // the value the change overwrote
      doc.Set(section, key, value);
    } else if (item.empty()) {
      doc.DeleteKey(section, key);
    } else {
      if (!RemoveListItem(current, item)) return kErrorSuccess;
      value = current;
      if (TrimBlanks(current).empty()) {
        doc.DeleteKey(section, key);
      } else {
        doc.Set(section, key, current);
      }
    }
    changed = true;
    // A section left without keys goes, and a file left with nothing in it: what the
    // installation made for its entries does not stay behind empty.
    if (doc.HasSection(section) && doc.Keys(section).empty()) doc.DeleteSection(section);
    const std::string text = doc.ToText();
    if (TrimBlanks(text).find_first_not_of("\r\n") == std::string_view::npos) {
      return files.DeleteFile(file);
    }
    return ReplaceWhole(t, file, platform.Codec().FromUtf8(text));
  };
  const std::string description = file + ": [" + section + "] " + key + "=" + item;
  bool changed = false;
  if (t.BehindLink(file)) return Step(t, description, e.weight, uninstall);
  const StepResult r = t.Attempt([&] { return edit(changed); }, description);
  if (r == StepResult::Aborted) return false;
  if (r == StepResult::Done && changed) t.Trace("        < " + description + " >");
  return Step(t, description, e.weight, uninstall);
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
  return Step(t, Item(e, 0), e.weight, uninstall);
}

bool RemoveOdbcDsn(TNativeThread& t, const UndoElement& e, bool uninstall) {
  const std::string name = Item(e, 0);
  if (!Step(t, name, e.weight, uninstall)) return false;
  const bool system = IsTrueFlag(Item(e, 2));
  if (services::ConfigDataSource(t.services().platform.Reg(), ViewOf(t.bitness()),
                                 system ? services::kOdbcRemoveSysDsn : services::kOdbcRemoveDsn,
                                 Item(e, 1), {"DSN=" + name})) {
    t.Trace("        < " + name + " >");
  }
  return true;
}

bool RemoveAssembly(TNativeThread& t, const UndoElement& e, bool uninstall) {
  const std::string name = Item(e, 0);
  services::AssemblyCache cache(t.services().platform, ViewOf(t.bitness()));
  if (cache.Uninstall(name, t.services().vars.GetValue("PRODUCTCODE"))) {
    t.Trace("        < GAC: " + name + " >");
  }
  return Step(t, "GAC: " + name, e.weight, uninstall);
}

// The files and folders an element deletes or edits.
std::vector<std::string> PlacesOf(const UndoElement& e) {
  const std::string& a = e.action;
  if (a == "Delete File" || a == "Unshare File" || a == "Unshare Self Registering File" ||
      a == "Unregister File" || a == "Remove INI Entry") {
    return {Item(e, 0)};
  }
  if (a == "Delete Folder") return e.data;
  if (a == "Delete ODBC Driver") {
    std::vector<std::string> files;
    for (size_t i : {1, 2}) {
      if (!Item(e, i).empty()) files.push_back(Item(e, i));
    }
    return files;
  }
  return {};
}

// The logs are data, not commands: what they name was placed on the machine by the setup, and
// nothing else is touched through them. Logs naming a place that is not on a drive of the
// machine (the host's drive, a share, a relative path) were not written by a run of the engine,
// and none of what they say is done.
void RequireMachinePlaces(TNativeThread& t, const std::vector<UndoElement>& elements,
                          const std::string& base) {
  FileSystem& files = t.services().platform.Files();
  for (const UndoElement& e : elements) {
    for (const std::string& place : PlacesOf(e)) {
      const bool full = winpath::Classify(place) == winpath::PathKind::DriveAbsolute ||
                        winpath::HasLongPathPrefix(place);
      if (full && files.OnMachineDrive(place)) continue;
      throw EngineError("The installation logs at " + base + " name a place outside the machine (" +
                        e.action + " " + place +
                        "): an uninstall changes only the machine's own drives, and nothing of "
                        "what these logs say is done.");
    }
  }
}

bool RunProcessor(TNativeThread& t, bool uninstall) {
  EngineServices& services = t.services();
  InstallLogs* logs = services.logs;
  // A rollback undoes this run's changes where they were recorded, which is where the logs were
  // when the run began (ALLUSERS or the cache may have moved them since); a run that recorded
  // nothing has nothing to undo, whatever journal lies at its logs (another setup's, running).
  // Only the rollback of a run that was cut off reads the journal it is given.
  if (!logs) throw EngineError("No installation logs are known to undo.");
  std::string base = t.logBase();
  if (!uninstall && !t.recovering()) {
    base = logs->JournalBase();
    if (base.empty()) return true;
  }
  if (base.empty()) throw EngineError("No installation logs are known to undo.");
  // An uninstall undoes the whole log set, with what this run did flushed into it first; a
  // rollback undoes only this run's changes (or those of a run that was cut off), which are
  // still in the journal: an installation that was there before stays.
  std::string createdFolder = uninstall ? logs->Flush(base) : std::string();
  TVariableManager& vars = services.vars;
  const Bitness savedBitness = t.bitness();
  const uint64_t savedTotal = t.progressTotal();
  const std::string savedProgress = vars.GetValue("NATIVE_PROGRESS");
  struct Restore {
    TNativeThread& t;
    TVariableManager& vars;
    InstallLogs& logs;
    Bitness bitness;
    uint64_t total;
    const std::string& progress;
    const std::string& createdFolder;
    const std::string& base;
    ~Restore() {
      logs.CloseUndone();
      vars.SetValue("NATIVE_PROGRESS", progress);
      t.SetBitness(bitness);
      t.SetProgressTotal(total);
      // Logs this run made only to read them are not left behind.
      if (!createdFolder.empty()) {
        try {
          logs.Delete(base);
          t.services().platform.Files().RemoveDirectory(createdFolder);
        } catch (const std::exception&) {
        }
      }
    }
  } restore{t, vars, *logs, savedBitness, savedTotal, savedProgress, createdFolder, base};

  const std::vector<UndoElement> elements = uninstall ? logs->Read(base) : logs->ReadJournal(base);
  RequireMachinePlaces(t, elements, base);
  // The folders the run made that are links now: nothing is deleted through them.
  std::vector<std::string> linked;
  for (const UndoElement& e : elements) {
    if (e.action != "Delete Folder") continue;
    for (const std::string& folder : e.data) {
      uint32_t attributes = 0;
      if (services.platform.Files().GetAttributes(folder, attributes) == kErrorSuccess &&
          (attributes & kAttrReparsePoint)) {
        linked.push_back(folder);
      }
    }
  }
  t.SetLinkedFolders(std::move(linked));
  uint64_t total = 0;
  for (const UndoElement& e : elements)
    total += e.weight;
  vars.SetValue("NATIVE_PROGRESS", "0");
  t.SetProgressTotal(total);
  // What is not undone stays in the logs, for another try: the elements an abort never came
  // to, and those whose undo failed and was ignored (or what is left of them). What was undone
  // goes from them, so that it is never undone twice (a shared count taken down again, a
  // value put back over a newer one).
  std::vector<bool> left(elements.size(), false);
  std::vector<std::optional<std::vector<UndoElement>>> rest(elements.size());
  size_t failed = 0;
  bool completed = true;
  // What an uninstall undid is written as it goes: cut off, it is taken out of the logs by the
  // next reader, and a run that finishes the uninstall does not undo it twice.
  if (uninstall) logs->BeginUndone(base, elements.size());
  for (size_t n = elements.size(); n-- > 0;) {
    const UndoElement& e = elements[n];
    t.Trace("        <" + e.action + ">");
    // An ia64 element is undone as a 32-bit one, as it always has been.
    t.SetBitness(e.bitness == Bitness::X64 ? Bitness::X64 : Bitness::Win32);
    t.Trace("        < " + ToCommaText(e.data) + " >");
    const size_t failures = t.ignoredFailures();
    t.TakeRemainder();
    const bool undone = UndoElementNow(t, e, uninstall);
    rest[n] = t.TakeRemainder();
    if (!undone) {
      std::fill(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n) + 1, true);
      completed = false;
      break;
    }
    if (t.ignoredFailures() != failures) {
      left[n] = true;
      ++failed;
    } else if (uninstall) {
      logs->MarkUndone(n);
    }
    t.CutPoint("undone");
    t.Trace("        </" + e.action + ">");
  }
  std::vector<UndoElement> kept;
  if (std::find(left.begin(), left.end(), true) != left.end()) {
    for (size_t n = 0; n < elements.size(); ++n) {
      const UndoElement& e = elements[n];
      // A folder that stays because something left in it could not go is emptied by the next
      // try: its element stays with the others.
      if (!left[n] && e.action == "Delete Folder" &&
          std::any_of(e.data.begin(), e.data.end(), [&](const std::string& folder) {
            return services.platform.Files().DirectoryExists(folder);
          })) {
        left[n] = true;
      }
      if (!left[n]) continue;
      if (rest[n]) {
        kept.insert(kept.end(), rest[n]->begin(), rest[n]->end());
      } else {
        kept.push_back(e);
      }
    }
  }
  if (uninstall) {
    // All undone: the progress stays until the logs and the cache are gone with the product.
    logs->CloseUndone();
    if (!kept.empty()) {
      logs->Rewrite(base, kept);
      logs->EndUndone(base);
      createdFolder.clear();  // the logs hold what is left: they stay
    }
    if (completed && failed > 0) {
      t.SetIncomplete(std::to_string(failed) + (failed == 1 ? " change" : " changes") +
                      " could not be undone; the installation logs keep what is left for another "
                      "uninstall (" +
                      base + ").");
    }
    return completed;
  }
  if (kept.empty()) {
    logs->DiscardJournal(base);
    // A folder made for this run's logs alone goes with them.
    if (!logs->Ensure(base, false))
      services.platform.Files().RemoveDirectory(winpath::Parent(base));
  } else {
    logs->KeepJournal(base, kept);
    logs->Flush(base);
  }
  return completed;
}

}  // namespace

bool UndoElementNow(TNativeThread& t, const UndoElement& e, bool uninstall) {
  const RedirectionScope redirection = t.Redirection();
  const std::string& a = e.action;
  if (a == "Delete Registry") return DeleteRegistry(t, e, uninstall);
  if (a == "Restore Registry") return RestoreRegistry(t, e, uninstall);
  if (a == "Remove Registry Item") return RemoveRegistryItem(t, e, uninstall);
  if (a == "Delete File") {
    if (DeleteInstalledFile(t, Item(e, 0)) == StepResult::Aborted) return false;
    return Step(t, Item(e, 0), e.weight, uninstall);
  }
  if (a == "Unshare File") return UnshareFile(t, e, uninstall, false);
  if (a == "Unshare Self Registering File") return UnshareFile(t, e, uninstall, true);
  if (a == "Unregister File") {
    if (!Step(t, "unregsvr32 " + Item(e, 0), e.weight, uninstall)) return false;
    return Unregister(t, Item(e, 0)) != StepResult::Aborted;
  }
  if (a == "Remove Assembly") return RemoveAssembly(t, e, uninstall);
  if (a == "Delete Service") {
    ServiceManager& manager = t.services().platform.Services();
    const std::string name = Item(e, 0);
    // A running service would stay, marked for deletion, with its program deleted from under
    // it: it is stopped first.
    if (!StopServiceForRemoval(t, name)) return false;
    const StepResult r = t.Attempt(
        [&]() -> WinError {
          const WinError err = manager.Delete(name);
          // Gone, or going once it stops: either way it is no longer installed.
          return err == kErrorServiceDoesNotExist || err == kErrorServiceMarkedForDelete
                     ? kErrorSuccess
                     : err;
        },
        name);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done) t.Trace("        < " + name + " >");
    return Step(t, name, e.weight, uninstall);
  }
  if (a == "Restore Service") {
    ServiceManager& manager = t.services().platform.Services();
    const ServiceConfig config = ServiceConfigFromItems(e.data);
    const StepResult r = t.Attempt(
        [&]() -> WinError {
          const WinError err = manager.ChangeConfig(config);
          return err == kErrorServiceDoesNotExist ? kErrorSuccess
                                                  : err;  // gone: nothing to put back
        },
        config.name);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done) t.Trace("        < " + config.name + " >");
    return Step(t, config.name, e.weight, uninstall);
  }
  if (a == "Delete ODBC Driver") return DeleteOdbcDriver(t, e, uninstall);
  if (a == "Remove ODBC DSN") return RemoveOdbcDsn(t, e, uninstall);
  if (a == "Delete Environment") return DeleteEnvironment(t, e, uninstall);
  if (a == "Remove INI Entry") return RemoveIniEntry(t, e, uninstall);
  if (a == "Delete Folder") return DeleteFolder(t, e, uninstall);
  // A step of a kind this engine does not know (written by a newer one) cannot be undone by
  // trying again: it is passed over, never in silence, and never holds the product back.
  const std::string text = "The installation logs hold a step this setup cannot undo: \"" + a +
                           "\" (" + ToCommaText(e.data) + "); it is passed over.";
  t.Trace("        < " + text + " >");
  if (t.services().diagnostic) t.services().diagnostic(text);
  return true;
}

void RegisterLogProcessor(ChangeOperations& operations) {
  operations.Register(std::string(kUninstall),
                      [](TNativeThread& t) { return RunProcessor(t, true); });
  operations.Register(std::string(kRollback),
                      [](TNativeThread& t) { return RunProcessor(t, false); });
}

}  // namespace tovrin::native
