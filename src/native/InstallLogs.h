// The installation logs: for every change the native engine makes that can be undone, the
// inverse action, its data, a progress weight and the bitness, kept in four parallel text files
// ("<base>.native.elements.log", ".native.data.log", ".native.weight.log",
// ".native.bitness.log", ANSI, CR LF) that the uninstall reads back. A line whose text the
// code page cannot hold is written in the UTF-8 form of AnsiLines.h, so that every path
// survives the logs.
//
// Every element reaches the disk before its change is made: it is appended to a journal beside
// the logs ("<base>.native.journal.log"), which FlushInstallLogs folds into the four files. A
// run killed at any moment leaves the journal, and the next reader folds it in first; a fold
// that was cut off is redone from the journal's first line, the logs' length when it began.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/LogsLedger.h"
#include "platform/Bitness.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"

namespace tovrin::native {

struct UndoElement {
  std::string action;             // the inverse action ("Delete File", ...)
  std::vector<std::string> data;  // its data list
  uint64_t weight = 0;
  Bitness bitness = Bitness::Win32;
  bool operator==(const UndoElement&) const = default;
};

inline constexpr std::string_view kElementsSuffix = ".native.elements.log";
inline constexpr std::string_view kDataSuffix = ".native.data.log";
inline constexpr std::string_view kWeightSuffix = ".native.weight.log";
inline constexpr std::string_view kBitnessSuffix = ".native.bitness.log";
inline constexpr std::string_view kJournalSuffix = ".native.journal.log";
// Beside the logs while an uninstall goes on: what it undid (BeginUndone).
inline constexpr std::string_view kUndoneSuffix = ".native.undone.log";
// Beside the logs while their new files (".next") replace them (Rewrite).
inline constexpr std::string_view kRewriteSuffix = ".native.rewrite.log";
inline constexpr std::string_view kNextSuffix = ".next";

class InstallLogs {
 public:
  InstallLogs(FileSystem& files, TextCodec& codec) : files_(files), codec_(codec) {}
  ~InstallLogs();
  InstallLogs(const InstallLogs&) = delete;
  InstallLogs& operator=(const InstallLogs&) = delete;

  // Binds the logs to the digests the ledger keeps for them (LogsLedger.h): what reads them
  // refuses logs the engine did not write, and every write keeps their new digest. Without a
  // ledger they are taken as they are.
  void SetLedger(LogsLedger* ledger) { ledger_ = ledger; }

  // Writes the element to the journal at base (creating the folder when needed) before it
  // returns; throws EngineError when it cannot be written.
  void Record(const std::string& base, const UndoElement& element);
  // Takes back the element recorded last, from the journal too.
  void DropLast();
  size_t Pending() const { return pending_.size(); }

  // Folds the journal into the four files at base. Returns the folder it had to create for the
  // logs, empty when none. Throws EngineError when the files cannot be written. keepJournal:
  // the journal stays beside the logs (one is made when there is none), the mark of a commit
  // under way that only the registration making the logs reachable ends (DropJournal): a
  // run cut off before has its changes rolled back, one cut off after keeps them.
  std::string Flush(const std::string& base, bool keepJournal = false);
  // Whether the journal at base is folded into the logs already (a commit went that far).
  bool JournalFolded(const std::string& base);
  // Deletes the journal at base: its commit is complete.
  void DropJournal(const std::string& base);
  // Whether the logs at base hold no element, or are not there.
  bool Empty(const std::string& base);
  // The progress of an uninstall beside the logs ("<base>.native.undone.log"): the number of
  // elements the logs held when it began, then the position of each element as it is undone.
  // A run cut off leaves it; the next reader takes those elements out of the logs, so that no
  // change is undone twice (SettleUndone). EndUndone deletes it.
  void BeginUndone(const std::string& base, size_t count);
  void MarkUndone(size_t position);
  void EndUndone(const std::string& base);
  // Makes the progress durable and lets it go (it stays on disk) when the uninstall ended.
  void CloseUndone();
  // What a run cut off left half done at base: a rewrite of the logs finished, an uninstall's
  // progress taken out of them.
  void SettleCutOff(const std::string& base) {
    Settle(base);
    SettleUndone(base);
  }
  bool HasUndone(const std::string& base) {
    return files_.FileExists(base + std::string(kUndoneSuffix));
  }

  // Whether all four files exist at base; with create, makes all four empty when none exists.
  bool Ensure(const std::string& base, bool create);
  // The elements at base, oldest first, a journal left by a run that was cut off folded in.
  // Throws EngineError naming the files when they are damaged (unequal lengths, a weight that
  // is no number).
  std::vector<UndoElement> Read(const std::string& base);
  // The elements of the journal at base, oldest first: those this run recorded since the last
  // flush, or those a run that was cut off left. Throws EngineError when it is damaged.
  std::vector<UndoElement> ReadJournal(const std::string& base);
  bool HasJournal(const std::string& base) {
    return files_.FileExists(base + std::string(kJournalSuffix));
  }
  // Forgets the journal at base and its elements (they were undone); a fold of it that was cut
  // off is taken back from the four files first.
  void DiscardJournal(const std::string& base);
  // Makes the journal at base hold these elements alone: those a rollback did not undo. The
  // next flush folds them into the logs.
  void KeepJournal(const std::string& base, const std::vector<UndoElement>& elements);
  // Makes the logs at base hold these elements alone (those an uninstall did not undo), in one
  // step as far as a reader can tell: the four new files are complete before the first
  // replaces its old one, and a rewrite cut off halfway is finished by the next reader.
  void Rewrite(const std::string& base, const std::vector<UndoElement>& elements);
  // Where the elements of this run wait for their flush; empty when none do.
  const std::string& JournalBase() const { return journalBase_; }
  // Deletes the four files (and a journal) at base; the progress of an uninstall too unless
  // told to keep it (it marks the uninstall as going on until its engine cache is gone).
  void Delete(const std::string& base, bool keepProgress = false);

 private:
  // The four files' lines, in the order of kSuffixes.
  using Columns = std::array<std::vector<std::string>, 4>;
  Columns ReadColumns(const std::string& base);
  // Throws EngineError when the ledger keeps digests for the logs at base and the logs, as
  // columns holds them, match none; a fold that was cut off may also match as alternative (what
  // it goes back to) holds them.
  void Vouch(const std::string& base, const Columns& columns, const Columns* alternative = nullptr);
  // Around a write that makes the logs at base hold what `to` holds: the ledger keeps the new
  // digest beside the old before it, alone after it.
  void BeginWrite(const std::string& base, const Columns& to);
  void EndWrite(const std::string& base, const Columns& to);
  // A journal is taken only when the ledger knows it was begun by a run: one laid beside the
  // logs by anyone else is never folded in or undone (TrustJournal throws EngineError). The
  // mark goes in before the journal, and out after it.
  void MarkJournal(const std::string& base);
  void RemoveJournal(const std::string& base);
  void TrustJournal(const std::string& base);
  std::vector<std::string> ReadLines(const std::string& path, bool* exists = nullptr);
  // An element as one line of the journal.
  static std::string JournalLine(const UndoElement& e);
  // Forgets the pending elements when they are those of the journal at base (it was undone, or
  // holds them whole now).
  void ForgetPending(const std::string& base);
  // Finishes a rewrite of the logs at base that was cut off after its new files were complete,
  // or drops the new files of one cut off before.
  void Settle(const std::string& base);
  // Takes out of the logs at base what an uninstall cut off had undone already.
  void SettleUndone(const std::string& base);
  // The elements of the four files as they are.
  std::vector<UndoElement> ReadSettled(const std::string& base);
  void Fold(const std::string& base, bool keepJournal = false);
  // The open journal made durable; then closed, before anything else reads or changes it.
  WinError SyncJournal();
  void CloseJournal();
  UndoElement ParseElement(const std::string& action, const std::string& data,
                           const std::string& weight, const std::string& bitness,
                           const std::string& base, size_t line);

  FileSystem& files_;
  TextCodec& codec_;
  std::string journalBase_;  // where the pending elements' journal is
  std::vector<UndoElement> pending_;
  std::vector<uint64_t> journalSizes_;  // the journal's size before each pending element
  // The journal while this run records into it, its size, and the elements written since it
  // was last made durable.
  std::unique_ptr<FileHandle> journal_;
  uint64_t journalSize_ = 0;
  size_t unsynced_ = 0;
  static constexpr size_t kSyncEvery = 256;
  // The progress of the uninstall going on, its size and what is not made durable yet.
  std::unique_ptr<FileHandle> undone_;
  uint64_t undoneSize_ = 0;
  size_t undoneUnsynced_ = 0;
  std::string createdFolder_;
  LogsLedger* ledger_ = nullptr;
};

}  // namespace tovrin::native
