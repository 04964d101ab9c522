#include "startup/Startup.h"

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/Lifecycle.h"
#include "media/SzwArchive.h"
#include "script/CompiledScript.h"
#include "script/EngineError.h"
#include "script/Sha256.h"
#include "script/StubSize.h"
#include "script/TraceLog.h"
#include "script/VariableManager.h"
#include "startup/CommandLine.h"

namespace tovrin {
namespace {

constexpr const char* kStartupTitle = "Tovrin Wizard";

// Leaves the start-up sequence at once with an exit code (no clean-up, no closing trace lines).
struct EndProcess {
  uint32_t code;
};

class Startup {
 public:
  Startup(Platform& platform, Ui& ui, const std::vector<std::string>& arguments,
          const StartupHooks& hooks)
      : platform_(platform),
        files_(platform.Files()),
        ui_(ui),
        arguments_(arguments),
        hooks_(hooks),
        trace_(platform.Files()) {}

  uint32_t Run();

 private:
  void CompatibilityEntries();
  void LoadArchiveLibrary();
  void ClaimSupportFolder();
  void RemoveStaleSupportFolders();
  void RunGuarded();
  void ExtractSupportArchive();
  void CopyInstallerFiles();
  void PreloadDialogs(const CompiledScript& script);
  bool SingleInstanceCheck(ScriptRun& run);
  void ReleaseSingleInstance();
  bool MediaDisappeared();
  void RemoveSupportFolder();
  // The box of a start-up failure (text), and a line on standard error that also names the
  // cause.
  void Message(const std::string& text, const std::string& cause = {});
  void Trace(std::string_view line) { trace_.WriteLine(line); }
  bool StartWindows() const { return !commandLine_.silent && !commandLine_.update; }

  Platform& platform_;
  FileSystem& files_;
  Ui& ui_;
  const std::vector<std::string>& arguments_;
  const StartupHooks& hooks_;
  TraceLog trace_;
  TVariableManager vars_;
  CommandLine commandLine_;
  std::unique_ptr<ArchiveLibrary> archive_;
  std::unique_ptr<dialogs::DialogRuntime> dialogs_;

  std::string exePath_;
  std::string exeFolder_;  // with a trailing backslash
  std::string baseName_;
  std::string tempFolder_;
  std::string supportFolder_;
  std::unique_ptr<MachineLock> supportLock_;  // held while the support folder is this run's
  std::string dataFolder_;
  std::string packagePath_;
  std::string singleInstanceMarker_;
  std::unique_ptr<FileHandle> singleInstanceLock_;
  bool singleInstanceStop_ = false;
  bool windowsShown_ = false;
  uint32_t exitCode_ = 0;
};

void Startup::Message(const std::string& text, const std::string& cause) {
  // Whoever started the setup learns why it did not run, also when no box can be shown.
  ui_.Diagnostic("tovrin-engine: " + text + (cause.empty() ? "" : ": " + cause));
  if (!vars_.Silent()) ui_.MessageBox(text, kStartupTitle, MessageIcon::Error, MessageButtons::Ok);
}

void Startup::CompatibilityEntries() {
  // Both entries only keep Windows from treating the setup as a program to watch; a failure
  // to write them changes nothing of the setup.
  const WindowsVersion& v = platform_.System().Version();
  Registry& reg = platform_.Reg();
  if (v.major > 6 || (v.major == 6 && v.minor != 0)) {
    reg.WriteValue(RegRoot::ClassesRoot,
                   "Applications\\" + std::string(winpath::FileName(exePath_)), "IsHostApp",
                   RegValue::String(""));
  } else if (v.major == 6 && v.minor == 0) {
    reg.WriteValue(RegRoot::CurrentUser,
                   "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
                   "Compatibility Assistant\\Persisted",
                   exePath_, RegValue::Dword(32));
  }
}

void Startup::LoadArchiveLibrary() {
  const std::string path = exeFolder_ + kArchiveLibraryName;
  WinError err = kErrorSuccess;
  archive_ = ArchiveLibrary::Load(platform_.CurrentProcess(), path, err);
  if (!archive_) {
    // Windows refuses to start a program whose library is missing, before it runs at all.
    ui_.Diagnostic("tovrin-engine: " + path +
                   (err == kErrorModuleNotFound ? " is missing"
                                                : " cannot be loaded: " + WinErrorMessage(err)));
    ui_.MessageBox(err == kErrorModuleNotFound
                       ? std::string("The code execution cannot proceed because ") +
                             kArchiveLibraryName + " was not found."
                       : std::string("The code execution cannot proceed because ") +
                             kArchiveLibraryName + " cannot be loaded: " + WinErrorMessage(err),
                   std::string(winpath::FileName(exePath_)) + " - System Error", MessageIcon::Error,
                   MessageButtons::Ok);
    throw EndProcess{kExitLibraryMissing};
  }
  // The library's own tail carries the engine's translated messages: they go through
  // "lang.loc", which never stays behind.
  const std::string langLoc = tempFolder_ + "lang.loc";
  try {
    std::string translations;
    if (ReadAppendedData(files_, path, translations) == kErrorSuccess) {
      files_.WriteFile(langLoc, translations, FileSystem::Durability::Scratch);
    }
  } catch (const EngineError&) {
    // A library without a readable stub has no translations to offer.
  }
  files_.DeleteFile(langLoc);
}

bool IsSupportFolderName(std::string_view name) {
  if (name.size() < 4 || !AsciiEqualsIgnoreCase(name.substr(0, 3), "kaz")) return false;
  return name.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

void Startup::ClaimSupportFolder() {
  Process& process = platform_.CurrentProcess();
  // Claimed by its lock, then made: a folder whose lock another setup holds is passed over, and
  // one whose lock nobody holds was left by a setup that was cut off, and is this run's now.
  for (int n = 1; n <= 10000; ++n) {
    const std::string folder = tempFolder_ + "kaz" + std::to_string(n);
    std::unique_ptr<MachineLock> lock;
    const WinError locked = process.TryMachineLock(SupportFolderLockName(folder), lock);
    if (locked == kErrorAlreadyExists) continue;
    if (locked != kErrorSuccess) {
      throw EngineError("Cannot lock the support folder " + folder + ": " +
                        WinErrorMessage(locked));
    }
    if (files_.Exists(folder)) files_.RemoveTree(folder);
    const WinError err = files_.CreateDirectory(folder);
    if (err == kErrorSuccess) {
      supportFolder_ = folder + "\\";
      supportLock_ = std::move(lock);
      RemoveStaleSupportFolders();
      return;
    }
    // What is left of it cannot be removed (a file of that name held open, say): the next.
    if (err != kErrorAlreadyExists && err != kErrorAccessDenied) {
      throw EngineError("Cannot make the support folder " + folder + ": " + WinErrorMessage(err));
    }
  }
  throw EngineError("Cannot make a support folder in " + tempFolder_ +
                    ": every name from kaz1 to kaz10000 is taken.");
}

void Startup::RemoveStaleSupportFolders() {
  // The support folders of setups that were killed: nobody holds their locks any more.
  std::vector<FileInfo> found;
  if (files_.FindFiles(tempFolder_ + "kaz*", found) != kErrorSuccess) return;
  Process& process = platform_.CurrentProcess();
  for (const FileInfo& entry : found) {
    if (!entry.IsDirectory() || !IsSupportFolderName(entry.name)) continue;
    const std::string folder = tempFolder_ + entry.name;
    if (AsciiEqualsIgnoreCase(folder + "\\", supportFolder_)) continue;
    std::unique_ptr<MachineLock> lock;
    if (process.TryMachineLock(SupportFolderLockName(folder), lock) != kErrorSuccess) continue;
    files_.RemoveTree(folder);
  }
}

void Startup::ExtractSupportArchive() {
  Trace("    <ExtractArchive>");
  const std::string archive = exeFolder_ + baseName_ + ".res";
  if (!files_.FileExists(archive)) {
    Message("Setup resource not found", archive + " is missing");
    throw EndProcess{kExitNoSupportArchive};
  }
  std::string error;
  if (!SzwExtractArchive(*archive_, files_, archive, "", supportFolder_, {}, nullptr, error, true,
                         true)) {
    Message("Setup resource decompression failure",
            archive + " cannot be unpacked" + (error.empty() ? "" : ": " + error));
    throw EndProcess{kExitSupportArchiveDamaged};
  }
  Trace("    </ExtractArchive>");
  // The support files may carry a logo of their own for the "preparing" window.
  if (windowsShown_ && files_.FileExists(supportFolder_ + "tovrin.png")) {
    ui_.SetStartupLogo(supportFolder_ + "tovrin.png");
  }
}

void Startup::CopyInstallerFiles() {
  Trace("    <ResourcePath>");
  for (const char* extension : {".msi", ".msp"}) {
    const std::string source = exeFolder_ + baseName_ + extension;
    const std::string target = supportFolder_ + baseName_ + extension;
    // Either file may be absent; a failed copy does not stop the setup.
    if (files_.CopyFile(source, target, false) == kErrorSuccess) {
      files_.SetAttributes(target, kAttrNormal);
    }
  }
  Trace("    </ResourcePath>");
}

void Startup::PreloadDialogs(const CompiledScript& script) {
  Trace("    <Dialogs>");
  std::vector<size_t> dialogs;
  for (size_t i = 0; i < script.StatementCount(); ++i) {
    if (script.statementNames[i] == "Display Dialog" && !script.IsDisabled(i)) {
      dialogs.push_back(i);
    }
  }
  int position = 1;
  if (StartWindows()) ui_.SetStartupProgress(static_cast<int>(dialogs.size()), position);
  if (hooks_.dialogHost) {
    dialogs_ = std::make_unique<dialogs::DialogRuntime>(platform_, vars_, ui_, *hooks_.dialogHost);
    hooks_.dialogHost->Attach(dialogs_.get());
    dialogs_->InitDesigns(supportFolder_);
  }
  for (size_t i : dialogs) {
    if (dialogs_) {
      dialogs_->LoadDesign(std::to_string(i), supportFolder_ + script.Parameter(i, 1) + ".dfm");
    }
    if (StartWindows()) ui_.SetStartupProgress(static_cast<int>(dialogs.size()), ++position);
  }
  Trace("    </Dialogs>");
}

bool Startup::SingleInstanceCheck(ScriptRun& run) {
  const CompiledScript& script = run.script();
  if (!AsciiEqualsIgnoreCase(script.GetCompileTimeVariable("SINGLEINSTANCE"), "TRUE")) {
    return true;
  }
  // The marker is held open while the setup runs: one left behind by a setup that crashed is
  // not held by anybody and does not stop the next.
  singleInstanceMarker_ = tempFolder_ + script.revisionCode + ".kaz";
  const WinError err =
      files_.OpenFile(singleInstanceMarker_, FileAccess::ReadWrite, FileShare::Read,
                      FileDisposition::OpenAlways, singleInstanceLock_);
  if (err == kErrorSharingViolation) {
    singleInstanceStop_ = true;
    singleInstanceMarker_.clear();
    return false;
  }
  return true;
}

void Startup::ReleaseSingleInstance() {
  if (singleInstanceMarker_.empty()) return;
  singleInstanceLock_.reset();
  files_.DeleteFile(singleInstanceMarker_);
  singleInstanceMarker_.clear();
}

bool Startup::MediaDisappeared() {
  const DriveType type = files_.GetDriveType(exeFolder_);
  if (type == DriveType::Fixed || type == DriveType::RamDisk) return false;
  const std::string root = std::string(1, winpath::DriveLetter(exeFolder_)) + ":\\";
  return winpath::DriveLetter(exeFolder_) != 0 && !files_.DirectoryExists(root);
}

void Startup::RemoveSupportFolder() {
  if (supportFolder_.empty() || !files_.DirectoryExists(supportFolder_)) return;
  // Three passes, as files still closing after the run can refuse the first.
  for (int pass = 0; pass < 3 && files_.DirectoryExists(supportFolder_); ++pass) {
    files_.RemoveTree(supportFolder_);
  }
}

void Startup::RunGuarded() {
  Trace("    <StubSize>");
  // The script's copy goes into the support folder, which goes with it if the run is cut off.
  std::optional<CompiledScript> script = LoadCompiledScript(
      files_, platform_.Codec(), exePath_, supportFolder_, platform_.CurrentProcess().ProcessId(),
      [this](std::string_view line) { Trace(line); });
  if (!script) {
    Message("For internal use only", exePath_ + " carries no setup script");
    throw EndProcess{kExitNoScript};
  }
  ExtractSupportArchive();
  CopyInstallerFiles();
  dataFolder_ = exeFolder_ + "data\\";
  PreloadDialogs(*script);
  if (windowsShown_) {
    ui_.CloseStartupWindows();
    windowsShown_ = false;
  }
  Trace("  </SetupSplash>");

  Trace("  <RunScript>");
  ScriptServices services(platform_, ui_);
  services.facts.exePath = exePath_;
  services.facts.tempFolder = tempFolder_;
  services.facts.supportFolder = supportFolder_;
  services.facts.dataFolder = dataFolder_;
  services.facts.installerPackage = packagePath_;
  services.facts.packagePath = commandLine_.packagePath;
  services.facts.groupPolicyPath = commandLine_.groupPolicyPath;
  services.facts.commandLineText = commandLine_.text;
  services.trace = &trace_;
  services.startChecks = [this](ScriptRun& run) { return SingleInstanceCheck(run); };
  services.exitSteps = [this](ScriptRun&) { ReleaseSingleInstance(); };
  if (hooks_.completeServices) hooks_.completeServices(services);
  const CommandTable commands = BuiltCommands();
  services.dialogs = dialogs_.get();
  ScriptRun run(*script, vars_, services, commands);
  if (dialogs_) dialogs_->SetComponents(&run.components);
  exitCode_ = run.Run();
  if (dialogs_) {
    dialogs_->FreeDesigns();
    dialogs_->SetComponents(nullptr);
  }
  // A script that may not run ends the process at once, leaving everything as it is.
  if (run.validationFailed()) throw EndProcess{exitCode_};
  lifecycle::RemoveCachedMedia(run);

  if (MediaDisappeared()) {
    // The setup's media is gone: finish here, with the cached copy of the setup in place.
    lifecycle::WriteMaintenanceData(run);
    Trace("  </RunScript>");
    Trace("  <Free>");
    script.reset();
    Trace("  </Free>");
    Trace("  <CachedSupportDir>");
    RemoveSupportFolder();
    Trace("  </CachedSupportDir>");
    Trace("  <RemovableMediaPrematureEject>");
    Trace("  </RemovableMediaPrematureEject>");
    Trace("</Tovrin>");
    throw EndProcess{exitCode_};
  }
  lifecycle::WriteMaintenanceData(run);
  Trace("  </RunScript>");
  Trace("  <Free>");
  script.reset();
  Trace("  </Free>");
}

uint32_t Startup::Run() {
  try {
    exePath_ = platform_.CurrentProcess().ExecutablePath();
    exeFolder_ = winpath::AddTrailingBackslash(winpath::Parent(exePath_));
    std::string_view name = winpath::FileName(exePath_);
    baseName_ = std::string(name.substr(0, name.rfind('.')));
    CompatibilityEntries();
    tempFolder_ =
        winpath::AddTrailingBackslash(platform_.System().KnownFolderPath(KnownFolder::Temp));
    files_.CreateDirectories(tempFolder_);
    LoadArchiveLibrary();

    commandLine_ = ParseCommandLine(BuildRawCommandLine(exePath_, arguments_));
    vars_.SetSilent(commandLine_.silent);
    vars_.SetCommandLineAssignments(commandLine_.assignments);
    trace_.SetPath(commandLine_.traceLogPath);

    Trace("<Tovrin>");
    Trace("    <SupportDir>");
    ClaimSupportFolder();
    packagePath_ = supportFolder_ + baseName_ + ".msi";
    Trace("    </SupportDir>");
    Trace("  <SetupSplash>");
    if (StartWindows()) {
      const std::string splash = exeFolder_ + "setup.bmp";
      ui_.ShowStartupWindows(files_.FileExists(splash) ? splash : std::string());
      windowsShown_ = true;
    }
    try {
      RunGuarded();
    } catch (const EndProcess&) {
      throw;
    } catch (const std::exception& e) {
      if (windowsShown_) ui_.CloseStartupWindows();
      windowsShown_ = false;
      Message(std::string("Runtime error in install: ") + e.what());
      exitCode_ = kExitRuntimeError;
    }
    Trace("  <CachedSupportDir>");
    RemoveSupportFolder();
    Trace("  </CachedSupportDir>");
    Trace("</Tovrin>");
    return singleInstanceStop_ ? 0 : exitCode_;
  } catch (const EndProcess& end) {
    if (windowsShown_) ui_.CloseStartupWindows();
    return end.code;
  } catch (const std::exception& e) {
    // A failure outside the guarded steps: the trace file or the temporary folder failed.
    Message(std::string("Runtime error in install: ") + e.what());
    return kExitRuntimeError;
  }
}

}  // namespace

std::string SupportFolderLockName(const std::string& folder) {
  return "Global\\Tovrin Support " + Sha256Hex(AsciiUpper(folder)).substr(0, 32);
}

uint32_t StartEngine(Platform& platform, Ui& ui, const std::vector<std::string>& arguments,
                     const StartupHooks& hooks) {
  Startup startup(platform, ui, arguments, hooks);
  return startup.Run();
}

}  // namespace tovrin
