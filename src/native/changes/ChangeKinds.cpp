// The modules of the kinds of change. A new kind is a file under changes/ that defines its
// module (NameChanges()) and one line in this list.
#include <map>

#include "native/changes/ChangeKind.h"

// Each entry is expanded by the macro passed in, for example Registry into RegistryChanges(). The
// order here sets the order of Modules(), and so of ChangeKinds().
#define TOVRIN_CHANGE_MODULES(MODULE) \
  MODULE(Registry)                    \
  MODULE(File)                        \
  MODULE(Folder)                      \
  MODULE(Assembly)                    \
  MODULE(Service)                     \
  MODULE(Environment)                 \
  MODULE(IniFile)                     \
  MODULE(Odbc)                        \
  MODULE(Shortcut)                    \
  MODULE(FileType)

namespace tovrin::native {

#define TOVRIN_DECLARE_MODULE(name) const ChangeModule& name##Changes();
TOVRIN_CHANGE_MODULES(TOVRIN_DECLARE_MODULE)
#undef TOVRIN_DECLARE_MODULE

namespace {

// The static is built on the first call, so each module's accessor runs then rather than during
// static initialization.
const std::vector<const ChangeModule*>& Modules() {
#define TOVRIN_LIST_MODULE(name) &name##Changes(),
  static const std::vector<const ChangeModule*> modules = {
      TOVRIN_CHANGE_MODULES(TOVRIN_LIST_MODULE)};
#undef TOVRIN_LIST_MODULE
  return modules;
}

// std::less<> lets find() take a string_view directly. The match is exact and case-sensitive.
template <typename Entry>
using Index = std::map<std::string_view, const Entry*, std::less<>>;

}  // namespace

// Holds pointers into each module's static kinds, so they stay valid for the program's life.
const std::vector<const ChangeKind*>& ChangeKinds() {
  static const std::vector<const ChangeKind*> kinds = [] {
    std::vector<const ChangeKind*> out;
    for (const ChangeModule* module : Modules()) {
      for (const ChangeKind& kind : module->kinds)
        out.push_back(&kind);
    }
    return out;
  }();
  return kinds;
}

const ChangeKind* FindChangeKind(std::string_view command) {
  static const Index<ChangeKind> index = [] {
    Index<ChangeKind> out;
    // emplace keeps the first entry for a key, so with a duplicate command the earlier module's
    // kind wins, and an unknown command yields nullptr.
    for (const ChangeKind* kind : ChangeKinds())
      out.emplace(kind->command, kind);
    return out;
  }();
  const auto it = index.find(command);
  return it == index.end() ? nullptr : it->second;
}

const UndoAction* FindUndoAction(std::string_view action) {
  static const Index<UndoAction> index = [] {
    Index<UndoAction> out;
    // A duplicate action name keeps the entry from the earliest module.
    for (const ChangeModule* module : Modules()) {
      for (const UndoAction& undo : module->undos)
        out.emplace(undo.action, &undo);
    }
    return out;
  }();
  const auto it = index.find(action);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace tovrin::native
