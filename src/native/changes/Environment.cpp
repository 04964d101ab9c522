// Environment variables: "Set Environment" adds to, replaces or deletes a variable of the user or
// of the machine; its undo takes out what it added, as a whole entry, or puts back what it
// replaced.
#include "native/changes/Environment.h"

#include <functional>

#include "formats/Text.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "native/changes/Registry.h"
#include "platform/WinError.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr uint64_t kWeight = 1024;

// The queued form of a "Set Environment" statement.
struct EnvironmentChange {
  std::string name, text;
  std::string mode;      // "1" only when the variable is not there, "2" delete it, else set it
  std::string position;  // "0" before the value, "2" replace it, else after it
  std::string undoable;  // "TRUE": undone with the product
  std::string system;    // "TRUE": the machine's variable, else the user's
  static constexpr std::string EnvironmentChange::*kFields[] = {
      &EnvironmentChange::name,     &EnvironmentChange::text,     &EnvironmentChange::mode,
      &EnvironmentChange::position, &EnvironmentChange::undoable, &EnvironmentChange::system};
};

std::vector<std::string> Pack(const PackInput& in) {
  return ToFields(EnvironmentChange{in.Expanded(1), in.Expanded(2), in.Raw(3), in.Raw(4), in.Raw(5),
                                    in.Raw(6)});
}

bool SetEnvironment(TNativeThread& t) {
  Platform& platform = t.services().platform;
  Registry& reg = platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const EnvironmentChange change = FromFields<EnvironmentChange>(t.parameters());
  const std::string& name = change.name;
  const std::string& text = change.text;
  const std::string mode = std::string(TrimBlanks(change.mode));
  const std::string position = std::string(TrimBlanks(change.position));
  const bool undoable = IsTrueFlag(change.undoable);
  const bool system = IsTrueFlag(change.system);
  const RegRoot root = system ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  const std::string key =
      system ? "System\\CurrentControlSet\\Control\\Session Manager\\Environment" : "Environment";
  if (TrimBlanks(name).empty()) return t.Refuse("No environment variable is named.");

  RegValue old;
  const bool existed = reg.ReadValue(root, key, name, old, view) == kErrorSuccess;
  if (mode == "1" && existed) return true;
  const bool replace = position == "2";
  uint32_t type = kRegSz;
  std::string value = text;
  if (!replace && existed) {
    // Added already (a repair runs the installation's changes again): added once more, the
    // entry would stand twice, and the uninstall take one of them away.
    std::string current = old.AsString();
    if (mode != "2" && !text.empty() && RemoveAddedText(current, text, position != "0")) {
      return t.StepProgress(name + "=" + old.AsString(), kWeight);
    }
    type = old.type == kRegExpandSz ? kRegExpandSz : kRegSz;
    value = position == "0" ? text + old.AsString() : old.AsString() + text;
  }
  if (!t.StepProgress(name + "=" + value, kWeight)) return false;
  bool recorded = false;
  if (undoable && mode != "2") {
    std::vector<std::string> fields = {
        HandleText(root),          key, name, text, type == kRegExpandSz ? "2" : "1",
        replace ? "TRUE" : "FALSE"};
    if (replace && existed) {
      // A value that is replaced comes back when the change is undone.
      fields.push_back(old.AsString());
      fields.push_back(std::to_string(old.type));
    } else if (!replace && position == "0") {
      fields.push_back("0");  // put before: the undo looks at the start first
    }
    recorded = t.RecordUndo({"Delete Environment", std::move(fields), kWeight});
  }
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        if (mode == "2") {
          const WinError err = reg.RemoveValue(root, key, name, view);
          return err == kErrorFileNotFound ? kErrorSuccess : err;
        }
        return reg.WriteValue(root, key, name, RegValue::String(value, type), view);
      },
      name + "=" + text);
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + name + "=" + text + " >");
  platform.CurrentProcess().BroadcastEnvironmentChange();
  return true;
}

bool DeleteEnvironment(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Platform& platform = t.services().platform;
  Registry& reg = platform.Reg();
  const RegView view = ViewOf(t.bitness());
  RegRoot root;
  if (!LoggedRoot(Item(e, 0), root)) return true;
  const std::string key = Item(e, 1);
  const std::string name = Item(e, 2);
  const std::string added = Item(e, 3);
  const uint32_t type = Item(e, 4) == "1" ? kRegSz : kRegExpandSz;
  const bool replaced = AsciiEqualsIgnoreCase(Item(e, 5), "TRUE");
  RegValue current;
  const bool exists = reg.ReadValue(root, key, name, current, view) == kErrorSuccess;
  std::string value = exists ? current.AsString() : std::string();
  std::function<WinError()> change;
  if (replaced && e.data.size() > 7) {
    // The value this one replaced comes back.
    value = Item(e, 6);
    const uint32_t oldType = static_cast<uint32_t>(ToInt64(Item(e, 7)).value_or(kRegSz));
    change = [&, oldType] {
      return reg.WriteValue(root, key, name, RegValue::String(value, oldType), view);
    };
  } else if (replaced) {
    change = [&]() -> WinError {
      const WinError err = reg.RemoveValue(root, key, name, view);
      return err == kErrorFileNotFound ? kErrorSuccess : err;
    };
  } else if (exists && RemoveAddedText(value, added, Item(e, 6) != "0")) {
    // Nothing left: the change had made the value.
    change = [&] {
      return value.empty() ? reg.RemoveValue(root, key, name, view)
                           : reg.WriteValue(root, key, name, RegValue::String(value, type), view);
    };
  }
  if (change) {
    const StepResult r = t.Attempt(change, name + "=" + value);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done) {
      t.Trace("        < " + name + "=" + value + " >");
      platform.CurrentProcess().BroadcastEnvironmentChange();
    }
  }
  return UndoStep(t, name + "=" + value, e.weight, uninstall);
}

}  // namespace

bool RemoveAddedText(std::string& value, std::string_view added, bool atEnd) {
  if (added.empty() || added.size() > value.size()) return false;
  if (atEnd ? EqualsIgnoreCase(std::string_view(value).substr(value.size() - added.size()), added)
            : EqualsIgnoreCase(std::string_view(value).substr(0, added.size()), added)) {
    value.erase(atEnd ? value.size() - added.size() : 0, added.size());
    return true;
  }
  // Moved away from its end by later additions: an occurrence that is a whole entry.
  const auto bounded = [&](size_t at) {
    const size_t end = at + added.size();
    const bool before = at == 0 || added.front() == ';' || value[at - 1] == ';';
    const bool after = end == value.size() || added.back() == ';' || value[end] == ';';
    return before && after;
  };
  for (size_t at = FindIgnoreCase(value, added); at != std::string::npos;
       at = FindIgnoreCase(value, added, at + 1)) {
    if (bounded(at)) {
      value.erase(at, added.size());
      return true;
    }
  }
  return false;
}

const ChangeModule& EnvironmentChanges() {
  static const ChangeModule module = {{{"Set Environment", Pack, SetEnvironment}},
                                      {{"Delete Environment", DeleteEnvironment, nullptr, true}}};
  return module;
}

}  // namespace tovrin::native
