// The log processor: every element of the installation logs undone, from the last recorded to
// the first, each in the bitness it was recorded in, every failure settled by the error
// processor. Things already gone count as done, so running it twice is harmless.
#include "native/LogProcessor.h"

#include <algorithm>
#include <optional>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/changes/ChangeKind.h"
#include "script/CommaText.h"
#include "script/EngineError.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

// The files and folders an element deletes or edits.
std::vector<std::string> PlacesOf(const UndoElement& e) {
  const UndoAction* action = FindUndoAction(e.action);
  return action && action->places ? action->places(e) : std::vector<std::string>();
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

bool UndoStep(TNativeThread& t, std::string_view text, uint64_t weight, bool uninstall) {
  return t.StepProgress(text, weight) || !uninstall;
}

bool UndoElementNow(TNativeThread& t, const UndoElement& e, bool uninstall) {
  const RedirectionScope redirection = t.Redirection();
  if (const UndoAction* action = FindUndoAction(e.action)) return action->undo(t, e, uninstall);
  // A step of a kind this engine does not know (written by a newer one) cannot be undone by
  // trying again: it is passed over, never in silence, and never holds the product back.
  const std::string text = "The installation logs hold a step this setup cannot undo: \"" +
                           e.action + "\" (" + ToCommaText(e.data) + "); it is passed over.";
  t.Trace("        < " + text + " >");
  t.services().reports->Diagnostic(text);
  return true;
}

void RegisterLogProcessor(ChangeOperations& operations) {
  operations.Register(std::string(kUninstall),
                      [](TNativeThread& t) { return RunProcessor(t, true); });
  operations.Register(std::string(kRollback),
                      [](TNativeThread& t) { return RunProcessor(t, false); });
}

}  // namespace tovrin::native
