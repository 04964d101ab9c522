// A kind of change is one module under changes/: the record of its queued form, how a statement
// is packed into it, how the change is carried out, the undo elements it records and how each
// is undone. ChangeKinds.cpp lists the modules; the engine, the logs and the log processor find
// a kind or an undo action there, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/InstallLogs.h"
#include "native/NativeEngine.h"
#include "platform/FileSystem.h"
#include "script/CompiledScript.h"
#include "script/VariableManager.h"

namespace tovrin::native {

// What a statement's change is packed from: the statement's parameters raw, expanded or as a
// path, and the fields its command's handler worked out at the statement.
class PackInput {
 public:
  PackInput(const CompiledScript& script, const TVariableManager& vars, size_t statement,
            const std::vector<std::string>& handlerFields)
      : script_(script), vars_(vars), statement_(statement), handlerFields_(handlerFields) {}
  std::string Raw(size_t k) const { return script_.Parameter(statement_, k); }
  std::string Expanded(size_t k) const { return vars_.Expand(Raw(k)); }
  std::string Path(size_t k) const { return vars_.ExpandPath(Raw(k)); }
  const TVariableManager& vars() const { return vars_; }
  // Field i of the handler's, "" past their end.
  std::string Handler(size_t i) const {
    return i < handlerFields_.size() ? handlerFields_[i] : std::string();
  }

 private:
  const CompiledScript& script_;
  const TVariableManager& vars_;
  size_t statement_;  // 0-based
  const std::vector<std::string>& handlerFields_;
};

// A change's record: text fields with names, in the order of the queued form, which the record
// lists once (kFields). The texts stay as the script gave them; the executor reads them.
template <typename Record>
std::vector<std::string> ToFields(const Record& record) {
  std::vector<std::string> fields;
  for (const auto member : Record::kFields)
    fields.push_back(record.*member);
  return fields;
}
// Fields missing at the end are empty; more than the record has are passed over.
template <typename Record>
Record FromFields(const std::vector<std::string>& fields) {
  Record record;
  size_t i = 0;
  for (const auto member : Record::kFields) {
    if (i < fields.size()) record.*member = fields[i];
    ++i;
  }
  return record;
}

// One kind of change, named as the command that makes it.
struct ChangeKind {
  std::string_view command;
  // The queued form of a statement's change.
  std::vector<std::string> (*pack)(const PackInput& in);
  // Carries the loaded change out: true when it is done or may be regarded as done (an ignored
  // error, a change found unnecessary), false when the run was aborted.
  bool (*execute)(TNativeThread& t);
  // The bytes a queued change of the kind will move, as the machine is when it is queued, which
  // its progress weighs besides the kind's weight; null for none.
  uint64_t (*queuedBytes)(FileSystem& files, const std::vector<std::string>& fields) = nullptr;
};

// An undo element's action, as the logs name it, and its undo.
struct UndoAction {
  std::string_view action;
  // Undoes the element (in the bitness it was recorded in). False: the run was aborted or,
  // uninstalling, asked to stop; a rollback goes on.
  bool (*undo)(TNativeThread& t, const UndoElement& e, bool uninstall);
  // The files and folders the element deletes or edits: they must lie on the machine's drives.
  std::vector<std::string> (*places)(const UndoElement& e) = nullptr;
  // Its data is one comma text in the logs, quoted once more, rather than a list of items.
  bool nestsCommaText = false;
};

// A module: its kinds of change and the undo actions they record.
struct ChangeModule {
  std::vector<ChangeKind> kinds;
  std::vector<UndoAction> undos;
};

// The kinds in the order of the modules, and the undo actions.
const std::vector<const ChangeKind*>& ChangeKinds();
const ChangeKind* FindChangeKind(std::string_view command);
const UndoAction* FindUndoAction(std::string_view action);

// A folder or key without the backslashes at its end (a drive's root keeps its own).
inline std::string StripTrailingBackslashes(std::string path) {
  while (path.size() > 3 && path.back() == '\\')
    path.pop_back();
  return path;
}

// Item i of an element's data, "" past its end.
inline std::string Item(const UndoElement& e, size_t i) {
  return i < e.data.size() ? e.data[i] : std::string();
}

}  // namespace tovrin::native
