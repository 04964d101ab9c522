// Registry values: "Write Registry", and the values other kinds write for their own bookkeeping
// (NestedWrite). A value written where none was goes on uninstall with the keys the write made;
// one that was there comes back; an item added to a list goes alone.
#include "native/changes/Registry.h"

#include <algorithm>

#include "formats/Text.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "platform/WinError.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr std::string_view kWriteRegistry = "Write Registry";
// The progress weight of one value an undo element puts back or removes.
constexpr uint64_t kValueWeight = 512;

// The queued form of a "Write Registry" statement.
struct RegistryWrite {
  std::string permanent;  // "TRUE": the value stays when the product goes
  std::string root;       // "0" HKEY_CLASSES_ROOT, "1" HKEY_CURRENT_USER, "2" HKEY_LOCAL_MACHINE,
                          // "3" HKEY_USERS
  std::string key, name, data;
  std::string type;  // STRING, EXPANDSTRING, INTEGER, APPEND, PREPEND or BINARY
  static constexpr std::string RegistryWrite::*kFields[] = {
      &RegistryWrite::permanent, &RegistryWrite::root, &RegistryWrite::key,
      &RegistryWrite::name,      &RegistryWrite::data, &RegistryWrite::type};
};

std::vector<std::string> Pack(const PackInput& in) {
  RegistryWrite change;
  change.permanent = in.Raw(1) == "10" ? "TRUE" : "FALSE";
  change.root = in.Raw(2);
  // "4" is the machine for everybody or the user alone, as ALLUSERS says now.
  if (change.root == "4") change.root = IsTrueFlag(in.vars().GetValue("ALLUSERS")) ? "2" : "1";
  change.key = in.Expanded(3);
  change.name = in.Expanded(4);
  change.data = in.Expanded(5);
  change.type = IsTrueFlag(in.Raw(6)) ? "STRING" : IsTrueFlag(in.Raw(7)) ? "INTEGER" : in.Raw(7);
  return ToFields(change);
}

// What undoes a write where no value was: the value goes, and the keys the write made, deepest
// first.
UndoElement DeleteRegistryElement(Registry& reg, RegView view, RegRoot root, const std::string& key,
                                  const std::string& name) {
  UndoElement element{"Delete Registry", {HandleText(root), key, name}, 0, Bitness::Win32};
  std::string missing = StripTrailingBackslashes(key);
  while (!missing.empty() && !reg.KeyExists(root, missing, view)) {
    element.data.push_back(missing);
    const size_t slash = missing.rfind('\\');
    if (slash == std::string::npos) break;
    missing = missing.substr(0, slash);
  }
  element.weight = kValueWeight * (1 + element.data.size() - 3);
  return element;
}

bool WriteRegistry(TNativeThread& t) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const RegistryWrite change = FromFields<RegistryWrite>(t.parameters());
  const bool permanent = IsTrueFlag(change.permanent);
  const std::string& key = change.key;
  const std::string& name = change.name;
  const std::string& data = change.data;
  const std::string type = AsciiUpper(TrimBlanks(change.type));
  RegRoot root;
  if (!RootFromNumber(change.root, root)) {
    return t.Refuse("The registry root \"" + change.root + "\" is not known.\r\r" + key);
  }
  const std::string description = RegRootName(root) + "\\" + key + "\\" + name + "\\" + data;
  if (!t.StepProgress(description, ChangeWeight(kWriteRegistry))) return false;

  RegValue old;
  const bool existed = reg.ReadValue(root, key, name, old, view) == kErrorSuccess;
  const bool list = type == "APPEND" || type == "PREPEND";
  RegValue value;
  WinError invalid = kErrorSuccess;
  if (type == "STRING" || type == "EXPANDSTRING") {
    value = RegValue::String(data, type == "STRING" ? kRegSz : kRegExpandSz);
  } else if (type == "INTEGER") {
    const std::optional<int32_t> n = ToInt32(TrimBlanks(data));
    if (n) {
      value = RegValue::Dword(static_cast<uint32_t>(*n));
    } else {
      invalid = kErrorInvalidStringBinding;  // the text is no number
    }
  } else if (list) {
    // Whole items: the value stays a well-formed list, however it ended before.
    std::vector<std::string> items;
    if (existed && old.type == kRegMultiSz) items = old.AsMultiString();
    // An item in the list already (a repair) is not added again.
    if (std::find(items.begin(), items.end(), data) != items.end()) return true;
    if (!data.empty()) {
      if (type == "APPEND") {
        items.push_back(data);
      } else {
        items.insert(items.begin(), data);
      }
    }
    value = RegValue::MultiString(items);
  } else if (type == "BINARY") {
    const std::string hex(TrimBlanks(data));
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      invalid = kErrorInvalidStringBinding;  // the text is no hexadecimal data
    } else {
      value = RegValue::Binary(FromHexText(hex));
    }
  } else {
    invalid = kErrorInvalidParameter;
  }

  bool recorded = false;
  if (!permanent) {
    const std::string handle = HandleText(root);
    if (!existed) {
      recorded = t.RecordUndo(DeleteRegistryElement(reg, view, root, key, name));
    } else if (list && old.type == kRegMultiSz) {
      // Others' items stay when this one goes.
      recorded = t.RecordUndo({"Remove Registry Item", {handle, key, name, data}, kValueWeight});
    } else {
      // The value that was there comes back when this one goes.
      recorded = t.RecordUndo({"Restore Registry",
                               {handle, key, name, std::to_string(old.type), HexText(old.data)},
                               kValueWeight});
    }
  }
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        if (invalid != kErrorSuccess) return invalid;
        std::unique_ptr<RegKey> handle;
        if (const WinError err = reg.CreateKey(root, key, view, handle); err != kErrorSuccess) {
          return err;
        }
        return handle->SetValue(name, value);
      },
      description);
  // A step that failed changed nothing: its undo record goes, whether the run goes on or not.
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + RegRootName(root) + "\\" + key + "\\" + name + data + " >");
  return true;
}

// The value an element names: its root, key and name, and how messages name it. False for a
// root handle that no root has.
struct LoggedValue {
  RegRoot root = RegRoot::LocalMachine;
  std::string key, name, description;
};
bool ParseLoggedValue(const UndoElement& e, LoggedValue& v) {
  if (!LoggedRoot(Item(e, 0), v.root)) return false;
  v.key = Item(e, 1);
  v.name = Item(e, 2);
  v.description = RegRootName(v.root) + "\\" + v.key + "\\" + v.name;
  return true;
}

bool DeleteRegistry(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  LoggedValue v;
  if (!ParseLoggedValue(e, v)) return true;
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        const WinError err = reg.RemoveValue(v.root, v.key, v.name, view);
        RegValue left;
        if (err == kErrorSuccess ||
            reg.ReadValue(v.root, v.key, v.name, left, view) != kErrorSuccess) {
          return kErrorSuccess;
        }
        return err;
      },
      v.description);
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Done) t.Trace("          < " + v.description + " >");
  for (size_t i = 3; i < e.data.size(); ++i) {
    const std::string& created = e.data[i];
    if (!reg.KeyIsEmpty(v.root, created, view)) break;
    const StepResult r = t.Attempt(
        [&]() -> WinError {
          const WinError err = reg.DeleteKey(v.root, created, view);
          return err == kErrorSuccess || !reg.KeyExists(v.root, created, view) ? kErrorSuccess
                                                                               : err;
        },
        RegRootName(v.root) + "\\" + created);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done)
      t.Trace("          < " + RegRootName(v.root) + "\\" + created + " >");
  }
  return UndoStep(t, v.description, e.weight, uninstall);
}

bool RestoreRegistry(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  LoggedValue v;
  if (!ParseLoggedValue(e, v)) return true;
  RegValue value;
  value.type = static_cast<uint32_t>(ToInt64(Item(e, 3)).value_or(kRegSz));
  value.data = FromHexText(Item(e, 4));
  const StepResult result =
      t.Attempt([&] { return reg.WriteValue(v.root, v.key, v.name, value, ViewOf(t.bitness())); },
                v.description);
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Done) t.Trace("          < " + v.description + " >");
  return UndoStep(t, v.description, e.weight, uninstall);
}

bool RemoveRegistryItem(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  LoggedValue v;
  if (!ParseLoggedValue(e, v)) return true;
  const std::string item = Item(e, 3);
  RegValue value;
  if (reg.ReadValue(v.root, v.key, v.name, value, view) == kErrorSuccess &&
      value.type == kRegMultiSz) {
    std::vector<std::string> items = value.AsMultiString();
    // The item added last of equal ones: the others were there or came later.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (*it != item) continue;
      items.erase(std::next(it).base());
      const StepResult result = t.Attempt(
          [&] {
            return items.empty()
                       ? reg.RemoveValue(v.root, v.key, v.name, view)
                       : reg.WriteValue(v.root, v.key, v.name, RegValue::MultiString(items), view);
          },
          v.description);
      if (result == StepResult::Aborted) return false;
      if (result == StepResult::Done) t.Trace("          < " + v.description + " >");
      break;
    }
  }
  return UndoStep(t, v.description, e.weight, uninstall);
}

}  // namespace

// The roots by the number a queued change names them with.
constexpr RegRoot kRootsByNumber[] = {RegRoot::ClassesRoot, RegRoot::CurrentUser,
                                      RegRoot::LocalMachine, RegRoot::Users};

std::string RootNumber(RegRoot root) {
  for (size_t n = 0; n < std::size(kRootsByNumber); ++n) {
    if (kRootsByNumber[n] == root) return std::to_string(n);
  }
  return "2";  // no other root is queued
}

bool RootFromNumber(std::string_view number, RegRoot& root) {
  const std::optional<int32_t> n = ToInt32(TrimBlanks(number));
  if (!n || *n < 0 || *n >= static_cast<int32_t>(std::size(kRootsByNumber))) return false;
  root = kRootsByNumber[*n];
  return true;
}

std::string HandleText(RegRoot root) {
  return std::to_string(static_cast<int32_t>(RegRootHandle(root)));
}

// The root of a logged handle value; false for one no root has.
bool LoggedRoot(const std::string& text, RegRoot& root) {
  const std::optional<int64_t> handle = ToInt64(TrimBlanks(text));
  return handle && RegRootFromHandle(static_cast<uint32_t>(*handle), root);
}

// A registry value written for an operation's own bookkeeping, as a change of its own.
bool NestedWrite(TNativeThread& t, bool permanent, RegRoot root, const std::string& key,
                 const std::string& name, const std::string& data, bool number) {
  RegistryWrite change;
  change.permanent = permanent ? "TRUE" : "FALSE";
  change.root = RootNumber(root);
  change.key = key;
  change.name = name;
  change.data = data;
  change.type = number ? "INTEGER" : "STRING";
  return t.RunSubChange(std::string(kWriteRegistry), ToFields(change));
}

const ChangeModule& RegistryChanges() {
  static const ChangeModule module = {{{kWriteRegistry, Pack, WriteRegistry}},
                                      {{"Delete Registry", DeleteRegistry},
                                       {"Restore Registry", RestoreRegistry},
                                       {"Remove Registry Item", RemoveRegistryItem}}};
  return module;
}

}  // namespace tovrin::native
