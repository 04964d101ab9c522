#include "native/NativeEngine.h"

#include "native/FileOperations.h"
#include "native/LogProcessor.h"
#include "native/ShellOperations.h"
#include "native/changes/ChangeKind.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/CommaText.h"
#include "script/EngineError.h"

namespace tovrin::native {
namespace {

bool IsTrue(const TVariableManager& vars, std::string_view name) {
  return IsTrueFlag(vars.GetValue(name));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Operations

void ChangeOperations::Register(std::string kind, ChangeOperation operation) {
  operations_[std::move(kind)] = std::move(operation);
}

const ChangeOperation* ChangeOperations::Find(std::string_view kind) const {
  const auto it = operations_.find(kind);
  return it == operations_.end() ? nullptr : &it->second;
}

void EngineReports::Progress(std::string_view, int64_t, int64_t, int64_t) {}
void EngineReports::Refresh() {}
void EngineReports::ErrorBox(std::string_view) {}
void EngineReports::Diagnostic(std::string_view) {}
std::optional<MessageResult> EngineReports::Ask(std::string_view, std::string_view, MessageIcon,
                                                MessageButtons) {
  return std::nullopt;
}

EngineReports& EngineServices::NoReports() {
  static EngineReports nobody;
  return nobody;
}

const ChangeOperations& BuiltOperations() {
  static const ChangeOperations operations = [] {
    ChangeOperations table;
    for (const ChangeKind* kind : ChangeKinds())
      table.Register(std::string(kind->command), kind->execute);
    RegisterLogProcessor(table);
    return table;
  }();
  return operations;
}

// ---------------------------------------------------------------------------------------------
// The engine thread

TNativeThread::TNativeThread(EngineServices& services, std::string kind, size_t statement,
                             std::vector<std::string> packed, uint64_t progressTotal,
                             ChangeSpool spool, Bitness bitness)
    : services_(services),
      kind_(std::move(kind)),
      statement_(statement),
      packed_(std::move(packed)),
      progressTotal_(progressTotal),
      spool_(std::move(spool)),
      bitness_(bitness) {}

void TNativeThread::CutPoint(std::string_view step) {
  // A thread the engine gave up on no longer reaches its services.
  if (!(worker_ && worker_->Abandoned())) services_.platform.CurrentProcess().CutPoint(step);
}

bool TNativeThread::IsLinkedFolder(std::string_view folder) const {
  return std::any_of(linkedFolders_.begin(), linkedFolders_.end(),
                     [&](const std::string& f) { return winpath::Equals(f, folder); });
}

bool TNativeThread::BehindLink(std::string_view path) {
  if (std::any_of(linkedFolders_.begin(), linkedFolders_.end(), [&](const std::string& f) {
        return !winpath::Equals(f, path) && winpath::IsSameOrUnder(path, f);
      })) {
    return true;
  }
  // The logs say which file; the machine says what lies on the way to it. Followed, a link
  // below the product (or anywhere above it) would take a delete to a folder elsewhere, off
  // the machine even, and logs that were not written by a run could name any such path.
  const std::string full = winpath::FullPath(path);
  FileSystem& files = services_.platform.Files();
  for (std::string folder = winpath::Parent(full); !folder.empty() && !winpath::IsRoot(folder);
       folder = winpath::Parent(folder)) {
    const auto [it, added] = folderIsLink_.emplace(UpperCase(folder), false);
    if (added) {
      uint32_t attributes = 0;
      it->second = files.GetAttributes(folder, attributes) == kErrorSuccess &&
                   (attributes & kAttrReparsePoint) != 0;
    }
    if (it->second) return true;
  }
  return false;
}

void TNativeThread::Trace(std::string_view line) {
  if (worker_ && worker_->Abandoned()) return;
  if (!services_.trace) return;
  try {
    services_.trace->WriteLine(line);
  } catch (const std::exception&) {
    // A trace that cannot be written does not stop the installation.
  }
}

void TNativeThread::Failed(const std::exception& e) {
  result_ = -1;
  errorText_ = std::string(kGeneralFailure);
  // The user sees the general text; why it failed goes where the person running it looks.
  Trace(std::string("        < ") + e.what() + " >");
  if (!(worker_ && worker_->Abandoned())) {
    services_.reports->Diagnostic(e.what());
  }
}

void TNativeThread::Load(const QueuedChange& change) {
  kind_ = change.kind;
  statement_ = change.statement;
  packed_ = FromCommaText(change.packed);
  bitness_ = change.bitness;
}

void TNativeThread::Execute(WorkerState& worker) {
  worker_ = &worker;
  delayed_ = false;
  byteProgress_ = false;
  errorText_.clear();
  if (kind_ == kUninstall || kind_ == kRollback) {
    Trace("      <NATIVE " + kind_ + ">");
    try {
      const ChangeOperation* processor =
          services_.operations ? services_.operations->Find(kind_) : nullptr;
      if (!processor) {
        throw EngineError(kind_ == kUninstall
                              ? "Uninstalling from the installation logs is not available in "
                                "this engine yet."
                              : "Rolling back from the installation logs is not available in "
                                "this engine yet.");
      }
      // An uninstall changes the machine as an installation does: one setup at a time.
      const bool locked = kind_ != kUninstall || WaitForProductLock() == StepResult::Done;
      result_ = locked && (*processor)(*this) ? 1 : 0;
      if (result_ == 1 && !incomplete_.empty()) {
        result_ = -1;
        errorText_ = incomplete_;
        failed_ = true;
      }
      Trace("      </NATIVE " + kind_ + ">");
    } catch (const std::exception& e) {
      Failed(e);
    }
    if (kind_ == kRollback) result_ = 1;  // a rollback is over whatever happened in it
    return;
  }
  if (kind_ == kDelayedInstall) {
    delayed_ = true;
    Trace("      <NATIVE DELAYEDINSTALL>");
    for (size_t i = 0; i < spool_.Count(); ++i) {
      Load(spool_.At(i));
      try {
        if (!ExecuteChange(false)) {
          result_ = 0;
          return;
        }
      } catch (const std::exception& e) {
        Failed(e);
        return;
      }
    }
    Trace("      </NATIVE DELAYEDINSTALL>");
    result_ = 1;
    return;
  }
  Trace("      <NATIVE INSTALL>");
  try {
    if (!ExecuteChange(false)) result_ = 0;
    Trace("      </NATIVE INSTALL>");
  } catch (const std::exception& e) {
    Failed(e);
  }
}

bool TNativeThread::ExecuteChange(bool nested) {
  Trace("        <" + kind_ + ">");
  const bool outer = nested_;
  nested_ = nested;
  // Whatever the branch switches on is off again when it is left, also by an exception; a
  // sub-change leaves its outer change's switches as they were.
  struct Restore {
    TNativeThread& t;
    bool nested;
    bool byteProgress;
    ~Restore() {
      t.nested_ = nested;
      t.byteProgress_ = byteProgress;
    }
  } restore{*this, outer, nested ? byteProgress_ : false};
  bool done = true;
  if (IsDeferredKind(kind_)) {
    // A change waits while another setup of the product changes the machine.
    if (!nested && WaitForProductLock() != StepResult::Done) return false;
    const ChangeOperation* operation =
        services_.operations ? services_.operations->Find(kind_) : nullptr;
    if (!operation) {
      throw EngineError("The change \"" + kind_ +
                        "\" cannot be carried out: this engine does not have its operation yet.");
    }
    done = (*operation)(*this);
  }
  // Any other kind has nothing to do on the system (an advertised shortcut exists only in an
  // installer package).
  if (done) Trace("        </" + kind_ + ">");
  if (!nested) CutPoint("change");
  return done;
}

void TNativeThread::SetPlaces(std::string logBase, std::string dataFolder, std::string tempFolder) {
  logBase_ = std::move(logBase);
  dataFolder_ = std::move(dataFolder);
  tempFolder_ = std::move(tempFolder);
}

void TNativeThread::MakeEngineTempFolder() {
  if (tempFolderMade_ || tempFolder_.empty()) return;
  tempFolderMade_ = services_.platform.Files().CreateDirectories(tempFolder_) == kErrorSuccess;
}

std::string TNativeThread::MediaSourceFolder() const {
  const std::vector<std::string>& media = services_.script.mediaNames;
  return winpath::AddTrailingBackslash(
      winpath::AddTrailingBackslash(dataFolder_) +
      (statement_ >= 1 && statement_ <= media.size() ? media[statement_ - 1] : std::string()));
}

bool TNativeThread::RunSubChange(const std::string& kind, std::vector<std::string> fields) {
  const std::string outerKind = kind_;
  std::vector<std::string> outerFields = std::move(packed_);
  kind_ = kind;
  packed_ = std::move(fields);
  bool done = false;
  try {
    done = ExecuteChange(true);
  } catch (...) {
    kind_ = outerKind;
    packed_ = std::move(outerFields);
    throw;
  }
  kind_ = outerKind;
  packed_ = std::move(outerFields);
  return done;
}

bool TNativeThread::StepProgress(std::string_view text, uint64_t weight) {
  if (worker_ && worker_->Abandoned()) return false;
  if (nested_) weight = 0;
  TVariableManager& vars = services_.vars;
  const std::optional<int64_t> old = ToInt64(vars.GetValue("NATIVE_PROGRESS"));
  const uint64_t value = old ? static_cast<uint64_t>(*old) + weight : weight;
  vars.SetValue("NATIVE_PROGRESS", std::to_string(static_cast<int64_t>(value)));
  // A rollback counts down from the total.
  const uint64_t position = kind_ == kRollback ? progressTotal_ - value : value;
  services_.reports->Progress(text, 1, static_cast<int64_t>(progressTotal_),
                              static_cast<int64_t>(position));
  return !(worker_ && worker_->StopRequested());
}

void TNativeThread::SaveProgress() {
  services_.vars.SetValue("NATIVE_PROGRESS_BACKUP", services_.vars.GetValue("NATIVE_PROGRESS"));
  lastTransferred_ = 0;
}

void TNativeThread::RestoreProgress() {
  services_.vars.SetValue("NATIVE_PROGRESS", services_.vars.GetValue("NATIVE_PROGRESS_BACKUP"));
  lastTransferred_ = 0;
}

bool TNativeThread::CopyProgressCallback(uint64_t transferred) {
  uint64_t weight = 0;
  if (delayed_ || byteProgress_) {
    weight = transferred >= lastTransferred_ ? transferred - lastTransferred_ : 0;
  }
  lastTransferred_ = transferred;
  return StepProgress("$IGNORE$", weight);
}

void TNativeThread::Sleep(uint64_t ms) {
  for (uint64_t slept = 0; slept < ms; slept += 50) {
    if (worker_ && (worker_->StopRequested() || worker_->Abandoned())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool TNativeThread::Synchronize(const std::function<void()>& task) {
  if (worker_ && worker_->Abandoned()) return false;
  services_.loop.Invoke(task);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The engine

NativeEngine::NativeEngine(EngineServices services)
    : services_(std::move(services)),
      ledger_(services_.platform.Reg()),
      logs_(services_.platform.Files(), services_.platform.Codec()),
      progressTotal_(services_.script.progressTotal) {
  logs_.SetLedger(&ledger_);
  services_.logs = &logs_;
  services_.takeProductLock = [this] { return TakeProductLock(); };
}

std::string ProductLockFailure(WinError err) {
  return err == kErrorAlreadyExists
             ? std::string(kAnotherSetupRunning)
             : "The lock of this product cannot be taken: " + WinErrorMessage(err);
}

std::string ProductLockName(const std::string& productCode) {
  return "Global\\Tovrin Setup " + AsciiUpper(productCode);
}

WinError NativeEngine::TakeProductLock() {
  std::lock_guard lock(lockMutex_);
  if (productLock_) return kErrorSuccess;
  const std::string code = services_.vars.GetValue("PRODUCTCODE");
  if (TrimBlanks(code).empty()) return kErrorSuccess;  // no product to share anything with
  return services_.platform.CurrentProcess().TryMachineLock(ProductLockName(code), productLock_);
}

void NativeEngine::ReleaseProductLock() {
  std::lock_guard lock(lockMutex_);
  if (!changesRun_) productLock_.reset();
}

void NativeEngine::PrepareForChanges(std::string_view kind) {
  if (kind == kRollback || kind == kPin || kind == kUnpin) return;
  // Taken here on the main thread, so that runs cut off that waited for it are rolled back
  // before this run records anything beside their journals; a change whose thread finds it
  // held by another setup waits for it there.
  if (TakeProductLock() != kErrorSuccess || deferredRecovery_.empty()) return;
  const std::vector<std::string> bases = std::move(deferredRecovery_);
  deferredRecovery_.clear();
  RecoverInterrupted(bases);
}

std::vector<std::string> FindUnfinishedRuns(FileSystem& files,
                                            const std::vector<std::string>& cacheRoots,
                                            const std::string& productCode) {
  std::vector<std::string> bases;
  if (TrimBlanks(productCode).empty()) return bases;
  for (const std::string& root : cacheRoots) {
    if (root.empty()) continue;
    const std::string folder = winpath::AddTrailingBackslash(root);
    std::vector<FileInfo> found;
    if (files.FindFiles(folder + "*", found) != kErrorSuccess) continue;
    for (const FileInfo& f : found) {
      if (!f.IsDirectory() || (f.attributes & kAttrReparsePoint) || !IsGuidText(f.name)) continue;
      const std::string base = folder + f.name + "\\" + productCode;
      if (!files.FileExists(base + std::string(kJournalSuffix)) &&
          !files.FileExists(base + std::string(kUndoneSuffix))) {
        continue;
      }
      if (std::none_of(bases.begin(), bases.end(),
                       [&](const std::string& b) { return EqualsIgnoreCase(b, base); })) {
        bases.push_back(base);
      }
    }
  }
  return bases;
}

std::string NativeEngine::FlushInstallLogs(const std::string& base) {
  return logs_.Flush(base);
}

void NativeEngine::SwitchNativeLog(std::string& value, const std::string& logBase) {
  if (value.empty()) {
    FlushInstallLogs(logBase);
    return;
  }
  if (AsciiEqualsIgnoreCase(value, "FALSE")) return;
  if (!logs_.Ensure(value, true)) {
    value.clear();
    return;
  }
  // What was recorded so far belongs to the logs in use until now.
  if (logs_.Pending() > 0) FlushInstallLogs(logBase);
}

bool NativeEngine::Pinning(bool pin) {
  RunPinningPass(services_, lists_, pin);
  return true;
}

void NativeEngine::AddQueuedBytes(const ChangeKind& kind, const std::vector<std::string>& packed) {
  if (!kind.queuedBytes) return;
  FileSystem& files = services_.platform.Files();
  const RedirectionScope redirection(files, bitness_);
  spooledWeight_ += kind.queuedBytes(files, packed);  // 64-bit, like every total
}

bool NativeEngine::NativeSpool(std::string_view kind, size_t statement, bool queue,
                               const RunPlaces& places, const std::vector<std::string>& fields) {
  TVariableManager& vars = services_.vars;
  if (kind == kPin || kind == kUnpin) return Pinning(kind == kPin);

  const std::vector<std::string> packed =
      IsPseudoKind(kind) ? std::vector<std::string>()
                         : PackChangeParameters(kind, services_.script, vars, statement, fields);
  if (queue) {
    engineErrorText_.clear();
    spool_.Append({std::string(kind), statement + 1, ToCommaText(packed), bitness_});
    spooledWeight_ += ChangeWeight(kind);
    if (const ChangeKind* change = FindChangeKind(kind)) AddQueuedBytes(*change, packed);
    return true;
  }

  PrepareForChanges(kind);
  return RunThread(kind, statement, packed, places);
}

bool NativeEngine::RunThread(std::string_view kind, size_t statement,
                             const std::vector<std::string>& packed, const RunPlaces& places,
                             bool recovering) {
  TVariableManager& vars = services_.vars;
  // A rollback keeps the outcome of what it undoes: "Apply Changes" reports why that failed.
  if (kind != kRollback) engineErrorText_.clear();
  bool restoreCancel = false;
  if (kind == kRollback && IsCancelRequested(vars)) {
    // The rollback itself must not be cancelled by the cancel that caused it.
    vars.AssignVariable("KUVO_IsCancelled", "FALSE", "Native Spooler");
    restoreCancel = true;
  }
  busy_ = true;
  if (!IsPseudoKind(kind) || kind == kDelayedInstall) changesRun_ = true;
  // A delayed installation measures its progress against what was queued.
  const uint64_t total = kind == kDelayedInstall ? spooledWeight_ : progressTotal_;
  auto thread = std::make_shared<TNativeThread>(
      services_, std::string(kind), IsPseudoKind(kind) ? 0 : statement + 1, packed, total,
      kind == kDelayedInstall ? spool_ : ChangeSpool(), bitness_);
  thread->SetPlaces(places.logBase, places.dataFolder, places.tempFolder);
  if (recovering) thread->SetRecovering();
  std::shared_ptr<WorkerState> worker;
  try {
    worker = StartWorker(services_.loop, [thread](WorkerState& state) { thread->Execute(state); });
    lastWorker_ = worker;
    WaitOptions options;
    options.watchdogMs = services_.watchdogMs;
    options.refresh = [reports = services_.reports] { reports->Refresh(); };
    if (WaitForWorker(services_.loop, vars, worker, options)) {
      // The display shows where the work ended, also when it ended before the first refresh.
      services_.reports->Refresh();
      engineResult_ = thread->result();
      if (kind != kRollback) placedFileBytes_ += thread->placedBytes();
      if (kind != kRollback) {
        engineErrorText_ = thread->errorText();
        changeFailed_ = thread->failed();
      }
      if (thread->rebootNeeded()) rebootNeeded_ = true;
    } else {
      // Given up after the cancel: whatever it still does counts for nothing.
      engineResult_ = 0;
      if (services_.trace) {
        services_.trace->WriteLine("      < the engine thread did not stop after the cancel >");
      }
    }
  } catch (...) {
    busy_ = false;
    throw;
  }

  bool result = true;
  if (IsCancelRequested(vars)) {
    if (!IsTrue(vars, "ABORTEDONERROR") && kind != kRollback && !vars.Silent()) {
      services_.reports->ErrorBox("Setup cancelled");
    }
    if (IsTrue(vars, "ABORTONERROR")) {
      result = false;
    } else {
      vars.AssignVariable("ABORTEDONERROR", "TRUE", "Cancel at Native Engine Time");
    }
  }
  if (restoreCancel) vars.AssignVariable("KUVO_IsCancelled", "TRUE", "Native Spooler");
  busy_ = false;
  return result;
}

bool NativeEngine::RunNativeCommand(std::string_view kind, size_t statement,
                                    const std::vector<std::string>& fields,
                                    const RunPlaces& places) {
  TVariableManager& vars = services_.vars;
  const bool queue = IsTrue(vars, "DELAYUNTIL_APPLYCHANGES");
  const bool ok = NativeSpool(kind, statement, queue, places, fields);
  if (!queue && engineResult_ != 1 && immediateFailure_ == 1) {
    // Remembered for "Apply Changes", which must not call this run complete.
    immediateFailure_ = engineResult_;
    immediateErrorText_ = engineErrorText_;
  }
  if (!ok && !AsciiEqualsIgnoreCase(vars.GetValue("NATIVE_ROLLBACK"), "FALSE")) {
    NativeSpool(kRollback, 0, false, places);
  }
  return ok;
}

bool NativeEngine::RunDelayedInstall(const RunPlaces& places) {
  const bool ok = NativeSpool(kDelayedInstall, 0, false, places);
  if (!ok && !AsciiEqualsIgnoreCase(services_.vars.GetValue("NATIVE_ROLLBACK"), "FALSE")) {
    NativeSpool(kRollback, 0, false, places);
  }
  return ok;
}

NativeEngine::Outcome NativeEngine::ApplyChanges(bool install, bool uninstall,
                                                 const RunPlaces& places) {
  TVariableManager& vars = services_.vars;
  Outcome out;
  const std::string logging = vars.GetValue("NATIVE_LOGGING");
  const bool logged = !logging.empty() && !AsciiEqualsIgnoreCase(logging, "FALSE");
  if (!(uninstall && logged)) NativeSpool(kUnpin, 0, false, places);
  // A run stopped by a change that failed is an error, not a cancel by the user.
  const auto outcome = [this](bool ok) {
    const int code = ok ? engineResult_ : 0;
    return code == 0 && changeFailed_ ? -1 : code;
  };
  if (uninstall) {
    const std::string& base = places.logBase;
    out.code = outcome(NativeSpool(kUninstall, 0, false, places));
    // Undone, the logs are used up (UseUpLogs, once the registrations that name them are gone):
    // a later uninstall must not undo their changes again (a modify installs anew into fresh
    // logs).
    if (out.code == 1 || out.code == 2) usedLogs_ = base;
  }
  if (install && IsTrue(vars, "DELAYUNTIL_APPLYCHANGES"))
    out.code = outcome(RunDelayedInstall(places));
  out.errorText = engineErrorText_;
  // A change run at once that failed is not undone by a later success.
  if (out.code == 1 && immediateFailure_ != 1) {
    out.code = immediateFailure_;
    out.errorText = immediateErrorText_;
  }
  immediateFailure_ = 1;
  immediateErrorText_.clear();
  // What follows a success (the engine cache, the registrations) is this setup's to write only
  // while no other setup of the product runs, also when no change needed the lock.
  if (const WinError err = out.code == 1 ? TakeProductLock() : kErrorSuccess;
      err != kErrorSuccess) {
    out.code = -1;
    out.errorText = ProductLockFailure(err);
  }
  if (out.errorText.empty() && out.code == 0) out.errorText = "Setup cancelled";
  if (out.code == 1 && rebootNeeded_) out.code = 2;
  return out;
}

bool NativeEngine::RecoverInterrupted(const std::vector<std::string>& logBases) {
  FileSystem& files = services_.platform.Files();
  bool any = false;
  for (const std::string& base : logBases) {
    const std::string folder = winpath::Parent(base);
    const bool registered = services_.cacheRegistered && services_.cacheRegistered(folder);
    const auto trace = [&](const std::string& what) {
      if (services_.trace) services_.trace->WriteLine("      < " + what + ": " + base + " >");
    };
    try {
      if (!registered && logs_.HasUndone(base) && !logs_.HasJournal(base)) {
        // An uninstall that was cut off after its registrations went had undone everything: what
        // is left of its logs and its engine cache goes.
        any = true;
        trace("an uninstall that was cut off at its end is complete");
        logs_.Delete(base);
        files.RemoveTree(folder);
        continue;
      }
      if (logs_.HasJournal(base)) {
        any = true;
        if (registered && logs_.JournalFolded(base)) {
          // Cut off after its changes joined the logs and the product was registered: the
          // installation is complete but for the mark of its commit.
          trace("an installation that was cut off at its end is complete");
          logs_.DropJournal(base);
        } else {
          trace("an installation that was cut off is rolled back");
          // The run's temporary files were in its build's folder, beside its logs.
          RunThread(kRollback, 0, {}, {base, {}, folder}, true);
          // Copies that were cut off before they were renamed into place.
          std::vector<FileInfo> found;
          const std::string prefix = winpath::AddTrailingBackslash(folder);
          if (files.FindFiles(prefix + "*.tovrin-new", found) == kErrorSuccess) {
            for (const FileInfo& f : found)
              files.DeleteFile(prefix + f.name);
          }
        }
      }
      if (logs_.HasUndone(base)) {
        any = true;
        trace("an uninstall that was cut off keeps what it did not undo");
        logs_.SettleCutOff(base);
      }
      // What an installation that never became one, or an uninstall that was cut off after the
      // registrations went, left of the build's engine cache.
      if (!registered && logs_.Empty(base) && !logs_.HasJournal(base)) {
        trace("the engine cache of no installation is removed");
        logs_.Delete(base);
        files.RemoveTree(folder);
      }
    } catch (const std::exception& e) {
      // What a damaged leftover says does not stop this run; whoever runs it learns of it.
      trace(std::string("what a run that was cut off left cannot be finished: ") + e.what());
      services_.reports->Diagnostic(e.what());
    }
  }
  return any;
}

void NativeEngine::AfterSuccess(const std::string& logBase) {
  NativeSpool(kPin, 0, false, {logBase, {}, {}});
  // The commit: the changes join the logs, and the journal stays until the registration that
  // makes the logs reachable is written (CompleteCommit).
  commitBase_ = logBase;
  logs_.Flush(commitBase_, true);
}

void NativeEngine::CompleteCommit() {
  if (commitBase_.empty()) return;
  logs_.DropJournal(commitBase_);
  commitBase_.clear();
}

void NativeEngine::UseUpLogs() {
  if (!usedLogs_.empty()) logs_.Delete(usedLogs_, true);
}

void NativeEngine::EndUninstall() {
  if (!usedLogs_.empty()) logs_.EndUndone(usedLogs_);
  usedLogs_.clear();
}

}  // namespace tovrin::native
