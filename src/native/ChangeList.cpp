#include "native/ChangeList.h"

#include <algorithm>

#include "platform/Text.h"
#include "script/CommaText.h"
#include "script/EngineError.h"

namespace tovrin::native {
namespace {

struct KindInfo {
  std::string_view kind;
  uint64_t weight;
};

constexpr KindInfo kKinds[] = {
    {"Write Registry", 512},
    {"Install Files", 0},
    {"Create Folder", 1024},
    {"Install Assembly", 0},
    {"Install Service", 0},
    {"Control Service", 2097152},
    {"Delete Files", 102400},
    {"Set Environment", 1024},
    {"Edit INI File", 10240},
    {"Create ODBC DSN", 5120},
    {"Copy/Move Local Files", 0},  // the size of its files, counted
                                   // when it is queued
    {"Create Shortcut", 10240},
    {"Create File Type", 5120},
    {"Install ODBC Driver", 0},
};

std::string ReplaceBrackets(std::string text) {
  std::replace(text.begin(), text.end(), '[', '$');
  std::replace(text.begin(), text.end(), ']', '$');
  return text;
}

// The part of a text before its first "|", or all of it.
std::string BeforeBar(const std::string& text) {
  return text.substr(0, text.find('|'));
}

}  // namespace

const std::vector<std::string_view>& DeferredKinds() {
  static const std::vector<std::string_view> kinds = [] {
    std::vector<std::string_view> out;
    for (const KindInfo& k : kKinds)
      out.push_back(k.kind);
    return out;
  }();
  return kinds;
}

bool IsDeferredKind(std::string_view kind) {
  for (const KindInfo& k : kKinds) {
    if (k.kind == kind) return true;
  }
  return false;
}

bool IsPseudoKind(std::string_view kind) {
  return kind == kUninstall || kind == kDelayedInstall || kind == kRollback || kind == kPin ||
         kind == kUnpin;
}

uint64_t ChangeWeight(std::string_view kind) {
  for (const KindInfo& k : kKinds) {
    if (k.kind == kind) return k.weight;
  }
  return 0;
}

bool IsTrueFlag(std::string_view text) {
  return AsciiEqualsIgnoreCase(text, "TRUE") || text == "-1";
}

void ChangeSpool::Append(const QueuedChange& change) {
  lines_.push_back(change.kind);
  lines_.push_back(std::to_string(change.statement));
  lines_.push_back(change.packed);
  lines_.emplace_back(BitnessText(change.bitness));
}

QueuedChange ChangeSpool::At(size_t i) const {
  if (i >= Count()) throw EngineError("The change list has no change " + std::to_string(i + 1));
  QueuedChange change;
  change.kind = lines_[4 * i];
  change.statement = static_cast<size_t>(ToInt64(lines_[4 * i + 1]).value_or(0));
  change.packed = lines_[4 * i + 2];
  change.bitness = ParseBitness(lines_[4 * i + 3]);
  return change;
}

std::vector<std::string> PackChangeParameters(std::string_view kind, const CompiledScript& script,
                                              const TVariableManager& vars, size_t statement,
                                              const std::vector<std::string>& prefix) {
  if (IsPseudoKind(kind)) return {};
  std::vector<std::string> out = prefix;
  const auto raw = [&](size_t k) { return script.Parameter(statement, k); };
  const auto expanded = [&](size_t k) { return vars.Expand(raw(k)); };
  const auto path = [&](size_t k) { return vars.ExpandPath(raw(k)); };
  const auto add = [&](std::string value) { out.push_back(std::move(value)); };

  if (kind == "Write Registry") {
    add(raw(1) == "10" ? "TRUE" : "FALSE");
    std::string root = raw(2);
    // "4" is the machine for everybody or the user alone, as ALLUSERS says now.
    if (root == "4") root = IsTrueFlag(vars.GetValue("ALLUSERS")) ? "2" : "1";
    add(root);
    for (size_t k : {3, 4, 5})
      add(expanded(k));
    add(IsTrueFlag(raw(6)) ? "STRING" : IsTrueFlag(raw(7)) ? "INTEGER" : raw(7));
  } else if (kind == "Install Files") {
    add(path(3));
    for (size_t k : {4, 5, 6, 7, 9, 10, 11, 12})
      add(raw(k));
  } else if (kind == "Create Folder") {
    add(path(1));
  } else if (kind == "Install Assembly") {
    add(path(3));
    add(raw(2));
  } else if (kind == "Install Service") {
    add(path(2));
    for (size_t k : {7, 8, 11, 12})
      add(raw(k));
    for (size_t k : {13, 14, 15})
      add(expanded(k));
  } else if (kind == "Control Service") {
    add(path(2));
    add(raw(3));
    add(raw(4));
  } else if (kind == "Delete Files") {
    add(path(1));
    add(expanded(2));
  } else if (kind == "Set Environment") {
    add(expanded(1));
    add(expanded(2));
    for (size_t k : {3, 4, 5, 6})
      add(raw(k));
  } else if (kind == "Edit INI File") {
    std::string folder = path(1);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    add(folder + expanded(2));
    for (size_t k : {4, 5, 6, 3})
      add(expanded(k));
  } else if (kind == "Create ODBC DSN") {
    add(expanded(1));
    add(expanded(2));
    add(raw(3));
    add(vars.Expand(ReplaceBrackets(raw(4))));
  } else if (kind == "Copy/Move Local Files") {
    add(path(1));
    add(expanded(2));
    add(path(3));
    add(raw(5));
    const std::string sixth = raw(6);
    const size_t bar = sixth.find('|');
    add(bar == std::string::npos ? "FALSE" : sixth.substr(bar + 1));
    add(path(4));
  } else if (kind == "Create Shortcut") {
    add(vars.ExpandPath(BeforeBar(raw(7))));
    add(BeforeBar(raw(8)));
    add(BeforeBar(raw(9)));
  } else if (kind == "Create File Type") {
    add(raw(6));
    add(raw(7));
  } else if (kind == "Install ODBC Driver") {
    add(expanded(1));
    add(path(4));
    add(vars.Expand(ReplaceBrackets(raw(6))));
  }
  return out;
}

}  // namespace tovrin::native
