// The native installation engine: the change list, the engine thread that carries changes out
// while the main thread keeps the wizard alive, and the outcome "Apply Changes" reports.
//
// The operations of the change kinds (files, registry, shortcuts, ...) are registered in
// ChangeOperations by the parts of the engine that build them; a kind the engine knows but has
// no operation for fails its change with a clear error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/ChangeList.h"
#include "native/InstallLogs.h"
#include "platform/Bitness.h"
#include "platform/EventLoop.h"
#include "platform/Platform.h"
#include "platform/Ui.h"
#include "script/CompiledScript.h"
#include "script/TraceLog.h"
#include "script/VariableManager.h"
#include "script/Worker.h"

namespace tovrin::native {

class TNativeThread;
struct ChangeKind;

// An operation: true when its change is done or may be regarded as done (an ignored error, a
// change found unnecessary), false when it was aborted.
using ChangeOperation = std::function<bool(TNativeThread&)>;

class ChangeOperations {
 public:
  // kind: a change kind, or "UNINSTALL" / "ROLLBACK" for the log processor.
  void Register(std::string kind, ChangeOperation operation);
  const ChangeOperation* Find(std::string_view kind) const;

 private:
  std::map<std::string, ChangeOperation, std::less<>> operations_;
};

// The lists that the front ends fill for the native engine and for the shortcut passes.
struct FrontEndLists {
  std::mutex startPinMutex;  // the hidden window's timer edits the start-pin list
  std::vector<std::string> startPin;
  std::vector<std::string> noPin;
  std::vector<std::string> elevated;
  std::vector<std::string> win7Excluded;
  std::vector<std::string> appIds;       // pairs: shortcut path, application identifier
  std::vector<std::string> pins;         // shortcut path "|" pin flags "|" alternative path
  std::vector<std::string> earlierPins;  // the pin list of the earlier installation (unpinning)
};

// How the engine tells whoever runs it what it does, and asks them: one narrow way out of the
// engine. Each member does nothing by default: a run that nobody watches.
class EngineReports {
 public:
  virtual ~EngineReports() = default;
  // A worker's progress (text, minimum, maximum, position); any thread.
  virtual void Progress(std::string_view text, int64_t minimum, int64_t maximum, int64_t position);
  // Refreshes the dialog shown with the progress; main thread, each second of a wait.
  virtual void Refresh();
  // An error box with the engine's title on the main thread; never asked for in silent runs.
  virtual void ErrorBox(std::string_view text);
  // A line for whoever runs the setup (standard error of a headless run); any thread.
  virtual void Diagnostic(std::string_view line);
  // A question to the user on the main thread (text, caption, icon, buttons); silent runs get
  // the default button. Nobody to ask: no answer, and the engine takes the one that asks nothing
  // of anyone.
  virtual std::optional<MessageResult> Ask(std::string_view text, std::string_view caption,
                                           MessageIcon icon, MessageButtons buttons);
};

// What the engine reaches outside itself.
struct EngineServices {
  EngineServices(const CompiledScript& script, TVariableManager& vars, Platform& platform,
                 EventLoop& loop)
      : script(script), vars(vars), platform(platform), loop(loop) {}
  const CompiledScript& script;
  TVariableManager& vars;
  Platform& platform;
  EventLoop& loop;
  const ChangeOperations* operations = nullptr;
  TraceLog* trace = nullptr;
  // Never null: a run that nobody watches keeps the default, which tells nobody anything.
  EngineReports* reports = &NoReports();
  static EngineReports& NoReports();
  InstallLogs* logs = nullptr;  // set by the engine
  // Whether a registration of the product names this folder as its engine cache: an
  // installation whose commit completed.
  std::function<bool(const std::string&)> cacheRegistered;
  // Takes the product's lock for this process unless it holds it (set by the engine): 0 when
  // held, 183 while another setup of the product holds it, another error when it cannot be
  // taken at all.
  std::function<WinError()> takeProductLock;
  uint64_t watchdogMs = 5000;
};

// Where a run of the engine keeps and finds things, as the script's state names them when the run
// is handed over: the engine reads them once, and never asks the interpreter during a change.
struct RunPlaces {
  std::string logBase;     // the installation logs of this installation (a path without extension)
  std::string dataFolder;  // where the setup's media were extracted (a subfolder per block)
  std::string tempFolder;  // the product's folder in the engine cache: files waiting for a restart
};

// What IsNewerVersion finds, with the texts the overwrite question shows.
struct VersionComparison {
  bool newer = false;
  std::string newVersion, oldDate, newDate, oldVersion;
};
// Whether newFile is newer than oldFile: by their version resources, or by their dates when the
// old file has none.
VersionComparison IsNewerVersion(Platform& platform, std::string_view newFile,
                                 std::string_view oldFile);

// One run of the engine thread: a single change, the queue, an uninstall or a rollback.
class TNativeThread {
 public:
  TNativeThread(EngineServices& services, std::string kind, size_t statement,
                std::vector<std::string> packed, uint64_t progressTotal, ChangeSpool spool,
                Bitness bitness);

  // The thread body: runs the request and keeps its outcome in result() and errorText().
  void Execute(WorkerState& worker);
  // Runs the loaded change; nested: a sub-change of another change, whose weights count 0.
  bool ExecuteChange(bool nested);
  // Adds weight to NATIVE_PROGRESS and publishes it; false once the thread is asked to stop.
  bool StepProgress(std::string_view text, uint64_t weight);
  void SaveProgress();
  void RestoreProgress();
  // Waits ms milliseconds, less when the thread is asked to stop.
  void Sleep(uint64_t ms);
  // The copy routine's report of the bytes copied so far; false: cancel the copy.
  bool CopyProgressCallback(uint64_t transferred);
  // Runs task on the main thread and waits (a question to the user). False when the engine
  // has given this thread up and nobody will answer.
  bool Synchronize(const std::function<void()>& task);

  // A step that failed (text: the system's message, "\r\r", what it worked on; code: the
  // Windows error, -1 when the call gives none): settled by NATIVE_ERROR or the user. Returns
  // abort; retry: try the step again. A silent run has nobody to ask: the ask mode aborts
  // there, as "ABORT" does, except in a rollback, which goes on and leaves what it could not
  // undo in the logs. A step that cannot be passed over (ignorable false) aborts where it would
  // be ignored. Every failure that is ignored or aborts the run is told on standard error.
  bool ProcessError(const std::string& text, bool& retry, int64_t code, bool ignorable = true);
  // How many failed steps were ignored so far (the log processor keeps their elements).
  size_t ignoredFailures() const { return ignoredFailures_; }
  // The run did not do all it was asked to, without an abort (an uninstall that left changes
  // in place): it reports an error with this text.
  void SetIncomplete(std::string text) { incomplete_ = std::move(text); }
  // What is left to undo of the element being undone, should it stay in the logs, when that is
  // no longer the element itself (a shared file whose count is gone: the file alone).
  void SetRemainder(std::vector<UndoElement> rest) { remainder_ = std::move(rest); }
  std::optional<std::vector<UndoElement>> TakeRemainder() { return std::exchange(remainder_, {}); }
  // A target file that exists: replace it or not, by NATIVE_OVERWRITE(_OLDER) or the user.
  // Returns abort; proceed: replace it.
  bool ProcessOverwrite(const std::string& source, const std::string& target, bool& proceed);
  // The error pattern of a step: the attempt until it succeeds, the error is ignored, or the
  // run aborts (also when it is cancelled meanwhile).
  enum class StepResult { Done, Ignored, Aborted };
  StepResult Attempt(const std::function<WinError()>& attempt, const std::string& description);
  // The product's lock before a change: while another setup of the product holds it, the user
  // (or NATIVE_ERROR "RETRY") may wait for it; otherwise, and in a silent run, the run aborts.
  // Never Ignored: a change made beside another setup is not made at all.
  StepResult WaitForProductLock();
  // Steps retried automatically (NATIVE_ERROR "RETRY") are tried this often, this far apart.
  static constexpr int kRetries = 1000;
  static constexpr uint64_t kRetryPauseMs = 100;
  // Whether the run is asked to stop (cancelled, or given up by the engine).
  bool Stopping() const;

  // The undo element of a change about to be made, in the change's bitness, on disk before it
  // returns (nothing when NATIVE_LOGGING is "FALSE"). Returns whether one was recorded.
  bool RecordUndo(UndoElement element);
  void DropLastUndoElement();
  // A step refused before it was tried (text: why, "\r\r", what it is about): the error
  // processor decides whether the run goes on. False: it was aborted.
  bool Refuse(const std::string& text);
  // File-system redirection as the change's bitness wants it, for a scope.
  RedirectionScope Redirection() { return {services_.platform.Files(), bitness_}; }
  void Trace(std::string_view line);
  // A step where tests may cut the run off (Process::CutPoint).
  void CutPoint(std::string_view step);

  const std::string& kind() const { return kind_; }
  size_t statement() const { return statement_; }  // 1-based
  const std::vector<std::string>& parameters() const { return packed_; }
  Bitness bitness() const { return bitness_; }
  void SetBitness(Bitness bitness) { bitness_ = bitness; }
  uint64_t progressTotal() const { return progressTotal_; }
  void SetProgressTotal(uint64_t total) { progressTotal_ = total; }
  const std::string& logBase() const { return logBase_; }
  bool delayed() const { return delayed_; }
  // A rollback of a run that was cut off (another process's, before this one), of the journal
  // at its log base.
  void SetRecovering() { recovering_ = true; }
  bool recovering() const { return recovering_; }
  bool nested() const { return nested_; }
  void SetByteProgress(bool on) { byteProgress_ = on; }
  // The bytes of the files this thread put in place (or found in place, as new as its own).
  void CountPlacedBytes(uint64_t bytes) { placedBytes_ += bytes; }
  uint64_t placedBytes() const { return placedBytes_; }
  // Where this run's undo elements go, where media and temporary files are: read on the main
  // thread when the run starts, so that the thread never calls back into the interpreter.
  void SetPlaces(std::string logBase, std::string dataFolder, std::string tempFolder);
  // The folder of the media of the change's statement, with a trailing backslash.
  std::string MediaSourceFolder() const;
  const std::string& engineTempFolder() const { return tempFolder_; }
  // Makes the engine's temporary folder, once per run of the thread.
  void MakeEngineTempFolder();
  // Runs a change for another one (a folder made on the way): its progress weighs nothing.
  bool RunSubChange(const std::string& kind, std::vector<std::string> fields);
  // The folders the run made that have become links since (to a folder elsewhere): what lies
  // behind them is not the run's to delete or change, and the links themselves go.
  void SetLinkedFolders(std::vector<std::string> folders) { linkedFolders_ = std::move(folders); }
  bool IsLinkedFolder(std::string_view folder) const;
  // Whether a folder above the path is a link: one the run made that became a link, or any
  // other on the way from the drive's root, however the path is written ("..", "\\?\"). The
  // file there is not the one the run placed, and is left alone. Folders are looked at once
  // per thread.
  bool BehindLink(std::string_view path);
  // A file will be replaced or removed at the next restart.
  void SetRebootNeeded() { rebootNeeded_ = true; }
  bool rebootNeeded() const { return rebootNeeded_; }
  EngineServices& services() { return services_; }

  int result() const { return result_; }  // 1 success, 0 failed or cancelled, -1 exception
  // Whether a step failed and the run was aborted for it (not cancelled by the user).
  bool failed() const { return failed_ || result_ < 0; }
  const std::string& errorText() const { return errorText_; }

 private:
  void Load(const QueuedChange& change);
  void Failed(const std::exception& e);
  // A failed step: ignored, or the reason the run aborts.
  void IgnoreFailure(const std::string& text);
  void AbortForFailure(const std::string& text);
  void Unanswered(const std::exception& e);
  // One line for standard error about a failed step.
  std::string FailureLine(const std::string& text) const;

  EngineServices& services_;
  std::string kind_;
  size_t statement_;
  std::vector<std::string> linkedFolders_;
  std::map<std::string, bool> folderIsLink_;  // by upper-cased full path, for BehindLink
  std::vector<std::string> packed_;
  uint64_t progressTotal_;
  const ChangeSpool spool_;  // a copy: an abandoned thread must not read the live queue
  Bitness bitness_;
  WorkerState* worker_ = nullptr;
  bool delayed_ = false;
  bool recovering_ = false;
  bool byteProgress_ = false;
  uint64_t placedBytes_ = 0;
  bool nested_ = false;
  uint64_t lastTransferred_ = 0;
  std::string logBase_;
  std::string dataFolder_;
  std::string tempFolder_;
  bool tempFolderMade_ = false;
  bool rebootNeeded_ = false;
  int result_ = 1;
  bool failed_ = false;
  std::string errorText_;
  size_t ignoredFailures_ = 0;
  std::string incomplete_;
  std::optional<std::vector<UndoElement>> remainder_;
};

// The process-wide engine: the queue, the totals and the outcome of the last thread.
class NativeEngine {
 public:
  explicit NativeEngine(EngineServices services);

  // Carries out or queues the change of statement (0-based) of this kind, or runs a
  // pseudo-kind (no statement). False only after a cancel with ABORTONERROR true.
  // fields: what the command's handler worked out for the change, before its own parameters.
  bool NativeSpool(std::string_view kind, size_t statement, bool queue, const RunPlaces& places,
                   const std::vector<std::string>& fields = {});
  // A front end's hand-over in native mode: queues the change when DELAYUNTIL_APPLYCHANGES is
  // true, else runs it; rolls back after an abort unless NATIVE_ROLLBACK is "FALSE". False:
  // the script must end.
  bool RunNativeCommand(std::string_view kind, size_t statement,
                        const std::vector<std::string>& fields, const RunPlaces& places);
  // Runs the queue; rolls back when that was aborted.
  bool RunDelayedInstall(const RunPlaces& places);

  // The native part of "Apply Changes": unpinning, the uninstall, the delayed installation.
  // Returns the result code (1 complete, 2 complete with a restart, 0 cancelled, -1 error) and
  // the error text for LASTERROR.
  struct Outcome {
    int code = 1;
    std::string errorText;
  };
  Outcome ApplyChanges(bool install, bool uninstall, const RunPlaces& places);
  // Finishes what runs of the product that were cut off left at these log bases
  // (FindUnfinishedRuns): an installation is rolled back, or completed when it was cut off
  // after its registration; an uninstall keeps in the logs what it had not undone; the engine
  // cache of what is no installation goes. Returns whether there was anything.
  bool RecoverInterrupted(const std::vector<std::string>& logBases);
  // Takes the product's lock (PRODUCTCODE) for this process unless it holds it: one setup of a
  // product changes the machine at a time, and a run cut off is rolled back only while no
  // other setup of the product runs. 0 when held; 183 while another setup holds it. Once a
  // change was made the lock is kept until the process ends. Any thread.
  WinError TakeProductLock();
  // Lets the lock go again when this run made no change yet (after the rollback of a run cut
  // off, so that a setup the script starts before its own changes can take it).
  void ReleaseProductLock();
  // The runs cut off that were found before the first statement but could not be rolled back
  // then, another setup holding the lock: rolled back before this run's first change.
  void DeferRecovery(std::vector<std::string> logBases) { deferredRecovery_ = std::move(logBases); }
  // After a successful "Apply Changes" that installs: the pinning pass and the logs' flush,
  // the first step of the commit; CompleteCommit, once the product is registered, the last.
  void AfterSuccess(const std::string& logBase);
  void CompleteCommit();
  // After a successful uninstall, once the registrations are gone: the logs it undid go
  // (UseUpLogs), and the mark that it is going on (EndUninstall) after the engine cache.
  void UseUpLogs();
  void EndUninstall();
  // Writes the elements recorded since the last flush into the logs at base; returns the
  // folder it had to create.
  std::string FlushInstallLogs(const std::string& base);
  // NATIVE_LOGGING is about to change from old to value: the pending elements go to the old
  // place first; value is cleared when no logs can be made there.
  // logBase: where the logs are until now.
  void SwitchNativeLog(std::string& value, const std::string& logBase);
  InstallLogs& logs() { return logs_; }

  FrontEndLists& lists() { return lists_; }
  const ChangeSpool& spool() const { return spool_; }
  uint64_t spooledWeight() const { return spooledWeight_; }
  // The bytes of the files this run's installations put in place: the product's size on disk.
  uint64_t placedFileBytes() const { return placedFileBytes_; }
  uint64_t progressTotal() const { return progressTotal_; }
  int engineResult() const { return engineResult_; }
  const std::string& engineErrorText() const { return engineErrorText_; }
  bool busy() const { return busy_; }
  // Whether a change of this run failed and ended it (rather than a cancel by the user).
  bool ChangeFailed() const { return changeFailed_; }
  // Whether this run has carried out changes (a rollback has something to undo).
  bool HasRunChanges() const { return changesRun_; }
  void SetRebootNeeded() { rebootNeeded_ = true; }
  bool rebootNeeded() const { return rebootNeeded_; }
  // The 64-bit mode of the changes queued next.
  void SetBitness(Bitness bitness) { bitness_ = bitness; }
  // The thread of the last run (tests look at what it did).
  std::shared_ptr<WorkerState> lastWorker() const { return lastWorker_; }

 private:
  bool Pinning(bool pin);
  // What a queued change of the kind will move weighs besides the kind's weight.
  void AddQueuedBytes(const ChangeKind& kind, const std::vector<std::string>& packed);
  // The lock before a thread that changes the machine starts, and the rollback of the runs cut
  // off that waited for it.
  void PrepareForChanges(std::string_view kind);
  // Runs one thread for the kind and waits for it; its undo elements go to places.logBase.
  // recovering: a rollback of the journal there, which a run cut off left.
  bool RunThread(std::string_view kind, size_t statement, const std::vector<std::string>& packed,
                 const RunPlaces& places, bool recovering = false);

  EngineServices services_;
  RegistryLedger ledger_;
  InstallLogs logs_;
  FrontEndLists lists_;
  ChangeSpool spool_;
  uint64_t spooledWeight_ = 0;
  uint64_t placedFileBytes_ = 0;
  uint64_t progressTotal_;
  int engineResult_ = 1;
  std::string engineErrorText_;
  bool rebootNeeded_ = false;
  bool busy_ = false;
  bool changesRun_ = false;
  bool changeFailed_ = false;
  Bitness bitness_ = Bitness::Win32;
  // A change run at once that failed: "Apply Changes" must not report it complete.
  int immediateFailure_ = 1;
  std::string immediateErrorText_;
  std::shared_ptr<WorkerState> lastWorker_;
  std::string commitBase_;  // the logs of a commit under way
  std::string usedLogs_;    // the logs an uninstall undid
  std::mutex lockMutex_;
  std::unique_ptr<MachineLock> productLock_;
  std::vector<std::string> deferredRecovery_;
};

// The log bases of the runs of the product that were cut off (a journal left beside the logs,
// or the progress of an uninstall): in each build's folder (a folder named by a GUID) of the
// cache roots given, named by the product code. A rebuilt setup finds the earlier build's.
std::vector<std::string> FindUnfinishedRuns(FileSystem& files,
                                            const std::vector<std::string>& cacheRoots,
                                            const std::string& productCode);

// The name of the machine lock that a setup of the product holds while it runs.
std::string ProductLockName(const std::string& productCode);
// Why the product's lock could not be taken: another setup holds it (183), or the error.
std::string ProductLockFailure(WinError err);

// The operations this engine has built, for every kind that has one.
const ChangeOperations& BuiltOperations();

// What a change meets while another setup of the same product runs.
inline constexpr std::string_view kAnotherSetupRunning =
    "Another setup of this product is running.";

// The text an engine error leaves for the script (translatable).
inline constexpr std::string_view kGeneralFailure = "General setup failure";

}  // namespace tovrin::native
