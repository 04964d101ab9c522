#include "tools/build/Warnings.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "dialogs/FormStream.h"
#include "formats/Text.h"
#include "interpreter/ScriptRun.h"
#include "script/CommandCatalogue.h"
#include "script/PredefinedVariables.h"
#include "script/VariableManager.h"
#include "tools/build/Dialogs.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The "$NAME$" references of a text, as expansion finds them.
std::vector<std::string> References(std::string_view text) {
  std::vector<std::string> names;
  size_t p = 0;
  while ((p = text.find('$', p)) != std::string_view::npos) {
    size_t end = p + 1;
    while (end < text.size() && IsNameChar(text[end]))
      ++end;
    if (end < text.size() && text[end] == '$' && end > p + 1) {
      names.emplace_back(text.substr(p + 1, end - p - 1));
      p = end + 1;
    } else {
      p = end;
    }
  }
  return names;
}

// The engine's own markers in texts, which look like references.
bool IsMarker(std::string_view name) {
  for (const char* marker : {"NEWLINE", "DOLLAR", "NULL", "KUVO"}) {
    if (AsciiEqualsIgnoreCase(name, marker)) return true;
  }
  return false;
}

class Checker {
 public:
  Checker(const Source& source, TextCodec& codec, Diagnostics& diagnostics)
      : src_(source), codec_(codec), diagnostics_(diagnostics) {}

  void Run() {
    CollectDefinitions();
    UndefinedReferences();
    DialogTexts();
    ComponentFiles();
    ApplyChangesResults();
    RemovalOutsideMaintenance();
    ComponentsOfMaintenance();
    ModelessPages();
    PluginLibraries();
    CommandsNotBuilt();
  }

 private:
  std::vector<const Statement*> Live() const {
    std::vector<const Statement*> live;
    for (const Statement& st : src_.statements) {
      if (!st.disabled) live.push_back(&st);
    }
    return live;
  }
  static std::string Parameter(const Statement& st, size_t k) {
    return k >= 1 && k <= st.parameters.size() ? st.parameters[k - 1] : std::string();
  }

  void Define(std::string_view name) {
    const std::string variable = VariableName(name);
    if (!variable.empty()) defined_.insert(FoldCase(variable));
  }
  // A folder of Windows written as if it were a variable: Get Folder Location gives it.
  static std::string FolderHint(const std::string& name) {
    std::string plain;
    for (char c : AsciiLower(name)) {
      if (c != '_' && c != '-') plain += c;
    }
    if (plain.size() > 3 && plain.ends_with("dir")) plain.resize(plain.size() - 3);
    for (const Domain& domain : Domains()) {
      if (domain.id != "folder") continue;
      for (const ValueName& v : domain.names) {
        std::string folder;
        for (char c : v.name) {
          if (c != '-') folder += c;
        }
        if (folder == plain) {
          return " (a folder of Windows is no variable: \"Get Folder Location " + name + " " +
                 std::string(v.name) + "\" before it gives it)";
        }
      }
    }
    return {};
  }

  // Every name that counts as defined, for a "did you mean": made at the first need.
  const std::vector<std::string>& Known() {
    if (known_.empty()) {
      std::vector<std::string> all;
      predefined_.ListAll(all);
      for (size_t i = 0; i < all.size(); i += 2)
        known_.push_back(AsciiUpper(all[i]));
      for (const std::string& name : defined_)
        known_.push_back(AsciiUpper(name));
    }
    return known_;
  }
  bool Defined(std::string_view name) const {
    return defined_.count(FoldCase(name)) || predefined_.Exists(name);
  }

  // Whatever a statement or a dialog may define counts, wherever it stands: the order is the
  // validation's business, which the build has checked already.
  void CollectDefinitions() {
    DefineValidationVariables(predefined_);
    for (const Statement* st : Live()) {
      const CommandInfo* info = FindCommand(st->command);
      if (!info) continue;
      for (size_t k = 0; k < info->parameters.size(); ++k) {
        if (info->parameters[k].resultVariable) Define(Parameter(*st, k + 1));
      }
      if (st->command == "For Each") Define(Parameter(*st, 1));
      // "If NAME defined" shows that the author knows NAME may come from outside (the command
      // line, an earlier run).
      if (TakesCondition(info->block) && Parameter(*st, 2) == "5") Define(Parameter(*st, 1));
      if (st->command == "Display Dialog") DialogVariables(Parameter(*st, 1));
    }
  }

  // The form of a dialog a statement names, read once; null when it is nowhere or does not
  // read (faults the build has reported).
  const dialogs::FormObject* Form(const std::string& dialog) {
    const auto [it, added] = forms_.try_emplace(FoldCase(dialog));
    if (added) {
      DialogForm found;
      try {
        if (FindDialog(src_, dialog, found)) {
          it->second = dialogs::ReadForm(found.form, codec_, found.from);
        }
      } catch (const std::exception&) {
      }
    }
    return it->second ? &*it->second : nullptr;
  }

  // Every object of a form, the form first.
  static void Walk(const dialogs::FormObject& o,
                   const std::function<void(const dialogs::FormObject&)>& visit) {
    visit(o);
    for (const dialogs::FormObject& child : o.children)
      Walk(child, visit);
  }

  void DialogVariables(const std::string& dialog) {
    const dialogs::FormObject* form = Form(dialog);
    if (!form) return;
    Walk(*form, [&](const dialogs::FormObject& o) {
      for (const dialogs::Property& p : o.properties) {
        if (p.name == "Hint") Define(p.value.text);
      }
      // A control's name is the variable that names its picture or file.
      if (!o.name.empty()) Define(o.name);
    });
  }

  void UndefinedReferences() {
    std::set<std::string> reported;
    for (const Statement* st : Live()) {
      // A plug-in gives back the whole variable store: after it, any name may be defined.
      if (!FindCommand(st->command)) return;
      for (size_t k = 0; k < st->parameters.size(); ++k) {
        for (const std::string& name : References(st->parameters[k])) {
          if (IsMarker(name) || Defined(name) || !reported.insert(FoldCase(name)).second) continue;
          std::string hint = DidYouMean(name, Known());
          if (hint.empty()) hint = FolderHint(name);
          if (hint.empty()) hint = " (define it with Set Variable, or see docs/variables.md)";
          diagnostics_.Warning(st->ParameterAt(k),
                               "$" + name +
                                   "$ is not a variable any statement defines, nor one of the "
                                   "engine's: it stays the text \"$" +
                                   name + "$\"" + hint);
        }
      }
    }
  }

  // A read-me or licence text that is not among the support files shows the user a placeholder.
  void DialogTexts() {
    std::set<std::string> seen;
    for (const Statement* st : Live()) {
      if (st->command != "Display Dialog") continue;
      const std::string dialog = Parameter(*st, 1);
      const dialogs::FormObject* form = Form(dialog);
      if (!form || !seen.insert(FoldCase(dialog)).second) continue;
      Walk(*form, [&](const dialogs::FormObject& o) {
        const bool rich = o.className.find("RichEdit") != std::string::npos;
        if (!rich && o.className.find("Memo") == std::string::npos) return;
        for (const dialogs::Property& p : o.properties) {
          if (p.name != "Tag" || (p.value.text != "1" && p.value.text != "2")) continue;
          const std::string base = p.value.text == "1" ? "readme" : "license";
          if (HasSupportText(base, rich)) continue;
          diagnostics_.Warning(st->ParameterAt(0),
                               "the " + dialog + " dialog shows " + base + ".txt" +
                                   (rich ? " (or " + base + ".rtf)" : "") +
                                   ", which no support folder holds: the user would read a "
                                   "placeholder (add the file to a support folder)");
        }
      });
    }
  }

  bool HasSupportText(const std::string& base, bool rich) const {
    for (const std::string& folder : src_.supportFolders) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = AsciiLower(entry.path().filename().string());
        const bool text =
            name.size() > 4 && (name.ends_with(".txt") || (rich && name.ends_with(".rtf")));
        if (text && (name.rfind(base + ".", 0) == 0)) return true;
      }
    }
    return false;
  }

  // Files that count to a component but are installed whether or not it is chosen. The test
  // is a condition on the result of Get Component State of that component, around the files.
  void ComponentFiles() {
    std::map<std::string, std::set<std::string>> stateVariables;  // component: its variables
    for (const Statement* st : Live()) {
      if (st->command == "Get Component State") {
        stateVariables[FoldCase(Parameter(*st, 1))].insert(
            FoldCase(VariableName(Parameter(*st, 2))));
      }
    }
    std::vector<std::string> open;  // the condition variables of the open blocks
    for (const Statement* st : Live()) {
      const BlockRole role = BlockRoleOf(st->command);
      if (role == BlockRole::If || role == BlockRole::While) open.push_back("");
      if (TakesCondition(role) && role != BlockRole::Until && !open.empty()) {
        open.back() += FoldCase(VariableName(Parameter(*st, 1))) + "\n";
      }
      if ((role == BlockRole::End || role == BlockRole::Wend) && !open.empty()) open.pop_back();
      if (role == BlockRole::WizardLoop) open.push_back("");
      if (st->component.empty() || st->files.empty()) continue;
      const auto& variables = stateVariables[FoldCase(st->component)];
      bool tested = false;
      for (const std::string& conditions : open) {
        for (std::string_view v : SplitView(conditions, '\n')) {
          tested = tested || (!v.empty() && variables.count(std::string(v)));
        }
      }
      if (!tested) {
        diagnostics_.Warning(st->at, "the files of component \"" + st->component +
                                         "\" are installed whether or not it is chosen: put "
                                         "them inside an If on its Get Component State");
      }
    }
  }

  // An installation that fails or is cancelled looks like one that worked unless its result
  // is tested.
  void ApplyChangesResults() {
    const std::vector<const Statement*> live = Live();
    for (size_t i = 0; i < live.size(); ++i) {
      const Statement& st = *live[i];
      if (st.command != "Apply Changes") continue;
      const std::string result = VariableName(Parameter(st, 2));
      bool read = false;
      for (size_t j = i + 1; j < live.size() && !read && !result.empty(); ++j) {
        const Statement& later = *live[j];
        if (TakesCondition(BlockRoleOf(later.command)) &&
            AsciiEqualsIgnoreCase(VariableName(Parameter(later, 1)), result)) {
          read = true;
        }
        for (const std::string& p : later.parameters) {
          for (const std::string& name : References(p))
            read = read || AsciiEqualsIgnoreCase(name, result);
        }
      }
      if (!read) {
        diagnostics_.Warning(st.at, result.empty()
                                        ? "Apply Changes has no result=: a failed or cancelled "
                                          "installation would end the setup as a success"
                                        : "the result of Apply Changes (" + result +
                                              ") is never tested: a failed or cancelled "
                                              "installation would end the setup as a success");
      }
    }
  }

  // Per live statement, the side of the script's test of MAINTENANCE it stands on: 1 in the
  // branch that runs when the product is installed, -1 in the one that runs when it is not,
  // 0 outside both.
  std::vector<int> MaintenanceSides() const {
    struct Chain {
      int maintenance = 0;  // 1: the first branch runs in maintenance; -1: the last (Else) does
      bool inElse = false;
      bool inFirst = true;
    };
    std::vector<Chain> chains;
    std::vector<int> sides;
    for (const Statement* st : Live()) {
      const BlockRole role = BlockRoleOf(st->command);
      if (role == BlockRole::ElseIf && !chains.empty()) chains.back().inFirst = false;
      if (role == BlockRole::Else && !chains.empty()) {
        chains.back().inFirst = false;
        chains.back().inElse = true;
      }
      int side = 0;
      for (const Chain& c : chains) {
        if (c.maintenance == 0 || (!c.inFirst && !c.inElse)) continue;
        side = (c.maintenance == 1) == c.inFirst ? 1 : -1;
      }
      sides.push_back(side);
      if (role == BlockRole::If || role == BlockRole::While || role == BlockRole::WizardLoop) {
        Chain chain;
        if (role == BlockRole::If &&
            AsciiEqualsIgnoreCase(VariableName(Parameter(*st, 1)), "MAINTENANCE") &&
            (Parameter(*st, 2) == "0" || Parameter(*st, 2) == "4") &&
            AsciiEqualsIgnoreCase(Parameter(*st, 3), "TRUE")) {
          chain.maintenance = IsTrueText(Parameter(*st, 4)) ? -1 : 1;
        }
        chains.push_back(chain);
      }
      if ((role == BlockRole::End || role == BlockRole::Wend) && !chains.empty()) chains.pop_back();
    }
    return sides;
  }

  // "setup /s REMOVE=TRUE" on a machine without the product: when only the maintenance branch
  // looks at REMOVE, the setup installs what the user asked to remove.
  void RemovalOutsideMaintenance() {
    const std::vector<const Statement*> live = Live();
    const std::vector<int> sides = MaintenanceSides();
    const Statement* firstInside = nullptr;
    for (size_t i = 0; i < live.size(); ++i) {
      if (!TakesCondition(BlockRoleOf(live[i]->command)) ||
          !AsciiEqualsIgnoreCase(VariableName(Parameter(*live[i], 1)), "REMOVE")) {
        continue;
      }
      if (sides[i] != 1) return;  // tested where a machine without the product comes too
      if (!firstInside) firstInside = live[i];
    }
    if (firstInside) {
      diagnostics_.Warning(firstInside->at,
                           "REMOVE is tested only when the product is installed (inside If "
                           "MAINTENANCE): \"setup /s REMOVE=TRUE\" on a machine without it "
                           "would install it; end the run on REMOVE outside that branch too");
    }
  }

  // Components defined only for a first installation have no description on a Modify page:
  // the choices a maintenance run gets back do not hold them.
  void ComponentsOfMaintenance() {
    const std::vector<const Statement*> live = Live();
    const std::vector<int> sides = MaintenanceSides();
    const Statement* firstDefinition = nullptr;
    bool pageInMaintenance = false;
    for (size_t i = 0; i < live.size(); ++i) {
      if (live[i]->command == "Define Component") {
        if (sides[i] != -1) return;  // defined where a maintenance run comes too
        if (!firstDefinition) firstDefinition = live[i];
      }
      if (live[i]->command == "Display Dialog" && sides[i] == 1 &&
          AsciiEqualsIgnoreCase(Parameter(*live[i], 1), "Components")) {
        pageInMaintenance = true;
      }
    }
    if (firstDefinition && pageInMaintenance) {
      diagnostics_.Warning(firstDefinition->at,
                           "the components are defined only when the product is not installed: "
                           "the Components page of a maintenance run shows no descriptions; "
                           "define them before If MAINTENANCE");
    }
  }

  // A page shown modeless stays only while the setup goes on: one that is no installation's
  // progress dialog flashes by (a Finish page at the end of the script vanishes at once).
  void ModelessPages() {
    std::set<std::string> progress;
    for (const Statement* st : Live()) {
      if (st->command == "Apply Changes") progress.insert(FoldCase(Parameter(*st, 1)));
    }
    // Inside a Wizard Loop every page waits for the user, modal or not.
    std::vector<bool> wizard;
    for (const Statement* st : Live()) {
      const BlockRole role = BlockRoleOf(st->command);
      if (OpensEndBlock(role)) wizard.push_back(role == BlockRole::WizardLoop);
      if (role == BlockRole::End && !wizard.empty()) wizard.pop_back();
      if (!wizard.empty() && wizard.back()) continue;
      if (st->command != "Display Dialog" || IsTrueText(Parameter(*st, 3))) continue;
      const std::string modal = Parameter(*st, 3);
      if (modal.find('$') != std::string::npos) continue;
      if (progress.count(FoldCase(Parameter(*st, 1)))) continue;
      diagnostics_.Warning(st->at, "the dialog " + Parameter(*st, 1) +
                                       " is shown modeless (modal= is not yes) and is no Apply "
                                       "Changes' progress dialog: the setup goes on at once and "
                                       "the page vanishes; write modal=yes");
    }
  }

  void CommandsNotBuilt() {
    std::set<std::string> reported;
    for (const Statement* st : Live()) {
      const CommandInfo* info = FindCommand(st->command);
      if (!info || EngineRunsCommand(*info)) continue;  // a plug-in's runs
      if (!reported.insert(st->command).second) continue;
      diagnostics_.Warning(st->at, "the engine cannot run \"" + st->command +
                                       "\" yet: the setup would stop here with \"Command not "
                                       "available\"");
    }
  }

  // A plug-in statement names its library last in parameter 2; the engine looks for it among
  // the support files and skips the statement when it is not there.
  void PluginLibraries() {
    std::set<std::string> reported;
    for (const Statement* st : Live()) {
      if (FindCommand(st->command)) continue;
      const std::string names = Parameter(*st, 2);
      const std::string library = names.substr(names.rfind('\\') + 1);
      if (library.empty() || HasSupportFile(library) ||
          !reported.insert(AsciiLower(library)).second) {
        continue;
      }
      diagnostics_.Warning(st->ParameterAt(1),
                           "the plug-in library " + library +
                               " is in no support folder: the setup would skip the statement "
                               "(add the library to a support folder)");
    }
  }

  bool HasSupportFile(const std::string& name) const {
    for (const std::string& folder : src_.supportFolders) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (AsciiEqualsIgnoreCase(entry.path().filename().string(), name)) return true;
      }
    }
    return false;
  }

  const Source& src_;
  TextCodec& codec_;
  Diagnostics& diagnostics_;
  TVariableManager predefined_;
  std::set<std::string> defined_;
  std::map<std::string, std::optional<dialogs::FormObject>> forms_;  // by folded dialog name
  std::vector<std::string> known_;
};

}  // namespace

void WarnAboutLikelyMistakes(const Source& source, TextCodec& codec, Diagnostics& diagnostics) {
  Checker(source, codec, diagnostics).Run();
}

}  // namespace tovrin::build
