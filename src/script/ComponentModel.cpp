/*
 * Keeps the installer's component tables and saves or restores them, together with a set of
 * variables, in the feature selection file. ComponentModel holds parallel names, states and
 * descriptions, a flat list of name and size pairs, and deleted, hidden and fixed name lists, all
 * behind one mutex. The public methods lock it, while Find, FindSize, SizeOf and SelectedAt take
 * no lock and are called with it held. SaveFeatureSelections snapshots the tables and writes six
 * "$"-ended sections, four single lines and then name and value pairs. LoadFeatureSelections reads
 * that layout back into the model and the variables, and UpdatePersistentVariables rewrites only
 * the pairs.
 */
#include "script/ComponentModel.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/AnsiLines.h"
#include "script/VariableManager.h"

namespace tovrin {
namespace {

constexpr std::string_view kSectionEnd = "$";
// This line, among the name and value pairs, introduces the 64-bit mode and the two settings after
// it.
constexpr std::string_view kModeMarker = "KUVO64WOW";
constexpr std::string_view kLineBreak = "$NEWLINE$";

// The whole text must be a decimal integer; empty, partly numeric or overflowing text gives
// nullopt, which SizeOf turns into 0.
std::optional<int64_t> ParseSize(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool Contains(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& item) { return EqualsIgnoreCase(item, name); });
}

// Line breaks of any kind would end a line of the file early: they are written as the text
// that expansion turns back into a line break.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += kLineBreak;
      // Example: "a\r\nb" becomes "a$NEWLINE$b", while a lone CR or a lone LF each becomes one
      // marker.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A list item or a variable name could be mistaken for the file's own markers: the lone "$"
// that ends a section, and the name that introduces the 64-bit mode. Such items, and items
// that start with "$", are written behind "$$", which reading removes again.
std::string EscapeName(std::string_view name) {
  std::string line = OneLine(name);
  // Empty text is written as it is, and the marker test ignores ASCII case; for example, "$"
  // becomes "$$$" and "kuvo64wow" becomes "$$kuvo64wow".
  if (line.empty() || (line[0] != '$' && !AsciiEqualsIgnoreCase(line, kModeMarker))) return line;
  return "$$" + line;
}

std::string UnescapeName(std::string_view line) {
  // Only one "$$" is removed, so "$$$" reads back as "$".
  if (line.size() >= 2 && line[0] == '$' && line[1] == '$') line.remove_prefix(2);
  // Names come from expanded text, where the one-line form was a line break.
  return NewlineToLineBreak(line);
}

// Name and size pairs: an unpaired last line would shift every pair after it.
std::vector<std::string> Paired(std::vector<std::string> pairs) {
  // Example: "a","10","b" keeps "a","10".
  if (pairs.size() % 2 != 0) pairs.pop_back();
  return pairs;
}

class LineReader {
 public:
  explicit LineReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool AtEnd() const { return next_ >= lines_.size(); }
  // Past the end, Next gives "" instead of failing, so a short file simply yields empty values.
  std::string Next() { return AtEnd() ? std::string() : lines_[next_++]; }
  // The items up to the "$" that ends the section (or the end of the file).
  std::vector<std::string> Section() {
    std::vector<std::string> items;
    while (!AtEnd()) {
      const std::string line = Next();
      // The end marker is compared before unescaping, so an escaped "$" item stays an item.
      if (line == kSectionEnd) break;
      items.push_back(UnescapeName(line));
    }
    return items;
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// ComponentModel

void ComponentModel::Clear() {
  std::lock_guard lock(mutex_);
  // Occupied space is reset along with the tables.
  lists_ = Lists{};
  occupied_ = 0;
}

void ComponentModel::SetSizes(std::vector<std::string> pairs) {
  std::lock_guard lock(mutex_);
  lists_.sizes = Paired(std::move(pairs));
}

ComponentModel::Lists ComponentModel::Snapshot() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can read it without holding the lock.
  return lists_;
}

void ComponentModel::Append(const Lists& lists, bool withSizes) {
  std::lock_guard lock(mutex_);
  const auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  // States stay in step with names, on both sides, whatever the file held.
  lists_.states.resize(lists_.names.size());
  // Example: a model with 3 names and 2 states and a file with 2 names and 3 states give model
  // states padded to 3 and file states cut to 2, for 5 names and 5 states.
  std::vector<std::string> states = lists.states;
  states.resize(lists.names.size());
  append(lists_.names, lists.names);
  append(lists_.states, states);
  // The file carries no descriptions, so loaded components get empty ones.
  lists_.descriptions.resize(lists_.names.size());
  // Without withSizes, the model's own sizes stay as they are and the file's sizes are dropped.
  if (withSizes) append(lists_.sizes, Paired(lists.sizes));
  append(lists_.deleted, lists.deleted);
  append(lists_.hidden, lists.hidden);
  append(lists_.fixed, lists.fixed);
}

int64_t ComponentModel::Find(std::string_view name) const {
  // Returns the first case-insensitive match; no lock is taken because callers already hold
  // mutex_.
  for (size_t i = 0; i < lists_.names.size(); ++i) {
    if (EqualsIgnoreCase(lists_.names[i], name)) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t ComponentModel::FindSize(std::string_view name) const {
  // Names stand at even positions only: a component called "1024" never matches a size.
  for (size_t i = 0; i + 1 < lists_.sizes.size(); i += 2) {
    if (EqualsIgnoreCase(lists_.sizes[i], name)) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t ComponentModel::SizeOf(std::string_view name) const {
  const int64_t at = FindSize(name);
  if (at < 0) return 0;
  // Size text that cannot be parsed counts as 0.
  return ParseSize(lists_.sizes[static_cast<size_t>(at) + 1]).value_or(0);
}

bool ComponentModel::SelectedAt(size_t index) const {
  if (index >= lists_.states.size()) return false;
  // A state of "TRUE" in any ASCII case counts as selected, while a missing state or any other
  // text does not.
  if (!AsciiEqualsIgnoreCase(lists_.states[index], "TRUE")) return false;
  // A deleted component is never selected, whatever its state.
  return !Contains(lists_.deleted, lists_.names[index]);
}

void ComponentModel::DefineComponent(std::string_view name, std::string_view description,
                                     bool selected) {
  std::lock_guard lock(mutex_);
  const int64_t at = Find(name);
  // A size pair with "0" is added for any name that has none, even when the component already
  // exists.
  if (FindSize(name) < 0) {
    lists_.sizes.emplace_back(name);
    lists_.sizes.emplace_back("0");
  }
  if (at >= 0) {
    const size_t i = static_cast<size_t>(at);
    // Redefining a deleted component brings it back.
    std::erase_if(lists_.deleted, [&](const std::string& d) { return EqualsIgnoreCase(d, name); });
    if (lists_.descriptions.size() <= i) lists_.descriptions.resize(i + 1);
    lists_.descriptions[i] = std::string(description);
    // A redefinition keeps the selection the user (or an earlier run) made.
    if (lists_.states.size() <= i) {
      lists_.states.resize(i);
      lists_.states.push_back(BoolText(selected));
    }
    return;
  }
  lists_.names.emplace_back(name);
  // Descriptions are padded the same way, so the new description lands at the new name's index.
  lists_.descriptions.resize(lists_.names.size() - 1);
  lists_.descriptions.emplace_back(description);
  // States loaded from a file may be fewer than the names: pad, so the new state is its own.
  lists_.states.resize(lists_.names.size() - 1);
  lists_.states.push_back(BoolText(selected));
}

void ComponentModel::SetComponentState(std::string_view name, bool selected) {
  std::lock_guard lock(mutex_);
  const int64_t at = Find(name);
  // Unknown names are ignored.
  if (at < 0) return;
  const size_t i = static_cast<size_t>(at);
  if (lists_.states.size() <= i) lists_.states.resize(i + 1);
  lists_.states[i] = BoolText(selected);
}

bool ComponentModel::SetComponentSpace(std::string_view name, int64_t size) {
  std::lock_guard lock(mutex_);
  // Only existing components get a size, and false tells the caller the name is unknown.
  if (Find(name) < 0) return false;
  const int64_t at = FindSize(name);
  if (at >= 0) {
    lists_.sizes[static_cast<size_t>(at) + 1] = std::to_string(size);
  } else {
    lists_.sizes.emplace_back(name);
    lists_.sizes.push_back(std::to_string(size));
  }
  return true;
}

void ComponentModel::CopySize(std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  const int64_t size = SizeOf(from);
  // Nothing is copied when the source size is missing, unparseable or zero, or when copying onto
  // itself; the target need not be a component.
  if (size == 0 || EqualsIgnoreCase(from, to)) return;
  const int64_t at = FindSize(to);
  if (at >= 0) {
    lists_.sizes[static_cast<size_t>(at) + 1] = std::to_string(size);
  } else {
    lists_.sizes.emplace_back(to);
    lists_.sizes.push_back(std::to_string(size));
  }
}

namespace {

void SetListed(std::vector<std::string>& list, std::string_view name, bool listed, bool exists) {
  // Removing takes out only the first matching entry.
  if (!listed) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const std::string& item) {
      return EqualsIgnoreCase(item, name);
    });
    if (it != list.end()) list.erase(it);
    return;
  }
  // Only existing components are added, and each only once.
  if (exists && !Contains(list, name)) list.emplace_back(name);
}

}  // namespace

void ComponentModel::SetChoice(std::string_view name, bool changeable) {
  std::lock_guard lock(mutex_);
  // A component that is not changeable is listed as fixed.
  SetListed(lists_.fixed, name, !changeable, Find(name) >= 0);
}

void ComponentModel::SetVisibility(std::string_view name, bool visible) {
  std::lock_guard lock(mutex_);
  SetListed(lists_.hidden, name, !visible, Find(name) >= 0);
}

void ComponentModel::DeleteComponent(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Deleting only flags the name, so its entries stay in the tables and in the saved file.
  if (Find(name) >= 0 && !Contains(lists_.deleted, name)) lists_.deleted.emplace_back(name);
}

void ComponentModel::MergeStates(const std::vector<std::string>& names,
                                 const std::vector<std::string>& states) {
  std::lock_guard lock(mutex_);
  // Pairs beyond the shorter of the two lists are ignored; every model entry with a matching name
  // takes the state, and unknown names are skipped.
  for (size_t n = 0; n < names.size() && n < states.size(); ++n) {
    for (size_t i = 0; i < lists_.names.size(); ++i) {
      if (!EqualsIgnoreCase(lists_.names[i], names[n])) continue;
      if (lists_.states.size() <= i) lists_.states.resize(i + 1);
      lists_.states[i] = states[n];
    }
  }
}

void ComponentModel::ReplaceFlags(std::vector<std::string> deleted, std::vector<std::string> hidden,
                                  std::vector<std::string> fixed) {
  std::lock_guard lock(mutex_);
  lists_.deleted = std::move(deleted);
  lists_.hidden = std::move(hidden);
  lists_.fixed = std::move(fixed);
}

bool ComponentModel::Exists(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return Find(name) >= 0;
}

bool ComponentModel::IsSelected(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const int64_t at = Find(name);
  return at >= 0 && SelectedAt(static_cast<size_t>(at));
}

bool ComponentModel::ListedWithParents(const std::vector<std::string>& list,
                                       std::string_view name) const {
  // Walks up the backslash-separated parents: "Main\Docs\Extra" is checked first, then
  // "Main\Docs", then "Main", so hiding or fixing a parent also covers its children.
  for (;;) {
    if (Contains(list, name)) return true;
    const size_t slash = name.rfind('\\');
    if (slash == std::string_view::npos) return false;
    name = name.substr(0, slash);
  }
}

bool ComponentModel::IsHidden(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return ListedWithParents(lists_.hidden, name);
}

bool ComponentModel::IsFixed(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return ListedWithParents(lists_.fixed, name);
}

std::string ComponentModel::Description(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const int64_t at = Find(name);
  // Returns "" for an unknown name or one whose description was never set.
  if (at < 0 || static_cast<size_t>(at) >= lists_.descriptions.size()) return {};
  return lists_.descriptions[static_cast<size_t>(at)];
}

int64_t ComponentModel::ComponentSize(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return SizeOf(name);
}

int64_t ComponentModel::SelectedSpace() const {
  std::lock_guard lock(mutex_);
  uint64_t sum = 0;  // wraps rather than overflowing on absurd sizes
  for (size_t i = 0; i < lists_.names.size(); ++i) {
    // Each selected name contributes the size from its first size pair, and 0 if it has none.
    if (SelectedAt(i)) sum += static_cast<uint64_t>(SizeOf(lists_.names[i]));
  }
  return static_cast<int64_t>(sum);
}

int64_t ComponentModel::RequiredSpace() const {
  // SelectedSpace takes the lock on its own, so it runs before this method takes the lock.
  const int64_t selected = SelectedSpace();
  std::lock_guard lock(mutex_);
  // The unsigned subtraction wraps instead of overflowing; for example, 500 selected and 200
  // occupied give 300, and 200 selected and 500 occupied give -300.
  return static_cast<int64_t>(static_cast<uint64_t>(selected) - static_cast<uint64_t>(occupied_));
}

void ComponentModel::SetOccupiedSpace(int64_t space) {
  std::lock_guard lock(mutex_);
  occupied_ = space;
}

int64_t ComponentModel::OccupiedSpace() const {
  std::lock_guard lock(mutex_);
  return occupied_;
}

// ---------------------------------------------------------------------------------------------
// The feature selection file

namespace {

void AppendVariableLines(std::vector<std::string>& lines, const SelectionContext& context) {
  const TVariableManager& vars = context.vars;
  // Each persistent variable becomes an escaped name line followed by a one-line value line.
  for (const std::string& name : context.persistentVariables) {
    lines.push_back(EscapeName(name));
    lines.push_back(OneLine(vars.GetVariable(name)));
  }
  // The marker is written unescaped, which is how LoadFeatureSelections tells it apart from a
  // variable of the same name, since EscapeName puts "$$" before such a name.
  lines.emplace_back(kModeMarker);
  lines.emplace_back(BitnessText(context.sixtyFourBitMode));
  // These two follow the marker as plain pairs, and the loader assigns them without making them
  // persistent.
  lines.emplace_back("OVERRIDECACHE");
  lines.push_back(OneLine(vars.GetVariable("OVERRIDECACHE")));
  lines.emplace_back("NATIVE_ENGINE");
  lines.push_back(OneLine(vars.GetVariable("NATIVE_ENGINE")));
}

// Writes the file whole: through a temporary file in the same folder that then replaces it, so
// that a failure never leaves half a file.
WinError ReplaceWhole(FileSystem& files, TextCodec& codec, std::string_view path,
                      const std::vector<std::string>& lines) {
  const std::string bytes = EncodeAnsiLines(codec, lines);
  // The temporary file is created in the target's own folder, so the move replaces the file within
  // that folder.
  const std::string folder(winpath::Parent(files.FullPath(path)));
  std::string temporary;
  WinError err =
      files.CreateTempFile(folder, "kaz", static_cast<uint32_t>(bytes.size()), temporary);
  if (err != kErrorSuccess) return err;
  err = files.WriteFile(temporary, bytes);
  // kMoveReplaceExisting lets the move overwrite a file already at the path.
  if (err == kErrorSuccess) err = files.MoveFile(temporary, path, kMoveReplaceExisting);
  // Any failure after creation removes the temporary file, while a failed creation leaves nothing
  // to remove.
  if (err != kErrorSuccess) files.DeleteFile(temporary);
  return err;
}

}  // namespace

WinError SaveFeatureSelections(FileSystem& files, TextCodec& codec, std::string_view path,
                               const ComponentModel& model, const SelectionContext& context,
                               std::string_view cacheFolder) {
  // The lists are copied under the model's lock, and the file is then built and written without
  // holding it.
  const ComponentModel::Lists lists = model.Snapshot();
  std::vector<std::string> lines;
  const auto line = [&](std::string_view s) { lines.emplace_back(s); };
  const auto section = [&](const std::vector<std::string>& items) {
    for (const std::string& item : items)
      line(EscapeName(item));
    line(kSectionEnd);
  };
  section(lists.names);
  std::vector<std::string> states = lists.states;
  // States are cut or padded to the number of names, so line i of both sections describes the same
  // component.
  states.resize(lists.names.size());
  section(states);
  section(lists.deleted);
  section(lists.hidden);
  section(lists.fixed);
  section(lists.sizes);
  const TVariableManager& vars = context.vars;
  for (const char* name : {"TARGETDIR", "ALLUSERS", "STARTMENU"})
    line(OneLine(vars.GetVariable(name)));
  line(OneLine(cacheFolder));
  AppendVariableLines(lines, context);
  return ReplaceWhole(files, codec, path, lines);
}

WinError UpdatePersistentVariables(FileSystem& files, TextCodec& codec, std::string_view path,
                                   const SelectionContext& context) {
  std::string bytes;
  // Read failures are returned unchanged.
  if (const WinError err = files.ReadFile(path, bytes); err != kErrorSuccess) return err;
  // The six sections and the four lines after them stay as the installation wrote them.
  std::vector<std::string> lines = DecodeAnsiLines(codec, bytes);
  size_t kept = 0;
  // Counts lines up to and including the sixth "$", so kept ends just past it.
  for (int section = 0; section < 6 && kept < lines.size(); ++kept) {
    if (lines[kept] == kSectionEnd) ++section;
  }
  // The four single lines are kept too, clamped to the file's length when the file is shorter.
  kept = std::min(kept + 4, lines.size());
  // Everything after is dropped and rewritten from context, so variables that are no longer
  // persistent disappear from the file.
  lines.resize(kept);
  AppendVariableLines(lines, context);
  return ReplaceWhole(files, codec, path, lines);
}

bool LoadFeatureSelections(FileSystem& files, TextCodec& codec, std::string_view path,
                           SelectionLoadMode mode, ComponentModel& model,
                           const SelectionContext& context, std::string* cacheFolder) {
  std::string bytes;
  // A missing or unreadable file reports false and leaves the model untouched.
  if (files.ReadFile(path, bytes) != kErrorSuccess) return false;
  LineReader reader(DecodeAnsiLines(codec, bytes));
  ComponentModel::Lists loaded;
  loaded.names = reader.Section();
  loaded.states = reader.Section();
  loaded.deleted = reader.Section();
  loaded.hidden = reader.Section();
  loaded.fixed = reader.Section();
  loaded.sizes = reader.Section();
  // Merge only updates the states of components already known and replaces the three flag lists;
  // no names or sizes are added.
  if (mode == SelectionLoadMode::Merge) {
    model.MergeStates(loaded.names, loaded.states);
    model.ReplaceFlags(loaded.deleted, loaded.hidden, loaded.fixed);
  } else {
    // The other modes append the file's tables, and only ReplaceKeepingSizes appends its sizes
    // too.
    model.Append(loaded, mode == SelectionLoadMode::ReplaceKeepingSizes);
  }

  TVariableManager& vars = context.vars;
  constexpr std::string_view kSource = "LoadComponents";
  for (const char* name : {"TARGETDIR", "ALLUSERS", "STARTMENU"}) {
    // A file that ends early returns true with the remaining variables unassigned.
    if (reader.AtEnd()) return true;
    vars.AssignVariable(name, reader.Next(), kSource);
  }
  // This line is read even when the file ends here, in which case it is "".
  const std::string cache = reader.Next();
  if (cacheFolder) *cacheFolder = cache;

  // Name and value pairs: the persistent variables, then the 64-bit mode and two settings.
  int trailing = 0;
  while (!reader.AtEnd()) {
    const std::string line = reader.Next();
    const std::string value = reader.Next();
    // The marker is compared raw and in exact case, and only outside the two pairs that follow it.
    if (line == kModeMarker && trailing == 0) {
      context.sixtyFourBitMode = ParseBitness(value);
      trailing = 2;
      continue;
    }
    const std::string name = UnescapeName(line);
    // The two pairs after the marker are assigned without being added to the persistent list.
    if (trailing > 0) {
      --trailing;
      vars.AssignVariable(name, value, kSource);
      continue;
    }
    if (name.empty()) continue;
    vars.AssignVariable(name, value, kSource);
    // Assigned names join the persistent list once, compared ignoring case, so the next save
    // writes them again.
    if (std::none_of(context.persistentVariables.begin(), context.persistentVariables.end(),
                     [&](const std::string& p) { return EqualsIgnoreCase(p, name); })) {
      context.persistentVariables.push_back(name);
    }
  }
  return true;
}

}  // namespace tovrin
