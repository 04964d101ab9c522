/*
 * Keeps the script's variables in one case-insensitive hash table guarded by a mutex. Each entry
 * carries the order of its first definition, so ListAll and ExportVariables return variables in
 * that order even though the map is unordered. SetValue, Remove, Clear and ImportVariables bump
 * version_ when the table changes. DefineVariable, AssignVariable and the read helpers are built
 * on those primitives, and each primitive takes the lock for its own step only. Free functions
 * handle the reference syntax, boolean text, line-break markers and compile-time "#NAME#"
 * expansion.
 */
#include "script/VariableManager.h"

#include <algorithm>

#include "script/CommaText.h"

namespace tovrin {

void TVariableManager::SetValue(std::string_view name, std::string_view value) {
  // Empty names never enter the table, which is why lookups can return early on them.
  if (name.empty()) return;
  std::lock_guard lock(mutex_);
  auto it = table_.find(name);
  if (it != table_.end()) {
    // An unchanged value returns before ++version_, so callers that keyed work on Version need not
    // redo it.
    if (it->second.value == value) return;  // no change: the version stays
    it->second.value = std::string(value);
  } else {
    // nextOrder_ only grows, so a variable removed and defined again moves to the end of the
    // listing order.
    table_.emplace(std::string(name), Entry{std::string(value), nextOrder_++});
  }
  // version_ is atomic so that Version can read it without the lock.
  ++version_;
}

std::string TVariableManager::GetValue(std::string_view name) const {
  if (name.empty()) return {};
  std::lock_guard lock(mutex_);
  const auto it = table_.find(name);
  return it == table_.end() ? std::string() : it->second.value;
}

bool TVariableManager::Exists(std::string_view name) const {
  if (name.empty()) return false;
  std::lock_guard lock(mutex_);
  return table_.find(name) != table_.end();
}

void TVariableManager::Remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto it = table_.find(name);
  if (it == table_.end()) return;
  table_.erase(it);
  ++version_;
}

void TVariableManager::Clear() {
  std::lock_guard lock(mutex_);
  // nextOrder_ is not reset, so orders keep rising after a Clear.
  table_.clear();
  ++version_;
}

size_t TVariableManager::ListAll(std::vector<std::string>& out) const {
  // The entries are copied under the lock and sorted after it is released, so the lock is held
  // only for the copy.
  std::vector<std::pair<uint64_t, std::pair<std::string, std::string>>> entries;
  {
    std::lock_guard lock(mutex_);
    entries.reserve(table_.size());
    for (const auto& [name, entry] : table_)
      entries.push_back({entry.order, {name, entry.value}});
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [order, pair] : entries) {
    out.push_back(std::move(pair.first));
    out.push_back(std::move(pair.second));
  }
  // Twice the number of variables: 3 variables give 6 strings.
  return out.size();
}

std::string TVariableManager::ExpandImpl(std::string_view text, bool quoted) const {
  std::string result(text);
  if (result.find('$') == std::string::npos) return result;
  size_t p = 0;
  size_t substitutions = 0;
  for (;;) {
    // Example with A=x: in "$A$B$", a=0 and b=2, A is found and result becomes "xB$". p stays 0,
    // so the next pass finds the trailing "$" with no partner, the name is empty, p moves past it
    // and the loop ends.
    const size_t a = result.find('$', p);
    if (a == std::string::npos) break;
    p = a;
    const size_t b = result.find('$', a + 1);
    const std::string name =
        b == std::string::npos ? std::string() : result.substr(a + 1, b - a - 1);
    bool found = false;
    std::string value;
    if (!name.empty()) {
      std::lock_guard lock(mutex_);
      const auto it = table_.find(name);
      if (it != table_.end()) {
        found = true;
        value = it->second.value;
      }
    }
    if (!found) {
      // The closing "$" of a name that is no variable may open the next reference.
      p = a + name.size() + 1;
      continue;
    }
    if (quoted) value = "\"" + value + "\"";
    // p stays at a, so the inserted value, quotes included, is scanned again; this is how a value
    // holding another reference gets expanded.
    result.replace(a, b - a + 1, value);
    // The substituted value is scanned again; a value that leads back to itself would grow
    // without end, so stop with what is there at the bound.
    if (++substitutions >= kMaxExpansions || result.size() > kMaxExpandedSize) break;
  }
  return result;
}

std::string TVariableManager::Expand(std::string_view text) const {
  return ExpandImpl(text, false);
}

std::string TVariableManager::ExpandQuoted(std::string_view text) const {
  return ExpandImpl(text, true);
}

// Returns without effect for an empty or unknown name.
void TVariableManager::DeleteVariable(std::string_view name) {
  if (!name.empty() && Exists(name)) Remove(name);
}

void TVariableManager::DefineVariable(std::string_view name, std::string_view value,
                                      std::string_view source) {
  if (name.empty()) return;
  // Example: for the name PATH, the value "$path$" matches ignoring case and is stored as empty.
  const bool selfReference = EqualsIgnoreCase(value, "$" + std::string(name) + "$");
  const std::string_view stored = selfReference ? std::string_view() : value;
  // An existing variable goes through AssignVariable, so the silent-run command-line rule applies
  // to redefinitions too.
  if (Exists(name)) {
    AssignVariable(name, stored, source);
  } else {
    SetValue(name, stored);
  }
}

void TVariableManager::AssignVariable(std::string_view name, std::string_view value,
                                      std::string_view source) {
  if (name.empty()) return;
  // The command-line list alternates name and value, so only even indexes are names; a match
  // ignoring case leaves the command-line value in place. kInjectSource is the one source that
  // bypasses this.
  if (Silent() && source != kInjectSource) {
    const std::vector<std::string> commandLine = CommandLineAssignments();
    for (size_t i = 0; i < commandLine.size(); i += 2) {
      if (EqualsIgnoreCase(commandLine[i], name)) return;
    }
  }
  // DefineVariable finds the name missing and calls SetValue directly, so the two calls do not
  // recurse into each other.
  if (!Exists(name)) {
    DefineVariable(name, value, source);
    return;
  }
  const bool selfReference = EqualsIgnoreCase(value, "$" + std::string(name) + "$");
  SetValue(name, selfReference ? std::string_view() : value);
}

std::string TVariableManager::ReadReference(std::string_view reference) const {
  const std::string name = VariableName(reference);
  // The existence test lets an undefined variable read as empty or as the marker, rather than as
  // the expansion of an empty value.
  if (!Exists(name)) return {};
  // The stored value is expanded, so a value holding "$OTHER$" reads as OTHER's value.
  return Expand(GetValue(name));
}

std::string TVariableManager::ReadReferenceOrMarker(std::string_view reference) const {
  const std::string name = VariableName(reference);
  if (!Exists(name)) return std::string(kUndefinedMarker);
  return Expand(GetValue(name));
}

bool TVariableManager::IsDefinedReference(std::string_view text, bool strict) const {
  const std::string name = StripReference(text);
  // Example: "$A$" is true only when A exists. For "plain", strict gives true, and non-strict asks
  // whether a variable named plain exists.
  if (!name.empty()) return Exists(name);
  return strict || Exists(text);
}

std::string TVariableManager::ExpandPath(std::string_view text) const {
  const std::string expanded = Expand(text);
  // rfind at position 0 is a prefix test.
  const bool network = expanded.rfind("\\\\", 0) == 0;
  std::string out;
  out.reserve(expanded.size());
  for (size_t i = 0; i < expanded.size(); ++i) {
    out += expanded[i];
    // Each pair of backslashes becomes one, so three become two. A leading pair is reduced too,
    // and the extra backslash is put back below to keep the network prefix.
    if (expanded[i] == '\\' && i + 1 < expanded.size() && expanded[i + 1] == '\\') ++i;
  }
  if (network) out.insert(out.begin(), '\\');
  return out;
}

std::string TVariableManager::ExportVariables() const {
  std::vector<std::string> lines;
  ListAll(lines);
  return ToCommaText(lines);
}

void TVariableManager::ImportVariables(std::string_view commaText) {
  const std::vector<std::string> items = FromCommaText(commaText);
  // The new table is built outside the lock, so readers wait only for the swap.
  decltype(table_) table;
  uint64_t order = 0;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    // Empty names are skipped. A repeated name keeps its first order and its last value, and an
    // odd trailing item is dropped.
    if (items[i].empty()) continue;
    auto it = table.find(items[i]);
    if (it != table.end()) {
      it->second.value = items[i + 1];
    } else {
      table.emplace(items[i], Entry{items[i + 1], order++});
    }
  }
  // One swap under the lock: other threads see the old table or the new one, never an empty
  // one in between.
  std::lock_guard lock(mutex_);
  table_.swap(table);
  // Later definitions get orders after the imported entries.
  nextOrder_ = order;
  ++version_;
}

void TVariableManager::SetSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

bool TVariableManager::Silent() const {
  std::lock_guard lock(mutex_);
  return silent_;
}

void TVariableManager::SetCommandLineAssignments(std::vector<std::string> assignments) {
  std::lock_guard lock(mutex_);
  commandLine_ = std::move(assignments);
}

std::vector<std::string> TVariableManager::CommandLineAssignments() const {
  std::lock_guard lock(mutex_);
  return commandLine_;
}

std::string StripReference(std::string_view text) {
  // Example: "$A$" gives A; "$$" is too short; "$A$B$" holds an inner "$" and gives "".
  if (text.size() < 3 || text.front() != '$' || text.back() != '$') return {};
  const std::string_view name = text.substr(1, text.size() - 2);
  if (name.find('$') != std::string_view::npos) return {};
  return std::string(name);
}

std::string VariableName(std::string_view parameter) {
  const std::string name = StripReference(parameter);
  // A parameter not in reference form is taken as the name itself.
  return name.empty() ? std::string(parameter) : name;
}

bool IsTrueText(std::string_view text) {
  // Only exactly "-1" counts among numbers; "1" is false.
  return AsciiEqualsIgnoreCase(text, "TRUE") || text == "-1";
}

std::string BoolText(bool value) {
  return value ? "TRUE" : "FALSE";
}

std::string NewlineToLineBreak(std::string_view text) {
  std::string out;
  size_t from = 0;
  size_t length = 0;
  for (;;) {
    // FindIgnoreCase reports the matched length, and from moves past it, so "$newline$" in any
    // case becomes CR LF.
    const size_t at = FindIgnoreCase(text, "$NEWLINE$", from, &length);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out += "\r\n";
    from = at + length;
  }
  out.append(text.substr(from));
  return out;
}

std::string LineBreakToNewline(std::string_view text) {
  std::string out;
  size_t from = 0;
  for (;;) {
    // Only CR LF pairs are converted; a lone LF stays as it is.
    const size_t at = text.find("\r\n", from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out += "$NEWLINE$";
    from = at + 2;
  }
  out.append(text.substr(from));
  return out;
}

std::string ExpandCompileTime(std::string_view text, const std::vector<std::string>& pairs) {
  std::string input(text);
  // Each round replaces every known reference; a value that brings in more references is
  // expanded again, up to a bound so that a value leading back to itself cannot loop.
  for (int round = 0; round < 64; ++round) {
    if (input.find('#') == std::string::npos) return input;
    std::string result = input;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const std::string reference = "#" + pairs[i] + "#";
      size_t from = 0;
      size_t length = 0;
      for (;;) {
        const size_t at = FindIgnoreCase(result, reference, from, &length);
        if (at == std::string::npos) break;
        // from jumps past the inserted value, so a value holding its own reference is not replaced
        // again in this round; the next round handles it.
        result.replace(at, length, pairs[i + 1]);
        from = at + pairs[i + 1].size();
        if (result.size() > TVariableManager::kMaxExpandedSize) return result;
      }
    }
    // Stops when no "#" remains or a round changed nothing; otherwise the 64-round bound ends it.
    if (result.find('#') == std::string::npos || result == input) return result;
    input = std::move(result);
  }
  return input;
}

std::string GetSoftwareId(const std::vector<std::string>& compileTimePairs) {
  const std::string id = ExpandCompileTime("#SWID#", compileTimePairs);
  // An unchanged result means nothing replaced the reference, which is reported as no identity.
  return id == "#SWID#" ? std::string() : id;
}

}  // namespace tovrin
