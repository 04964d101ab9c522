// INI files: "Edit INI File" writes, adds to a list, or removes an entry; its undo takes out
// what it added as a whole item, or puts back what it overwrote, and a section or file it
// leaves empty goes.
#include "native/changes/IniFiles.h"

#include "formats/IniDocument.h"
#include "formats/Text.h"
#include "native/FileOperations.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "platform/WinError.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr uint64_t kWeight = 10240;

// The queued form of an "Edit INI File" statement.
struct IniChange {
  std::string file, section, key, value;
  std::string action;  // "1" only when absent, "2" remove, "3" add to the list, "4" take out of it
  static constexpr std::string IniChange::*kFields[] = {&IniChange::file, &IniChange::section,
                                                        &IniChange::key, &IniChange::value,
                                                        &IniChange::action};
};

std::vector<std::string> Pack(const PackInput& in) {
  std::string folder = in.Path(1);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return ToFields(IniChange{folder + in.Expanded(2), in.Expanded(4), in.Expanded(5), in.Expanded(6),
                            in.Expanded(3)});
}

// An INI file read and written as Windows' profile functions do it, in the ANSI code page.
class ProfileFile {
 public:
  ProfileFile(TNativeThread& t, std::string path)
      : t_(t), platform_(t.services().platform), path_(std::move(path)) {}
  WinError Load() {
    std::string bytes;
    const WinError err = platform_.Files().ReadFile(path_, bytes);
    if (err == kErrorFileNotFound) return kErrorSuccess;  // written, it is made
    if (err != kErrorSuccess) return err;
    doc_ = IniDocument::Parse(platform_.Codec().ToUtf8(bytes));
    return kErrorSuccess;
  }
  WinError Save() { return ReplaceWhole(t_, path_, platform_.Codec().FromUtf8(doc_.ToText())); }
  IniDocument& doc() { return doc_; }

 private:
  TNativeThread& t_;
  Platform& platform_;
  std::string path_;
  IniDocument doc_;
};

bool EditIniFile(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  const IniChange change = FromFields<IniChange>(t.parameters());
  const std::string& file = change.file;
  const std::string& section = change.section;
  const std::string& key = change.key;
  std::string value = change.value;
  const std::string action = std::string(TrimBlanks(change.action));
  if (TrimBlanks(file).empty()) return t.Refuse("No INI file is named.");

  ProfileFile ini(t, file);
  const WinError loaded = ini.Load();
  std::string current;
  const bool existed = loaded == kErrorSuccess && ini.doc().Get(section, key, current);
  const std::string item = value;
  bool remove = action == "2";
  if (action == "4") {
    if (!RemoveListItem(current, value)) return true;
    value = current;
    remove = TrimBlanks(current).empty();
  } else if ((action == "1" || action == "3") && !current.empty()) {
    if (action == "1") return true;
    // An item in the list already (a repair) is not added again.
    if (std::string copy = current; RemoveListItem(copy, value)) return true;
    value = value + ", " + current;
  }
  const std::string description = file + ": [" + section + "] " + key + "=" + value;
  if (!t.StepProgress(description, kWeight)) return false;
  bool recorded = false;
  if (action != "2" && action != "4") {
    std::vector<std::string> fields = {file, section, key, action == "3" ? item : ""};
    // A value that is overwritten comes back when the change is undone.
    if (existed && action != "3") fields.push_back(current);
    recorded = t.RecordUndo({"Remove INI Entry", std::move(fields), kWeight});
  }
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        ProfileFile target(t, file);
        if (const WinError err = target.Load(); err != kErrorSuccess) return err;
        if (remove) {
          if (!target.doc().DeleteKey(section, key)) return kErrorSuccess;
        } else {
          target.doc().Set(section, key, value);
        }
        return target.Save();
      },
      description);
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + description + " >");
  return true;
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
  if (t.BehindLink(file)) return UndoStep(t, description, e.weight, uninstall);
  const StepResult r = t.Attempt([&] { return edit(changed); }, description);
  if (r == StepResult::Aborted) return false;
  if (r == StepResult::Done && changed) t.Trace("        < " + description + " >");
  return UndoStep(t, description, e.weight, uninstall);
}

std::vector<std::string> IniFileOf(const UndoElement& e) {
  return {Item(e, 0)};
}

}  // namespace

bool RemoveListItem(std::string& list, std::string_view item) {
  const std::string_view wanted = TrimBlanks(item);
  if (wanted.empty()) return false;
  // The items with where each starts and ends in the text.
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    spans.emplace_back(start, comma == std::string::npos ? list.size() : comma);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto [begin, end] = spans[i];
    if (!EqualsIgnoreCase(TrimBlanks(std::string_view(list).substr(begin, end - begin)), wanted)) {
      continue;
    }
    if (spans.size() == 1) {
      list.clear();
    } else if (i + 1 < spans.size()) {
      // The item and the separator after it; the next item keeps no leading blank at the start.
      list.erase(begin, spans[i + 1].first - begin);
      if (i == 0) {
        size_t blanks = 0;
        while (blanks < list.size() && (list[blanks] == ' ' || list[blanks] == '\t'))
          ++blanks;
        list.erase(0, blanks);
      }
    } else {
      // The last item goes with the separator before it.
      list.erase(spans[i - 1].second, end - spans[i - 1].second);
    }
    return true;
  }
  return false;
}

const ChangeModule& IniFileChanges() {
  static const ChangeModule module = {{{"Edit INI File", Pack, EditIniFile}},
                                      {{"Remove INI Entry", RemoveIniEntry, IniFileOf, true}}};
  return module;
}

}  // namespace tovrin::native
