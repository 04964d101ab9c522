/*
 * Finds the dialog each enabled "Display Dialog" statement names, first in the support folders and
 * then among the default dialog files. It reads the form, checks that its controls and rules are
 * ones the engine accepts, and writes the binary form. Each dialog yields two archive items, the
 * binary form and its rules text, once however many statements name it. Every fault is recorded in
 * diagnostics and that statement is skipped, so one run reports all unusable dialogs.
 */
#include "tools/build/Dialogs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string_view>

#include "dialogs/Control.h"
#include "dialogs/FormStream.h"
#include "formats/Text.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

// The whole file as raw bytes; a file that cannot be opened reads as empty.
std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file of that name in a folder, its case as the host has it; empty when there is none.
fs::path FindInFolder(const fs::path& folder, const std::string& name) {
  // The exact name is tried first. Then a case-insensitive scan runs, where the error code turns a
  // missing or unreadable folder into no match rather than an exception.
  if (fs::is_regular_file(folder / name)) return folder / name;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && EqualsIgnoreCase(entry.path().filename().string(), name)) {
      return entry.path();
    }
  }
  return {};
}

// Searches the whole tree, the form itself included, comparing names without case.
bool HasObject(const dialogs::FormObject& object, std::string_view name) {
  if (EqualsIgnoreCase(object.name, name)) return true;
  for (const dialogs::FormObject& child : object.children) {
    if (HasObject(child, name)) return true;
  }
  return false;
}

// The engine skips a rule it cannot read without a word, so the build reads each one as the
// engine does and refuses what would be skipped: "IF (A.P = V)  THEN  B.P := V;".
void CheckRules(std::string_view rules, const dialogs::FormObject& form) {
  // Counts blank lines too, so the number given in a fault is the line of the rules file.
  size_t number = 0;
  for (std::string_view line : SplitView(rules, '\n')) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const auto fault = [&](const std::string& why) {
      throw std::runtime_error("rule " + std::to_string(number) + " (" + std::string(line) +
                               "): " + why);
    };
    // Example "IF (Chk.Checked = True)  THEN  Ed.Enabled := False": rule starts at "Chk", the
    // condition is "Chk.Checked = True", and the action begins 9 characters (the length of ")
    // THEN  ") after the match, at "Ed".
    if (line.substr(0, 4) != "IF (") fault("a rule starts with \"IF (\"");
    const std::string_view rule = line.substr(4);
    const size_t then = rule.find(")  THEN  ");
    if (then == std::string_view::npos) fault("no \")  THEN  \" (two blanks on each side)");
    const std::string_view condition = rule.substr(0, then);
    const std::string_view action = rule.substr(then + 9);
    // " <> " is tried first, so a condition holding both splits at " <> ".
    size_t op = condition.find(" <> ");
    if (op == std::string_view::npos) op = condition.find(" = ");
    if (op == std::string_view::npos) fault("the condition compares with \" = \" or \" <> \"");
    const size_t assign = action.find(" := ");
    if (assign == std::string_view::npos) fault("the action assigns with \" := \"");
    // Only the left sides, of the comparison and of the assignment, must name a control of this
    // form; the values on the right are not checked.
    for (const std::string_view side : {condition.substr(0, op), action.substr(0, assign)}) {
      const size_t dot = side.find('.');
      if (dot == std::string_view::npos || dot + 1 == side.size()) {
        fault("\"" + std::string(side) + "\" is no Control.Property");
      }
      if (!HasObject(form, side.substr(0, dot))) {
        fault("the dialog has no control \"" + std::string(side.substr(0, dot)) + "\"");
      }
    }
  }
}

}  // namespace

std::vector<std::string> DefaultDialogNames() {
  std::vector<std::string> names;
  for (const auto& [file, contents] : DefaultDialogFiles()) {
    // The suffix match is case-sensitive, and a bare ".dfm" with no name is left out.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dfm") == 0) {
      names.push_back(file.substr(0, file.size() - 4));
    }
  }
  return names;
}

bool FindDialog(const Source& source, const std::string& name, DialogForm& found) {
  const std::string formName = name + ".dfm";
  // The author's dialog wins; among several support folders, the last one.
  for (auto it = source.supportFolders.rbegin(); it != source.supportFolders.rend(); ++it) {
    const fs::path path = FindInFolder(*it, formName);
    if (path.empty()) continue;
    found.from = path.string();
    found.form = ReadHost(path);
    // Rules are optional; without a file they are empty.
    const fs::path rulesPath = FindInFolder(*it, formName + ".kazf");
    found.rules = rulesPath.empty() ? std::string() : ReadHost(rulesPath);
    return true;
  }
  for (const auto& [file, contents] : DefaultDialogFiles()) {
    if (!EqualsIgnoreCase(file, formName)) continue;
    found.from = "the default dialog " + file;
    found.form = contents;
    found.rules.clear();
    // When several default files match, the last one's text is kept.
    for (const auto& [ruleFile, ruleText] : DefaultDialogFiles()) {
      if (EqualsIgnoreCase(ruleFile, formName + ".kazf")) found.rules = ruleText;
    }
    return true;
  }
  return false;
}

std::vector<ArchiveItem> CompileDialogs(const Source& source, TextCodec& codec,
                                        Diagnostics& diagnostics) {
  // Keyed by folded name, so the output comes out ordered by that key.
  std::map<std::string, ArchiveItem> items;  // by folded file name: one per dialog
  for (const Statement& st : source.statements) {
    if (st.disabled || st.command != "Display Dialog" || st.parameters.empty()) continue;
    const std::string& name = st.parameters[0];
    const std::string formName = name + ".dfm";
    // A dialog that failed is never stored, so every statement naming it reports again.
    if (items.count(FoldCase(formName))) continue;
    DialogForm found;
    if (!FindDialog(source, name, found)) {
      std::string known;
      for (const std::string& d : DefaultDialogNames())
        known += (known.empty() ? "" : ", ") + d;
      diagnostics.Error(st.ParameterAt(0), "no dialog \"" + name + "\": put " + formName +
                                               " in a support folder, or use a default dialog (" +
                                               known + ")" +
                                               DidYouMean(name, DefaultDialogNames()));
      continue;
    }
    std::string binary;
    try {
      const dialogs::FormObject object = dialogs::ReadForm(found.form, codec, found.from);
      dialogs::BuildControl(object);  // every control of a class the engine knows
      CheckRules(found.rules, object);
      binary = dialogs::WriteBinaryForm(object, codec);
    } catch (const std::exception& e) {
      // Any failure while reading, checking or writing becomes one error at the statement.
      diagnostics.Error(st.at, std::string("the dialog ") + name + " cannot be used: " + e.what());
      continue;
    }
    // The file names of the statement: the engine opens exactly these.
    items[FoldCase(formName)] = {formName, "", binary};
    items[FoldCase(formName + ".kazf")] = {formName + ".kazf", "", found.rules};
  }
  std::vector<ArchiveItem> out;
  for (auto& [key, item] : items)
    out.push_back(std::move(item));
  return out;
}

}  // namespace tovrin::build
