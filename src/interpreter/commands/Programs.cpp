// The commands that start programs of the machine and wait for them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "dialogs/ProgressBridge.h"
#include "formats/Text.h"
#include "formats/TypeLib.h"
#include "formats/WinPath.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "script/EngineError.h"
#include "script/PredefinedVariables.h"
#include "script/StubSize.h"
#include "script/VariableManager.h"
#include "script/Worker.h"

namespace tovrin {
namespace {

// The exit code a program start reports when the user cancelled while it ran.
constexpr int32_t kCancelledCode = -314;

// Starts a program on a worker and waits for it (when start.wait) as the wizard waits for any
// worker: the dialog stays alive and a cancel ends the wait, not the program, which runs on.
// The exit code as a signed number, -1 when the program could not be started, kCancelledCode
// after a cancel. ended: the cancel ended the run.
int32_t RunOnWorker(ScriptRun& run, const ProgramStart& start, std::string_view cancelSource,
                    int32_t failedCode, bool& ended) {
  ended = false;
  TVariableManager& vars = run.vars();
  Platform& platform = run.platform();
  // The script's own progress stays on the dialog while the program runs.
  dialogs::PublishThreadProgress(vars, platform.Time().TickCount64(), vars.GetValue("PROGRESSTEXT"),
                                 0, 100, ToInt64(vars.GetValue("PROGRESS")).value_or(0));
  auto code = std::make_shared<std::atomic<int32_t>>(failedCode);
  const bool redirected = run.sixtyFourBitMode == Bitness::Win32;
  const std::shared_ptr<WorkerState> worker =
      StartWorker(run.loop(), [&platform, start, code, redirected](WorkerState& state) {
        // Redirection is the thread's own: the 64-bit modes reach the real System32.
        FileSystem& files = platform.Files();
        const bool before = files.SetThreadRedirection(redirected);
        std::unique_ptr<RunningProgram> program;
        if (platform.CurrentProcess().Start(start, program) == kErrorSuccess) {
          bool stopped = false;
          if (start.wait) {
            while (!program->Wait(std::chrono::milliseconds(100))) {
              if (state.StopRequested()) {
                stopped = true;
                break;
              }
            }
          }
          code->store(stopped ? kCancelledCode : static_cast<int32_t>(program->ExitCode()));
        }
        files.SetThreadRedirection(before);
      });
  WaitForWorker(run.loop(), vars, worker, WaitOptions{});
  if (IsCancelRequested(vars)) {
    code->store(kCancelledCode);
    ended = run.HandleCancellation(cancelSource);
  }
  return code->load();
}

// "Run Program": the program in its own folder, waited for or not; its exit code (259 for one
// that still runs).
void RunProgram(Statement& st) {
  ProgramStart start;
  start.program = st.Path(1);
  start.parameters = st.Path(3);
  start.folder = winpath::Parent(start.program);
  start.wait = st.Flag(4);
  bool ended = false;
  const int32_t code = RunOnWorker(st.run(), start, "Cancel at Run-Program Time", -1, ended);
  if (!ended) st.SetResult(5, std::to_string(code));
}

// "Run Program As": the program in a working folder, under another account, unelevated
// ("$KUVO_UAC$"), or with an environment of its own; -11 when it cannot be started.
void RunProgramAs(Statement& st) {
  ScriptRun& run = st.run();
  const std::string showText(TrimBlanks(st.Raw(4)));
  if (!ToInt32(showText)) throw EngineError("The show code \"" + showText + "\" is not a number.");
  ProgramStart start;
  start.program = st.Path(1);
  start.folder = st.Path(2);
  // Without a folder of its own it starts where the engine is: the program's own folder.
  if (start.folder.empty()) start.folder = winpath::Parent(start.program);
  start.parameters = st.Path(3);
  const std::string user = st.Path(5);
  if (user == "$KUVO_UAC$") {
    // Only an elevated setup has an elevation to drop.
    start.unelevated = run.platform().System().IsElevated();
  } else {
    start.user = user;
    start.password = st.Path(6);
    start.domain = st.Path(7);
  }
  start.wait = st.Flag(9);
  const std::string environment = st.Path(10);
  if (!environment.empty()) {
    // One line a variable; an empty line would end the block early, so there is none.
    std::vector<std::string> block;
    for (std::string_view line : SplitView(environment, '\n')) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) block.emplace_back(line);
    }
    start.environment = std::move(block);
  }
  bool ended = false;
  const int32_t code = RunOnWorker(run, start, "Cancel at Run-As Time", -11, ended);
  if (!ended) st.SetResult(8, std::to_string(code));
}

// Makes a plug-in call on a worker and waits for it as for any worker: each report is
// published on the dialog, and answered "stop" once the user cancelled. A call that stops
// reporting after a cancel is ended with its process, and gave nothing (FailedLate).
PluginResult RunCallOnWorker(ScriptRun& run, const std::shared_ptr<PluginCall>& call) {
  TVariableManager& vars = run.vars();
  Platform& platform = run.platform();
  TextCodec& codec = platform.Codec();
  auto result = std::make_shared<PluginResult>();
  const std::shared_ptr<WorkerState> worker =
      StartWorker(run.loop(), [call, result, &vars, &platform, &codec](WorkerState& state) {
        *result = call->Run([&](int32_t percent, const std::string& text) {
          dialogs::PublishThreadProgress(vars, platform.Time().TickCount64(), codec.ToUtf8(text), 1,
                                         100, percent);
          return !state.StopRequested();
        });
      });
  worker->SetAbandonHandler([call] { call->Kill(); });
  // Given up, the worker may still be writing its result: it is not read then.
  if (!WaitForWorker(run.loop(), vars, worker, WaitOptions{})) {
    return {PluginOutcome::FailedLate, {}};
  }
  return *result;
}

// ---------------------------------------------------------------------------------------------
// Light mode setups

// Makes the light mode setup at path runnable: the engine's own image (without its script) in
// front of the file's script, the original kept as path + ".nox". Nothing is left half done:
// a build that fails takes its partial file away.
bool BuildLightModeSetup(ScriptRun& run, const std::string& path) {
  FileSystem& files = run.platform().Files();
  std::string engine, script;
  if (files.ReadFile(run.platform().CurrentProcess().ExecutablePath(), engine) != kErrorSuccess ||
      files.ReadFile(path, script) != kErrorSuccess) {
    return false;
  }
  uint64_t stub = 0;
  try {
    stub = ComputeStubSize(engine);
  } catch (const std::exception&) {
    return false;
  }
  engine.resize(static_cast<size_t>(std::min<uint64_t>(stub, engine.size())));
  const std::string partial = path + ".to";
  if (files.WriteFile(partial, engine + script) != kErrorSuccess ||
      files.MoveFile(path, path + ".nox", kMoveReplaceExisting) != kErrorSuccess) {
    files.DeleteFile(partial);
    return false;
  }
  if (files.MoveFile(partial, path, 0) != kErrorSuccess) {
    files.DeleteFile(partial);
    files.MoveFile(path + ".nox", path, 0);
    return false;
  }
  return true;
}

// "Run Light Mode Setup": the setup built, run with the archive library beside it, and put back
// as it was; -1 when it could not be built.
void RunLightModeSetup(Statement& st) {
  ScriptRun& run = st.run();
  FileSystem& files = run.platform().Files();
  const std::string setup = st.Path(1);
  if (!BuildLightModeSetup(run, setup)) {
    st.SetResult(2, "-1");
    return;
  }
  // The setup needs the archive library beside it. One that is there already is set aside and
  // put back; in the engine's own folder the library is the engine's and stays as it is.
  const std::string folder = winpath::AddTrailingBackslash(winpath::Parent(setup));
  const std::string engineFolder = winpath::AddTrailingBackslash(
      winpath::Parent(run.platform().CurrentProcess().ExecutablePath()));
  const bool own = EqualsIgnoreCase(folder, engineFolder);
  const std::string library = folder + "kaz.lib";
  const std::string aside = library + ".nox";
  bool setAside = false;
  if (!own) {
    setAside = files.FileExists(library) &&
               files.MoveFile(library, aside, kMoveReplaceExisting) == kErrorSuccess;
    files.CopyFile(engineFolder + "kaz.lib", library, false);
  }
  ProgramStart start;
  start.program = setup;
  start.parameters = st.Path(3);
  start.folder = winpath::Parent(setup);
  start.wait = st.Flag(4);
  bool ended = false;
  const int32_t code = RunOnWorker(run, start, "Cancel at Light-Mode Time", -1, ended);
  if (ended) return;
  // A setup still running (not waited for, or the wait given up on a cancel) keeps its files,
  // as Windows keeps files in use.
  if (code == static_cast<int32_t>(kStillActive) || code == kCancelledCode) {
    st.SetResult(2, std::to_string(code));
    return;
  }
  if (!own) {
    files.DeleteFile(library);
    if (setAside) files.MoveFile(aside, library, 0);
  }
  files.DeleteFile(setup);
  files.MoveFile(setup + ".nox", setup, 0);
  st.SetResult(2, std::to_string(code));
}

// ---------------------------------------------------------------------------------------------
// Libraries

// Registers a type library as Windows does: under HKEY_CLASSES_ROOT\TypeLib\{guid}\major.minor
// its name, flags, help folder and, per locale and system, the file.
bool RegisterTypeLib(ScriptRun& run, const std::string& path, bool registering) {
  Platform& platform = run.platform();
  std::string bytes;
  if (platform.Files().ReadFile(path, bytes) != kErrorSuccess) return false;
  const std::optional<TypeLibAttributes> lib = ReadTypeLib(bytes);
  if (!lib) return false;
  Registry& reg = platform.Reg();
  const RegView view = !reg.HasTwoViews()                       ? RegView::Default
                       : run.sixtyFourBitMode == Bitness::Win32 ? RegView::View32
                                                                : RegView::View64;
  char version[16], lcid[16];
  std::snprintf(version, sizeof version, "%x.%x", lib->major, lib->minor);
  std::snprintf(lcid, sizeof lcid, "%x", lib->lcid);
  const std::string guidKey = "TypeLib\\" + lib->guid;
  const std::string versionKey = guidKey + "\\" + version;
  const std::string system = lib->system == TypeLibSystem::Win64   ? "win64"
                             : lib->system == TypeLibSystem::Win16 ? "win16"
                             : lib->system == TypeLibSystem::Mac   ? "mac"
                                                                   : "win32";
  const std::string fileKey = versionKey + "\\" + lcid + "\\" + system;
  const RegRoot root = RegRoot::ClassesRoot;
  if (!registering) {
    if (!reg.KeyExists(root, fileKey, view)) return false;
    reg.DeleteTree(root, fileKey, view);
    // What is left of the version goes when no locale of it is registered any more.
    const auto subkeys = [&](const std::string& key) {
      std::vector<std::string> names;
      std::unique_ptr<RegKey> k;
      if (reg.OpenKey(root, key, view, k) == kErrorSuccess) k->EnumKeys(names);
      return names;
    };
    std::vector<std::string> left = subkeys(versionKey + "\\" + lcid);
    if (left.empty()) reg.DeleteTree(root, versionKey + "\\" + lcid, view);
    left = subkeys(versionKey);
    std::erase_if(left, [](const std::string& k) {
      return EqualsIgnoreCase(k, "FLAGS") || EqualsIgnoreCase(k, "HELPDIR");
    });
    if (left.empty()) reg.DeleteTree(root, versionKey, view);
    if (subkeys(guidKey).empty()) reg.DeleteTree(root, guidKey, view);
    return true;
  }
  // The help folder is the help file's, or the library's own.
  std::string helpFolder(winpath::Parent(lib->helpFile));
  if (helpFolder.empty()) helpFolder = winpath::Parent(path);
  const auto put = [&](const std::string& key, const std::string& value) {
    return reg.WriteValue(root, key, "", RegValue::String(value), view) == kErrorSuccess;
  };
  return put(versionKey, lib->helpString.empty() ? lib->name : lib->helpString) &&
         put(versionKey + "\\FLAGS", std::to_string(lib->flags)) &&
         put(versionKey + "\\HELPDIR", helpFolder) && put(fileKey, path);
}

// "Register Library": a type library on its keys, a program by its /regserver switch (not
// waited for: "TRUE" once it started), any other library by its DllRegisterServer
// (DllUnregisterServer), "TRUE" when that returned 0.
void RegisterLibrary(Statement& st) {
  ScriptRun& run = st.run();
  const std::string file = st.Path(1);
  const bool registering = st.Flag(2);
  const std::string_view extension = winpath::Extension(file);
  bool done = false;
  if (AsciiEqualsIgnoreCase(extension, ".tlb")) {
    done = run.platform().Files().FileExists(file) && RegisterTypeLib(run, file, registering);
  } else if (AsciiEqualsIgnoreCase(extension, ".exe")) {
    ProgramStart start;
    start.program = file;
    start.parameters = registering ? "/regserver" : "/unregserver";
    start.folder = winpath::Parent(file);
    std::unique_ptr<RunningProgram> program;
    done = run.platform().CurrentProcess().Start(start, program) == kErrorSuccess;
  } else {
    // Called as a plug-in is, so that a library that hangs can be given up on a cancel.
    std::shared_ptr<PluginCall> call;
    if (run.platform().CurrentProcess().StartLibraryCall(
            file, registering ? "DllRegisterServer" : "DllUnregisterServer", call) ==
        kErrorSuccess) {
      const PluginResult result = RunCallOnWorker(run, call);
      done = result.outcome == PluginOutcome::Returned && result.text == "0";
    }
  }
  st.SetResult(3, done ? "TRUE" : "FALSE");
}

// ---------------------------------------------------------------------------------------------
// Plug-ins

// Tells the user (unless silent) that the plug-in's library is not there or cannot be loaded;
// the statement is skipped.
void PluginMissing(ScriptRun& run) {
  if (run.vars().Silent()) return;
  run.ShowMessage(
      "Unable to load plug-in library. Please rebuild your project and make sure all required "
      "plug-ins are installed.\r\rAction skipped",
      MessageIcon::Error, MessageButtons::Ok);
}

}  // namespace

// A plug-in statement: the library (the last of parameter 2's names, in the support folder)
// gets every variable and gives back the ones the setup has from then on.
void RunPlugin(Statement& st) {
  ScriptRun& run = st.run();
  const CompiledScript& script = run.script();
  if (st.index() < script.mediaNames.size() && !script.mediaNames[st.index()].empty()) {
    throw EngineError("The plug-in " + st.name() + " comes with the media \"" +
                      script.mediaNames[st.index()] + "\", which this engine cannot fetch yet.");
  }
  const std::string names = st.Raw(2);
  const size_t slash = names.rfind('\\');
  const std::string library = winpath::AddTrailingBackslash(run.services().facts.supportFolder) +
                              names.substr(slash == std::string::npos ? 0 : slash + 1);
  TVariableManager& vars = run.vars();
  Platform& platform = run.platform();
  TextCodec& codec = platform.Codec();
  std::shared_ptr<PluginCall> call;
  if (platform.CurrentProcess().StartPlugin(library, codec.FromUtf8(vars.ExportVariables()),
                                            codec.FromUtf8(st.Raw(1)), call) != kErrorSuccess) {
    PluginMissing(run);
    return;
  }
  const PluginResult result = RunCallOnWorker(run, call);
  if (result.outcome == PluginOutcome::NotLoaded) {
    PluginMissing(run);
    return;
  }
  if (IsCancelRequested(vars) && run.HandleCancellation("Cancel at Plug-In Time")) return;
  switch (result.outcome) {
    case PluginOutcome::Returned:
      if (!result.text.empty()) {
        vars.ImportVariables(codec.ToUtf8(result.text));
        return;
      }
      break;
    case PluginOutcome::FailedLate:
      break;
    default:
      return;  // no result: the variables stay as they are
  }
  // Nothing came back where a result was due.
  if (IsTrueText(vars.GetValue("ABORTONERROR"))) throw EngineError("General setup failure");
}

namespace {

// ---------------------------------------------------------------------------------------------
// Restarts

// Restarts the computer and ends the run.
void RestartAndEnd(Statement& st) {
  ScriptRun& run = st.run();
  run.platform().CurrentProcess().RestartComputer(
      run.product.productName.empty() ? st.name() : run.product.productName + ": " + st.name());
  run.EndRun();
}

void RebootComputer(Statement& st) {
  RestartAndEnd(st);
}

// Starts this setup again after the restart: once ("Reboot and Resume", RunOnce) or at every
// log-on until it runs ("Reboot and Login", Run); each start of the setup removes the value.
// The value is named after the product code's first eight digits; it starts the package the
// setup came from, or the setup itself, with the command line it had.
void RebootAndStartAgain(Statement& st, std::string_view key) {
  ScriptRun& run = st.run();
  const std::string& code = run.product.productCode;
  const size_t brace = code.find('{');
  const RunFacts& facts = run.services().facts;
  if (brace != std::string::npos && code.size() >= brace + 9) {
    const std::string program = facts.packagePath.empty() ? facts.exePath : facts.packagePath;
    // Quoted: a path with blanks would otherwise start another program at the log-on.
    std::string command = "\"" + program + "\"";
    if (!TrimBlanks(facts.commandLineText).empty()) command += " " + facts.commandLineText;
    const RegRoot root =
        IsTrueText(run.vars().GetValue("ALLUSERS")) ? RegRoot::LocalMachine : RegRoot::CurrentUser;
    // A failure does not stop the restart.
    run.platform().Reg().WriteValue(root, key, code.substr(brace + 1, 8),
                                    RegValue::String(command));
  }
  RestartAndEnd(st);
}

void RebootAndResume(Statement& st) {
  RebootAndStartAgain(st, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
}

void RebootAndLogin(Statement& st) {
  RebootAndStartAgain(st, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
}

// Asks the running program whose top-level window matches to close it: ten passes, each closing
// the topmost window whose title and class contain the texts (case counts; an empty text
// matches any). A program that closes at once lets a later pass find the next match, and one
// that takes its time is asked again. Both texts empty would close whatever is on top, so
// nothing happens then.
void TerminateProgram(Statement& st) {
  const std::string title = st.Path(1);
  const std::string windowClass = st.Path(2);
  if (title.empty() && windowClass.empty()) return;
  Desktop& desktop = st.run().platform().Screen();
  for (int pass = 0; pass < 10; ++pass) {
    for (const DesktopWindow& w : desktop.TopLevelWindows()) {
      if (w.title.find(title) == std::string::npos) continue;
      if (w.className.find(windowClass) == std::string::npos) continue;
      desktop.PostClose(w.handle);
      break;
    }
  }
}

}  // namespace

void RegisterProgramCommands(CommandTable& table) {
  table.Register("Run Program", RunProgram);
  table.Register("Run Program As", RunProgramAs);
  table.Register("Run Light Mode Setup", RunLightModeSetup);
  table.Register("Register Library", RegisterLibrary);
  table.Register("Terminate Program", TerminateProgram);
  table.Register("Reboot Computer", RebootComputer);
  table.Register("Reboot and Resume", RebootAndResume);
  table.Register("Reboot and Login", RebootAndLogin);
}

}  // namespace tovrin
