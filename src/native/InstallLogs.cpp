#include "native/InstallLogs.h"

#include <algorithm>
#include <optional>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/changes/ChangeKind.h"
#include "platform/WinError.h"
#include "script/AnsiLines.h"
#include "script/CommaText.h"
#include "script/EngineError.h"
#include "script/Sha256.h"

namespace tovrin::native {
namespace {

constexpr std::string_view kSuffixes[] = {kElementsSuffix, kDataSuffix, kWeightSuffix,
                                          kBitnessSuffix};

// The actions whose data the logs keep as one comma text, quoted once more: written, it is
// wrapped, and read back, unwrapped once.
bool NestsCommaText(std::string_view action) {
  const UndoAction* undo = FindUndoAction(action);
  return undo && undo->nestsCommaText;
}

// A weight as the logs keep it: a 32-bit number, as the reader takes it back. A weight read
// from logs as a negative number is kept as that number, not as the large unsigned one it is
// held as, which no reader would take again.
std::string WeightText(uint64_t weight) {
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(weight)));
}

// An element's data as the logs' data column has it.
std::string DataText(const UndoElement& e) {
  return NestsCommaText(e.action) ? ToCommaText({ToCommaText(e.data)}) : ToCommaText(e.data);
}

// The digest of the logs' lines, each item with its length before it, so that no two
// different logs run together into the same bytes.
std::string ColumnsDigest(const std::array<std::vector<std::string>, 4>& columns) {
  Sha256 sha;
  for (size_t k = 0; k < columns[0].size(); ++k) {
    for (const std::vector<std::string>& column : columns) {
      const std::string& item = k < column.size() ? column[k] : std::string();
      sha.Add(std::to_string(item.size())).Add(":").Add(item);
    }
  }
  return sha.FinishHex();
}

bool EqualLengths(const std::array<std::vector<std::string>, 4>& columns) {
  return std::all_of(columns.begin(), columns.end(),
                     [&](const auto& c) { return c.size() == columns[0].size(); });
}

}  // namespace

std::string InstallLogs::JournalLine(const UndoElement& e) {
  return ToCommaText(
      {e.action, DataText(e), WeightText(e.weight), std::string(BitnessText(e.bitness))});
}

std::vector<std::string> InstallLogs::ReadLines(const std::string& path, bool* exists) {
  std::string bytes;
  const WinError err = files_.ReadFile(path, bytes);
  if (exists) *exists = err == kErrorSuccess;
  if (err == kErrorFileNotFound || err == kErrorPathNotFound) return {};
  if (err != kErrorSuccess) {
    throw EngineError("The installation log " + path + " cannot be read: " + WinErrorMessage(err));
  }
  std::vector<std::string> lines = SplitCrLfLines(bytes);
  for (std::string& line : lines)
    line = DecodeAnsiLine(codec_, line);
  return lines;
}

namespace {

// Replaces a file through a copy beside it, so that a run cut off leaves the old or the new.
void ReplaceFile(FileSystem& files, const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".new";
  WinError err = files.WriteFile(temporary, bytes);
  if (err == kErrorSuccess) err = files.MoveFile(temporary, path, kMoveReplaceExisting);
  if (err != kErrorSuccess) {
    files.DeleteFile(temporary);
    throw EngineError("The installation log " + path +
                      " cannot be written: " + WinErrorMessage(err));
  }
}

}  // namespace

void InstallLogs::Record(const std::string& base, const UndoElement& element) {
  if (!pending_.empty() && !EqualsIgnoreCase(base, journalBase_)) Flush(journalBase_);
  const std::string journal = base + std::string(kJournalSuffix);
  if (pending_.empty()) {
    Settle(base);
    SettleUndone(base);
    if (files_.FileExists(journal)) Fold(base);  // left by a run that was cut off
    const std::string folder = winpath::Parent(base);
    if (!files_.DirectoryExists(folder)) {
      const WinError err = files_.CreateDirectories(folder);
      if (err != kErrorSuccess) {
        throw EngineError("The folder of the installation logs " + folder +
                          " cannot be created: " + WinErrorMessage(err));
      }
      createdFolder_ = folder;
    }
    // The journal starts with the logs' length, to which a fold that was cut off goes back.
    size_t length = 0;
    bool first = true;
    for (std::string_view suffix : kSuffixes) {
      const size_t n = ReadLines(base + std::string(suffix)).size();
      if (!first && n != length) {
        throw EngineError("The installation logs at " + base +
                          " are damaged: their files have different lengths.");
      }
      length = n;
      first = false;
    }
    const std::string head = std::to_string(length) + "\r\n";
    MarkJournal(base);
    WinError err = files_.OpenFile(journal, FileAccess::Write, FileShare::Read,
                                   FileDisposition::CreateAlways, journal_);
    if (err == kErrorSuccess) err = journal_->Write(0, head.data(), head.size());
    if (err != kErrorSuccess) {
      journal_.reset();
      throw EngineError("The installation log " + journal +
                        " cannot be written: " + WinErrorMessage(err));
    }
    journalSize_ = head.size();
    unsynced_ = 1;
    journalBase_ = base;
  }
  const std::string line = EncodeAnsiLine(codec_, JournalLine(element)) + "\r\n";
  if (!journal_) {
    // Closed while another step read it: open again at its end.
    WinError err = files_.OpenFile(journal, FileAccess::Write, FileShare::Read,
                                   FileDisposition::OpenAlways, journal_);
    if (err == kErrorSuccess) err = journal_->GetSize(journalSize_);
    if (err != kErrorSuccess) {
      journal_.reset();
      throw EngineError("The installation log " + journal +
                        " cannot be written: " + WinErrorMessage(err));
    }
  }
  // Each element is written before the change it undoes is made, so that a run killed at any
  // moment leaves it in the journal. The journal stays open, and it is made durable against a
  // power loss in batches rather than element by element: a sync costs more than copying a
  // small file.
  WinError err = journal_->Write(journalSize_, line.data(), line.size());
  if (err == kErrorSuccess && ++unsynced_ >= kSyncEvery) err = SyncJournal();
  if (err != kErrorSuccess) {
    throw EngineError("The installation log " + journal +
                      " cannot be written: " + WinErrorMessage(err));
  }
  journalSizes_.push_back(journalSize_);
  journalSize_ += line.size();
  pending_.push_back(element);
}

WinError InstallLogs::SyncJournal() {
  if (!journal_ || unsynced_ == 0) return kErrorSuccess;
  unsynced_ = 0;
  return journal_->Flush();
}

void InstallLogs::CloseJournal() {
  SyncJournal();
  journal_.reset();
}

InstallLogs::~InstallLogs() {
  CloseJournal();
}

void InstallLogs::DropLast() {
  if (pending_.empty()) return;
  const std::string journal = journalBase_ + std::string(kJournalSuffix);
  if (journal_ && journal_->SetSize(journalSizes_.back()) == kErrorSuccess) {
    journalSize_ = journalSizes_.back();
  }
  journalSizes_.pop_back();
  pending_.pop_back();
  if (pending_.empty()) {
    CloseJournal();
    // A journal without elements would look like a run that was cut off.
    RemoveJournal(journalBase_);
    journalBase_.clear();
  }
}

void InstallLogs::Fold(const std::string& base, bool keepJournal) {
  CloseJournal();
  Settle(base);
  const std::string journal = base + std::string(kJournalSuffix);
  const std::vector<std::string> lines = ReadLines(journal);
  if (lines.empty()) {
    RemoveJournal(base);
    return;
  }
  TrustJournal(base);
  const std::optional<int64_t> length = ToInt64(lines[0]);
  if (!length || *length < 0) {
    throw EngineError("The installation log " + journal + " is damaged.");
  }
  const Columns onDisk = ReadColumns(base);
  Columns columns = onDisk;
  for (size_t i = 0; i < 4; ++i) {
    if (columns[i].size() < static_cast<size_t>(*length)) {
      throw EngineError("The installation logs at " + base + " are damaged: " +
                        std::string(kSuffixes[i]) + " is shorter than its journal says.");
    }
    // A fold that was cut off is undone before it is done again.
    columns[i].resize(static_cast<size_t>(*length));
  }
  // The logs before the fold, or already with it (cut off once it was written).
  Vouch(base, columns, EqualLengths(onDisk) ? &onDisk : nullptr);
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> fields = FromCommaText(lines[k]);
    if (fields.size() != 4) {
      throw EngineError("The installation log " + journal + " is damaged.");
    }
    for (size_t i = 0; i < 4; ++i)
      columns[i].push_back(fields[i]);
  }
  BeginWrite(base, columns);
  for (size_t i = 0; i < 4; ++i)
    ReplaceFile(files_, base + std::string(kSuffixes[i]), EncodeAnsiLines(codec_, columns[i]));
  EndWrite(base, columns);
  if (!keepJournal) RemoveJournal(base);
}

std::string InstallLogs::Flush(const std::string& base, bool keepJournal) {
  CloseJournal();
  if (!pending_.empty() && !EqualsIgnoreCase(base, journalBase_)) {
    // The elements go where they are flushed: carried over from their journal.
    std::vector<UndoElement> elements = std::move(pending_);
    const std::string oldBase = journalBase_;
    pending_.clear();
    journalSizes_.clear();
    for (const UndoElement& e : elements)
      Record(base, e);
    RemoveJournal(oldBase);
  }
  const std::string journal = base + std::string(kJournalSuffix);
  if (files_.FileExists(journal)) {
    Fold(base, keepJournal);
  } else if (keepJournal) {
    // Nothing to fold: a journal without elements marks the commit all the same.
    const std::string folder = winpath::Parent(base);
    if (!files_.DirectoryExists(folder)) {
      if (const WinError err = files_.CreateDirectories(folder); err != kErrorSuccess) {
        throw EngineError("The folder of the installation logs " + folder +
                          " cannot be created: " + WinErrorMessage(err));
      }
      createdFolder_ = folder;
    }
    MarkJournal(base);
    ReplaceFile(files_, journal,
                std::to_string(ReadLines(base + std::string(kSuffixes[0])).size()) + "\r\n");
  }
  pending_.clear();
  journalSizes_.clear();
  journalBase_.clear();
  std::string created;
  created.swap(createdFolder_);
  return created;
}

bool InstallLogs::JournalFolded(const std::string& base) {
  CloseJournal();
  const std::vector<std::string> lines = ReadLines(base + std::string(kJournalSuffix));
  const std::optional<int64_t> head = lines.empty() ? std::nullopt : ToInt64(lines[0]);
  if (!head || *head < 0) return false;
  const size_t length = static_cast<size_t>(*head) + lines.size() - 1;
  for (size_t i = 0; i < 4; ++i) {
    const std::vector<std::string> column = ReadLines(base + std::string(kSuffixes[i]));
    if (column.size() != length) return false;
    for (size_t k = 1; k < lines.size(); ++k) {
      const std::vector<std::string> fields = FromCommaText(lines[k]);
      if (fields.size() != 4 || column[static_cast<size_t>(*head) + k - 1] != fields[i]) {
        return false;
      }
    }
  }
  return true;
}

void InstallLogs::DropJournal(const std::string& base) {
  CloseJournal();
  RemoveJournal(base);
  ForgetPending(base);
}

bool InstallLogs::Empty(const std::string& base) {
  for (std::string_view suffix : kSuffixes) {
    if (!ReadLines(base + std::string(suffix)).empty()) return false;
  }
  return true;
}

void InstallLogs::BeginUndone(const std::string& base, size_t count) {
  undone_.reset();
  undoneSize_ = 0;
  undoneUnsynced_ = 0;
  const std::string path = base + std::string(kUndoneSuffix);
  const std::string head = std::to_string(count) + "\r\n";
  WinError err = files_.OpenFile(path, FileAccess::Write, FileShare::Read,
                                 FileDisposition::CreateAlways, undone_);
  if (err == kErrorSuccess) err = undone_->Write(0, head.data(), head.size());
  if (err == kErrorSuccess) err = undone_->Flush();
  if (err != kErrorSuccess) {
    undone_.reset();
    throw EngineError("The installation log " + path +
                      " cannot be written: " + WinErrorMessage(err));
  }
  undoneSize_ = head.size();
}

void InstallLogs::MarkUndone(size_t position) {
  if (!undone_) return;
  const std::string line = std::to_string(position) + "\r\n";
  WinError err = undone_->Write(undoneSize_, line.data(), line.size());
  // Made durable in batches, as the journal is: an element undone again after a power loss is
  // one whose undo found it gone already.
  if (err == kErrorSuccess && ++undoneUnsynced_ >= kSyncEvery) {
    undoneUnsynced_ = 0;
    err = undone_->Flush();
  }
  if (err != kErrorSuccess) {
    throw EngineError("The installation log of an uninstall cannot be written: " +
                      WinErrorMessage(err));
  }
  undoneSize_ += line.size();
}

void InstallLogs::CloseUndone() {
  if (undone_) undone_->Flush();
  undone_.reset();
  undoneUnsynced_ = 0;
}

void InstallLogs::EndUndone(const std::string& base) {
  undone_.reset();
  files_.DeleteFile(base + std::string(kUndoneSuffix));
}

void InstallLogs::SettleUndone(const std::string& base) {
  if (undone_) return;  // this run's own uninstall, going on
  const std::string path = base + std::string(kUndoneSuffix);
  bool exists = false;
  const std::vector<std::string> lines = ReadLines(path, &exists);
  if (!exists) return;
  const int64_t count = lines.empty() ? -1 : ToInt64(lines[0]).value_or(-1);
  std::vector<UndoElement> elements = ReadSettled(base);
  // The positions are those of the logs the uninstall began with; logs that have changed
  // since (what was left of it, written whole) are taken as they are.
  if (count >= 0 && static_cast<size_t>(count) == elements.size() && lines.size() > 1) {
    std::vector<bool> undone(elements.size(), false);
    for (size_t k = 1; k < lines.size(); ++k) {
      const std::optional<int64_t> at = ToInt64(lines[k]);
      if (at && *at >= 0 && static_cast<size_t>(*at) < undone.size()) {
        undone[static_cast<size_t>(*at)] = true;
      }
    }
    std::vector<UndoElement> left;
    for (size_t n = 0; n < elements.size(); ++n) {
      if (!undone[n]) left.push_back(std::move(elements[n]));
    }
    Rewrite(base, left);
  }
  files_.DeleteFile(path);
}

bool InstallLogs::Ensure(const std::string& base, bool create) {
  // Only looks (and makes the four files where none is): it may run while another setup of the
  // product holds the logs, so a replacement that is under way is left to its writer.
  if (winpath::Parent(base).empty()) return false;
  size_t present = 0;
  for (std::string_view suffix : kSuffixes)
    present += files_.FileExists(base + std::string(suffix)) ? 1 : 0;
  if (present == 4) return true;
  if (!create || present != 0) return false;
  const Columns none;
  BeginWrite(base, none);
  for (std::string_view suffix : kSuffixes) {
    if (files_.WriteFile(base + std::string(suffix), "") != kErrorSuccess) return false;
  }
  EndWrite(base, none);
  return true;
}

std::vector<UndoElement> InstallLogs::Read(const std::string& base) {
  Settle(base);
  SettleUndone(base);
  if (files_.FileExists(base + std::string(kJournalSuffix)) &&
      !(pending_.size() && EqualsIgnoreCase(base, journalBase_))) {
    Fold(base);
  }
  return ReadSettled(base);
}

InstallLogs::Columns InstallLogs::ReadColumns(const std::string& base) {
  Columns columns;
  for (size_t i = 0; i < 4; ++i)
    columns[i] = ReadLines(base + std::string(kSuffixes[i]));
  return columns;
}

void InstallLogs::Vouch(const std::string& base, const Columns& columns,
                        const Columns* alternative) {
  if (!ledger_) return;
  const std::vector<std::string> kept = ledger_->Digests(base);
  if (kept.empty()) return;  // logs of a setup that kept no digest
  const auto matches = [&](const Columns& c) {
    return std::find(kept.begin(), kept.end(), ColumnsDigest(c)) != kept.end();
  };
  if (matches(columns) || (alternative && matches(*alternative))) return;
  throw EngineError("The installation logs at " + base +
                    " are not as the setup wrote them: they were changed since, and what they "
                    "say is not done (nothing was deleted or changed).");
}

void InstallLogs::BeginWrite(const std::string& base, const Columns& to) {
  if (!ledger_) return;
  std::vector<std::string> kept = ledger_->Digests(base);
  if (kept.empty()) {
    // Bound from this write on: until it is done, the logs as they are stay valid.
    const Columns now = ReadColumns(base);
    if (EqualLengths(now)) kept.push_back(ColumnsDigest(now));
  }
  const std::string next = ColumnsDigest(to);
  if (std::find(kept.begin(), kept.end(), next) == kept.end()) kept.push_back(next);
  ledger_->Keep(base, kept);
}

void InstallLogs::EndWrite(const std::string& base, const Columns& to) {
  if (ledger_) ledger_->Keep(base, {ColumnsDigest(to)});
}

void InstallLogs::MarkJournal(const std::string& base) {
  if (ledger_) ledger_->Keep(base + std::string(kJournalSuffix), {"begun"});
}

void InstallLogs::RemoveJournal(const std::string& base) {
  const std::string journal = base + std::string(kJournalSuffix);
  files_.DeleteFile(journal);
  if (ledger_) ledger_->Keep(journal, {});
}

void InstallLogs::TrustJournal(const std::string& base) {
  const std::string journal = base + std::string(kJournalSuffix);
  if (!ledger_ || !ledger_->Digests(journal).empty()) return;
  throw EngineError("The installation log " + journal +
                    " was not begun by a run of the setup: what it says is not done. Delete it "
                    "to go on.");
}

std::vector<UndoElement> InstallLogs::ReadSettled(const std::string& base) {
  const Columns columns = ReadColumns(base);
  if (!EqualLengths(columns)) {
    throw EngineError("The installation logs at " + base +
                      " are damaged: their files have different lengths.");
  }
  Vouch(base, columns);
  std::vector<UndoElement> elements;
  for (size_t n = 0; n < columns[0].size(); ++n) {
    elements.push_back(
        ParseElement(columns[0][n], columns[1][n], columns[2][n], columns[3][n], base, n + 1));
  }
  return elements;
}

std::vector<UndoElement> InstallLogs::ReadJournal(const std::string& base) {
  CloseJournal();
  const std::vector<std::string> lines = ReadLines(base + std::string(kJournalSuffix));
  if (!lines.empty()) TrustJournal(base);
  std::vector<UndoElement> elements;
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> fields = FromCommaText(lines[k]);
    if (fields.size() != 4) {
      throw EngineError("The installation log " + base + std::string(kJournalSuffix) +
                        " is damaged.");
    }
    elements.push_back(ParseElement(fields[0], fields[1], fields[2], fields[3], base, k));
  }
  return elements;
}

void InstallLogs::DiscardJournal(const std::string& base) {
  CloseJournal();
  const std::string journal = base + std::string(kJournalSuffix);
  const std::vector<std::string> lines = ReadLines(journal);
  if (!lines.empty()) TrustJournal(base);
  if (const std::optional<int64_t> length = lines.empty() ? std::nullopt : ToInt64(lines[0]);
      length && *length >= 0) {
    const Columns onDisk = ReadColumns(base);
    Columns columns = onDisk;
    bool folded = false;
    for (std::vector<std::string>& column : columns) {
      if (column.size() <= static_cast<size_t>(*length)) continue;
      column.resize(static_cast<size_t>(*length));
      folded = true;
    }
    if (folded) {
      // A fold of the journal, whole or cut off, taken back from the logs.
      Vouch(base, columns, EqualLengths(onDisk) ? &onDisk : nullptr);
      BeginWrite(base, columns);
      for (size_t i = 0; i < 4; ++i) {
        if (columns[i].size() == onDisk[i].size()) continue;
        ReplaceFile(files_, base + std::string(kSuffixes[i]), EncodeAnsiLines(codec_, columns[i]));
      }
      EndWrite(base, columns);
    }
  }
  RemoveJournal(base);
  ForgetPending(base);
}

void InstallLogs::KeepJournal(const std::string& base, const std::vector<UndoElement>& elements) {
  CloseJournal();
  const std::string journal = base + std::string(kJournalSuffix);
  const std::vector<std::string> lines = ReadLines(journal);
  if (lines.empty()) return;
  std::vector<std::string> kept = {lines[0]};  // the logs' length when the journal began
  for (const UndoElement& e : elements)
    kept.push_back(JournalLine(e));
  ReplaceFile(files_, journal, EncodeAnsiLines(codec_, kept));
  // The journal file holds them now, for the next fold; none is pending any more.
  ForgetPending(base);
}

void InstallLogs::ForgetPending(const std::string& base) {
  if (!EqualsIgnoreCase(base, journalBase_)) return;
  pending_.clear();
  journalSizes_.clear();
  journalBase_.clear();
}

void InstallLogs::Rewrite(const std::string& base, const std::vector<UndoElement>& elements) {
  CloseJournal();
  Settle(base);
  Columns columns;
  for (const UndoElement& e : elements) {
    columns[0].push_back(e.action);
    columns[1].push_back(DataText(e));
    columns[2].push_back(WeightText(e.weight));
    columns[3].emplace_back(BitnessText(e.bitness));
  }
  BeginWrite(base, columns);
  for (size_t i = 0; i < 4; ++i) {
    const std::string path = base + std::string(kSuffixes[i]) + std::string(kNextSuffix);
    if (const WinError err = files_.WriteFile(path, EncodeAnsiLines(codec_, columns[i]));
        err != kErrorSuccess) {
      for (std::string_view suffix : kSuffixes)
        files_.DeleteFile(base + std::string(suffix) + std::string(kNextSuffix));
      throw EngineError("The installation log " + path +
                        " cannot be written: " + WinErrorMessage(err));
    }
  }
  // From here on the new logs are whole: whoever comes next puts them in place.
  const std::string marker = base + std::string(kRewriteSuffix);
  if (const WinError err = files_.WriteFile(marker, ""); err != kErrorSuccess) {
    for (std::string_view suffix : kSuffixes)
      files_.DeleteFile(base + std::string(suffix) + std::string(kNextSuffix));
    throw EngineError("The installation log " + marker +
                      " cannot be written: " + WinErrorMessage(err));
  }
  Settle(base);
  EndWrite(base, columns);
}

void InstallLogs::Settle(const std::string& base) {
  // A file replaced through a copy beside it (ReplaceFile) that was cut off before the rename:
  // the old file stands, the copy is nothing.
  for (std::string_view suffix :
       {kElementsSuffix, kDataSuffix, kWeightSuffix, kBitnessSuffix, kJournalSuffix}) {
    files_.DeleteFile(base + std::string(suffix) + ".new");
  }
  const std::string marker = base + std::string(kRewriteSuffix);
  const bool complete = files_.FileExists(marker);
  for (std::string_view suffix : kSuffixes) {
    const std::string path = base + std::string(suffix);
    const std::string next = path + std::string(kNextSuffix);
    if (!files_.FileExists(next)) continue;
    if (!complete) {
      files_.DeleteFile(next);  // a replacement that never got whole
    } else if (const WinError err = files_.MoveFile(next, path, kMoveReplaceExisting);
               err != kErrorSuccess) {
      throw EngineError("The installation log " + path +
                        " cannot be written: " + WinErrorMessage(err));
    }
  }
  if (complete) files_.DeleteFile(marker);
}

UndoElement InstallLogs::ParseElement(const std::string& action, const std::string& data,
                                      const std::string& weight, const std::string& bitness,
                                      const std::string& base, size_t line) {
  UndoElement e;
  e.action = action;
  e.data = FromCommaText(data);
  // A single item that is itself a comma text was quoted once more when it was written.
  if (NestsCommaText(e.action) && e.data.size() == 1) e.data = FromCommaText(e.data[0]);
  const std::optional<int32_t> w = ToInt32(weight);
  if (!w) {
    throw EngineError("The installation logs at " + base + " are damaged: line " +
                      std::to_string(line) + " of the weights is no number.");
  }
  e.weight = static_cast<uint64_t>(static_cast<uint32_t>(*w));
  e.bitness = ParseBitness(bitness);
  return e;
}

void InstallLogs::Delete(const std::string& base, bool keepProgress) {
  CloseJournal();
  // The digest goes first: cut off in between, the logs are left unbound rather than the
  // registry with a digest of logs that are gone.
  if (ledger_) ledger_->Keep(base, {});
  // With whatever a replacement cut off left beside them.
  for (std::string_view suffix : kSuffixes) {
    files_.DeleteFile(base + std::string(suffix));
    files_.DeleteFile(base + std::string(suffix) + ".new");
    files_.DeleteFile(base + std::string(suffix) + std::string(kNextSuffix));
  }
  RemoveJournal(base);
  files_.DeleteFile(base + std::string(kJournalSuffix) + ".new");
  files_.DeleteFile(base + std::string(kRewriteSuffix));
  if (!keepProgress) EndUndone(base);
}

}  // namespace tovrin::native
