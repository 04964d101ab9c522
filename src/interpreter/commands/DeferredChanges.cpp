// The commands that change the system, and "Apply Changes". Their statements do not change
// anything where they stand: in native mode each hands its change to the native engine (at
// once, or queued until "Apply Changes"); for a Windows Installer run it switches its rows of
// the installer package on and passes the values known only now as package properties.
#include <algorithm>
#include <string>
#include <vector>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/Lifecycle.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

// The statement's header and its switch: the rows of the package that belong to it are on.
std::string SwitchOn(Statement& st) {
  ScriptRun& run = st.run();
  const std::string header = run.script().GetCommandHeader(st.index(), false, false);
  run.deferredStates[st.index()] = "TRUE";
  run.installer.RegisterProperty("A" + header, "TRUE");
  return header;
}

// The run-time values of a statement for the package: "P" header "_" n, n counting from 1.
void RegisterValues(Statement& st, const std::string& header,
                    const std::vector<std::string>& values) {
  for (size_t n = 0; n < values.size(); ++n) {
    st.run().installer.RegisterProperty("P" + header + "_" + std::to_string(n + 1), values[n]);
  }
}

// A folder a change puts things in must name one place: a drive and its folders, or a network
// share. An empty TARGETDIR or a relative one would otherwise land wherever the engine's
// current folder happens to be (the root of C:).
void RequireMachineFolder(Statement& st, const std::string& folder, std::string_view what) {
  const winpath::PathKind kind = winpath::Classify(folder);
  std::string why;
  if (folder.empty()) {
    why = "it is empty";
  } else if (folder[0] == '/') {
    std::string windows = "Z:" + folder;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    why = "it is a folder of the host (" + windows + "), not of the machine";
  } else if (kind != winpath::PathKind::DriveAbsolute && kind != winpath::PathKind::Unc) {
    why = "it is not a full path";
  } else if (!st.run().platform().Files().OnMachineDrive(folder)) {
    // Nothing a setup does reaches outside the machine: not the host's folders, not a share.
    why = "it is not on a drive of the machine";
  } else {
    return;
  }
  throw EngineError(std::string(what) + " \"" + folder + "\" cannot be used: " + why +
                    ". It must name a drive of the machine and its folders, such as "
                    "C:\\Program Files\\App\\.");
}

void RequireFullPath(Statement& st, size_t k, std::string_view what) {
  RequireMachineFolder(st, st.Path(k), what);
}

// Hands the statement's change to the native engine; a false result (an abort that the rollback
// has answered) ends the run.
void RunNative(Statement& st, const std::vector<std::string>& prefix, std::string_view kind = {}) {
  ScriptRun& run = st.run();
  native::NativeEngine& engine = run.native();
  engine.SetBitness(run.sixtyFourBitMode);
  if (!engine.RunNativeCommand(kind.empty() ? std::string_view(st.name()) : kind, st.index(),
                               prefix, run.Places())) {
    run.EndAborted();
  }
}

// Makes a web media block complete on the disk, downloading what is missing.
void GrabMediaEx(const std::string& media) {
  throw EngineError("Web media (" + media + ") cannot be downloaded by this engine yet.");
}

// Web media that an installing statement needs, before its change. False: the run ends.
bool FetchWebMedia(Statement& st) {
  ScriptRun& run = st.run();
  TVariableManager& vars = run.vars();
  const CompiledScript& script = run.script();
  if (script.buildMode != 2 || st.index() >= script.mediaNames.size() ||
      script.mediaNames[st.index()].empty() || IsTrueText(vars.GetVariable("ABORTEDONERROR"))) {
    return true;
  }
  try {
    GrabMediaEx(script.mediaNames[st.index()]);
  } catch (const EngineError& e) {
    run.ShowMessage(e.what(), MessageIcon::Error, MessageButtons::Ok);
    if (IsTrueText(vars.GetVariable("ABORTONERROR"))) {
      if (run.services().abortSteps) run.services().abortSteps();
      run.EndAborted();
      return false;
    }
    vars.AssignVariable("ABORTEDONERROR", "TRUE", "Weblock Abort");
  }
  return true;
}

// The part of a parameter before its first "|", and the part after it ("" without one).
std::pair<std::string, std::string> SplitBar(const std::string& text) {
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return {text, ""};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

void WriteRegistry(Statement& st) {
  if (st.run().NativeMode()) return RunNative(st, {});
  const std::string header = SwitchOn(st);
  // Only values that depend on variables: the others are in the package already. The number
  // belongs to the parameter, so P_2 may come without P_1.
  for (size_t k : {3, 4, 5}) {
    if (st.Stored(k).find('$') != std::string::npos) {
      st.run().installer.RegisterProperty("P" + header + "_" + std::to_string(k - 2), st.Path(k));
    }
  }
}

void CreateFileType(Statement& st) {
  ScriptRun& run = st.run();
  std::vector<std::string> values;
  for (size_t k : {1, 2, 3, 4, 5})
    values.push_back(run.vars().ExpandPath(st.Expanded(k)));
  if (run.NativeMode()) return RunNative(st, values);
  RegisterValues(st, SwitchOn(st), values);
}

void AdvertisedFileType(Statement& st) {
  // Only the installer package has advertised file types: in native mode nothing changes on the
  // system, but the package switch and the texts are kept alike.
  ScriptRun& run = st.run();
  run.installer.progIdTexts.push_back(st.Stored(1));
  run.installer.progIdTexts.push_back(st.Expanded(1));
  run.installer.progIdTexts.push_back(st.Expanded(3));
  SwitchOn(st);
}

void CreateFolder(Statement& st) {
  RequireFullPath(st, 1, "The folder");
  if (st.run().NativeMode()) return RunNative(st, {});
  RegisterValues(st, SwitchOn(st), {st.Path(1)});
}

void CreateShortcut(Statement& st) {
  ScriptRun& run = st.run();
  TVariableManager& vars = run.vars();
  native::FrontEndLists& lists = run.native().lists();
  const std::string name = st.Expanded(2);
  const std::string description = st.Expanded(4);
  const auto [target, noPin] = SplitBar(st.Raw(1));
  const auto [folder, startPin] = SplitBar(st.Raw(3));
  const auto [workingFolder, elevated] = SplitBar(st.Raw(6));
  // Parameters 7 to 9 carry their values to the engine; only their options are read here.
  const std::string win7Excluded = SplitBar(st.Raw(7)).second;
  const std::string appId = SplitBar(st.Raw(8)).second;
  const std::string pinFlags = SplitBar(st.Raw(9)).second;
  const bool win7 = run.platform().System().Version().AtLeast(6, 1);
  const std::string shortcut = vars.ExpandPath(vars.Expand(folder + "\\" + name + ".lnk"));
  // The shortcut lists are read by the pinning pass and the hidden window, in both modes.
  if (IsTrueText(vars.Expand(startPin))) {
    std::lock_guard lock(lists.startPinMutex);
    lists.startPin.push_back(shortcut);
  }
  if (IsTrueText(vars.Expand(noPin))) lists.noPin.push_back(shortcut);
  if (IsTrueText(vars.Expand(elevated))) lists.elevated.push_back(shortcut);
  if (!appId.empty() && win7) {
    lists.appIds.push_back(shortcut);
    lists.appIds.push_back(vars.Expand(appId));
  }
  if (IsTrueText(vars.Expand(win7Excluded)) && win7) lists.win7Excluded.push_back(shortcut);
  if (!pinFlags.empty()) {
    lists.pins.push_back(shortcut + "|" + pinFlags + "|" + vars.ExpandPath(vars.Expand(target)));
  }
  // A shortcut is a file the product places: on the machine, where its uninstall can reach it.
  RequireMachineFolder(st, vars.ExpandPath(vars.Expand(folder)), "The shortcut folder");
  const std::vector<std::string> values = {
      vars.ExpandPath(vars.Expand(folder)), vars.ExpandPath(vars.Expand(target)),
      vars.ExpandPath(st.Expanded(5)), vars.ExpandPath(vars.Expand(workingFolder))};
  if (run.NativeMode()) {
    std::vector<std::string> prefix = {name, description};
    prefix.insert(prefix.end(), values.begin(), values.end());
    return RunNative(st, prefix);
  }
  const std::string header = SwitchOn(st);
  // The package's short and long name of the shortcut.
  const std::string shortName = std::string(TrimBlanks(name.substr(0, 6))) + "~1|" + name;
  run.installer.shortcutTexts.push_back("P" + header + "_1");
  run.installer.shortcutTexts.push_back(shortName);
  run.installer.shortcutTexts.push_back(description);
  RegisterValues(st, header, values);
}

void CopyMoveLocalFiles(Statement& st) {
  // Files are copied from anywhere (the setup's media, the host), but moved (taken away) only
  // from the machine.
  const std::string source = st.Path(1);
  const winpath::PathKind kind = winpath::Classify(source);
  const bool anywhere =
      !source.empty() && (source[0] == '/' || kind == winpath::PathKind::DriveAbsolute ||
                          kind == winpath::PathKind::Unc);
  if (!st.Flag(5) || !anywhere) RequireFullPath(st, 1, "The source folder");
  RequireFullPath(st, 3, "The target folder");
  if (st.run().NativeMode()) return RunNative(st, {});
  RegisterValues(st, SwitchOn(st), {st.Path(1), st.Path(3)});
}

void DeleteFiles(Statement& st) {
  RequireFullPath(st, 1, "The folder");
  if (st.run().NativeMode()) return RunNative(st, {});
  RegisterValues(st, SwitchOn(st), {st.Path(1)});
}

void EditIniFile(Statement& st) {
  RequireFullPath(st, 1, "The folder of the INI file");
  if (st.run().NativeMode()) return RunNative(st, {});
  RegisterValues(st, SwitchOn(st), {st.Path(1), st.Path(4), st.Path(5), st.Path(6)});
}

void SetEnvironment(Statement& st) {
  if (st.run().NativeMode()) return RunNative(st, {});
  RegisterValues(st, SwitchOn(st), {st.Path(2)});
}

void CreateOdbcDsn(Statement& st) {
  if (st.run().NativeMode()) return RunNative(st, {});
  SwitchOn(st);
}

// Install Files, Install Assembly, Install ODBC Driver: the header names the statement's files;
// the target folder is their one run-time value (unused by assemblies for the global cache).
void InstallCommand(Statement& st, size_t targetParameter, bool intoFolder = true) {
  ScriptRun& run = st.run();
  if (intoFolder) RequireFullPath(st, targetParameter, "The target folder");
  if (run.NativeMode()) {
    const std::string header = run.script().GetCommandHeader(st.index(), true, false);
    if (!FetchWebMedia(st)) return;
    return RunNative(st, {header});
  }
  const std::string header = SwitchOn(st);
  if (!FetchWebMedia(st)) return;
  RegisterValues(st, header, {st.Path(targetParameter)});
}

void InstallService(Statement& st) {
  ScriptRun& run = st.run();
  TVariableManager& vars = run.vars();
  std::string dependencies = st.Expanded(10);
  for (size_t at = dependencies.find('~'); at != std::string::npos;
       at = dependencies.find('~', at)) {
    dependencies.replace(at, 1, "$NULL$");
    at += 6;
  }
  RequireFullPath(st, 2, "The target folder");
  const std::vector<std::string> texts = {st.Expanded(4), st.Expanded(5), st.Expanded(6),
                                          st.Expanded(9), dependencies};
  if (run.NativeMode()) {
    std::vector<std::string> prefix = {run.script().GetCommandHeader(st.index(), true, false)};
    prefix.insert(prefix.end(), texts.begin(), texts.end());
    if (!FetchWebMedia(st)) return;
    return RunNative(st, prefix);
  }
  const std::string header = SwitchOn(st);
  if (!FetchWebMedia(st)) return;
  RegisterValues(st, header,
                 {st.Path(2), vars.ExpandPath(texts[0]), vars.ExpandPath(texts[1]),
                  vars.ExpandPath(texts[3]), vars.ExpandPath(texts[4]), st.Path(13), st.Path(14),
                  st.Path(15), vars.ExpandPath(texts[2])});
}

void ControlService(Statement& st) {
  ScriptRun& run = st.run();
  const std::string service = st.Expanded(1);
  if (run.NativeMode()) return RunNative(st, {service});
  RegisterValues(st, SwitchOn(st), {run.vars().ExpandPath(service), st.Path(2)});
}

// Whether the original sources of the product are at hand for a maintenance run that
// installs: the data folder holds the product-code file, or the user shows where they are.
bool SourcesAtHand(ScriptRun& run) {
  TVariableManager& vars = run.vars();
  FileSystem& files = run.platform().Files();
  const std::string code = vars.GetVariable("PRODUCTCODE");
  const auto holds = [&](const std::string& folder) {
    return files.FileExists(winpath::AddTrailingBackslash(folder) + code);
  };
  if (holds(run.product.dataFolder)) return true;
  std::string folder;
  while (!vars.Silent() &&
         run.services().ui.BrowseForFolder(
             "Please locate your original setup sources to continue operation", folder)) {
    for (const std::string& candidate : {winpath::AddTrailingBackslash(folder),
                                         winpath::AddTrailingBackslash(folder) + "data\\"}) {
      if (holds(candidate)) {
        run.product.dataFolder = candidate;
        vars.AssignVariable("DATADIR", candidate, "Apply Changes Action");
        return true;
      }
    }
  }
  return false;
}

void ApplyChanges(Statement& st) {
  ScriptRun& run = st.run();
  TVariableManager& vars = run.vars();
  if (!run.NativeMode()) {
    throw EngineError(
        "Apply Changes cannot run the Windows Installer in this engine yet: set NATIVE_ENGINE "
        "to TRUE to install with the native engine.");
  }
  const bool install = st.Flag(3);
  const bool uninstall = st.Flag(4);
  // A maintenance run that installs again (modify, repair) needs the product's files: a run
  // started from the engine cache has none beside it.
  if (install && IsTrueText(vars.GetVariable("DELAYUNTIL_APPLYCHANGES")) &&
      IsTrueText(vars.GetVariable("MAINTENANCE")) && run.script().buildMode != 2 &&
      !SourcesAtHand(run)) {
    vars.AssignVariable("LASTERROR",
                        "Original setup sources required to complete operation, sources not found",
                        "Apply Changes Action");
    st.SetResult(2, "CANCEL");
    return;
  }
  native::NativeEngine& engine = run.native();
  engine.SetBitness(run.sixtyFourBitMode);
  const native::NativeEngine::Outcome outcome =
      engine.ApplyChanges(install, uninstall, run.Places());
  if (!outcome.errorText.empty()) {
    vars.AssignVariable("LASTERROR", outcome.errorText, "Apply Changes Action");
  }
  static const char* const kResults[] = {"ERROR", "CANCEL", "COMPLETE", "REBOOT"};
  const int code = std::clamp(outcome.code, -1, 2);
  st.SetResult(2, kResults[code + 1]);
  if (code == 2) vars.AssignVariable("REBOOTCOMPUTER", "TRUE", "Apply Changes Action");
  const std::string logging = vars.GetVariable("NATIVE_LOGGING");
  if (uninstall && !logging.empty() && !AsciiEqualsIgnoreCase(logging, "FALSE")) {
    // An uninstall from logs the script named (an earlier build's, for an upgrade) is about
    // those logs alone: this build's cache and registrations are not its to touch. Undone,
    // the logs go, and an earlier build's cache and registrations with them.
    if (code == 1 || code == 2) lifecycle::RemoveEarlierBuild(run, logging);
  } else if (code == 1 || code == 2) {
    const std::string cache = lifecycle::CacheFolder(run);
    if (install || !uninstall) {
      // Installed, or finished (changes made as their statements ran, or advertised): the
      // product's cache and registrations make it maintainable. A run cut off before the
      // registration is rolled back by the next; one cut off after it keeps what it did.
      Process& process = run.platform().CurrentProcess();
      lifecycle::WriteEngineCache(run, cache);
      process.CutPoint("cached");
      engine.AfterSuccess(run.LogBasePath());  // pins, and the logs into the cache
      process.CutPoint("folded");
      lifecycle::RegisterProduct(run, cache);
      process.CutPoint("registered");
      engine.CompleteCommit();
    } else {
      // The product is gone: its registrations first, so that it is never listed without the
      // uninstall program they name; then the logs it undid and its cache (unless SAVEDATA or
      // MODIFY keep it). A run cut off on the way is finished by the next.
      Process& process = run.platform().CurrentProcess();
      lifecycle::UnregisterProduct(run, cache);
      process.CutPoint("unregistered");
      engine.UseUpLogs();
      process.CutPoint("used-up");
      lifecycle::RemoveEngineCache(run, cache);
      engine.EndUninstall();
    }
  }
  // A cancel with ABORTONERROR ends the run; the rollback has run already.
  if (IsCancelRequested(vars) && IsTrueText(vars.GetVariable("ABORTONERROR"))) run.EndAborted();
}

void ApplyPatch(Statement& st) {
  if (!st.run().NativeMode()) {
    throw EngineError("Apply Patch cannot run the Windows Installer in this engine yet.");
  }
  st.SetResult(1, "ERROR");
}

}  // namespace

void RegisterDeferredChangeCommands(CommandTable& table) {
  table.Register("Write Registry", WriteRegistry);
  table.Register("Create File Type", CreateFileType);
  table.Register("Advertised File Type", AdvertisedFileType);
  table.Register("Create Folder", CreateFolder);
  table.Register("Create Shortcut", CreateShortcut);
  table.Register("Advertised Shortcut", CreateShortcut);
  table.Register("Copy/Move Local Files", CopyMoveLocalFiles);
  table.Register("Delete Files", DeleteFiles);
  table.Register("Edit INI File", EditIniFile);
  table.Register("Set Environment", SetEnvironment);
  table.Register("Install Files", [](Statement& st) { InstallCommand(st, 3); });
  table.Register("Install Assembly", [](Statement& st) {
    // Assemblies for the global assembly cache are placed there, not in a folder.
    InstallCommand(st, 3, !st.Flag(2));
  });
  table.Register("Install ODBC Driver", [](Statement& st) { InstallCommand(st, 4); });
  table.Register("Install Service", InstallService);
  table.Register("Control Service", ControlService);
  table.Register("Create ODBC DSN", CreateOdbcDsn);
  table.Register("Apply Changes", ApplyChanges);
  table.Register("Apply Patch", ApplyPatch);
}

}  // namespace tovrin
