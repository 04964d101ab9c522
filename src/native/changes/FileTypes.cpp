// File types: "Create File Type" registers a class with its icon, extensions and verbs, each key
// a registry change of its own that goes with the product.
#include "formats/Text.h"
#include "native/changes/ChangeKind.h"
#include "native/changes/Registry.h"
#include "script/CommaText.h"

namespace tovrin::native {
namespace {

constexpr std::string_view kCreateFileType = "Create File Type";

// The queued form of a "Create File Type" statement.
struct FileTypeChange {
  std::string className, program, description, iconFile, iconIndex;
  std::string extensions;  // comma text: ".acd,.acx"
  std::string verbs;       // comma text of comma texts: verb, arguments, DDE message,
                           // application, topic
  static constexpr std::string FileTypeChange::*kFields[] = {
      &FileTypeChange::className, &FileTypeChange::program,   &FileTypeChange::description,
      &FileTypeChange::iconFile,  &FileTypeChange::iconIndex, &FileTypeChange::extensions,
      &FileTypeChange::verbs};
};

// The handler gives the texts of parameters 1 to 5, expanded as paths.
std::vector<std::string> Pack(const PackInput& in) {
  return ToFields(FileTypeChange{in.Handler(0), in.Handler(1), in.Handler(2), in.Handler(3),
                                 in.Handler(4), in.Raw(6), in.Raw(7)});
}

bool CreateFileType(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  const FileTypeChange change = FromFields<FileTypeChange>(t.parameters());
  const std::string& className = change.className;
  const std::string& program = change.program;
  const std::string& description = change.description;
  const std::string& icon = change.iconFile;
  const std::string& iconIndex = change.iconIndex;
  if (TrimBlanks(className).empty()) return t.Refuse("No file type is named.");
  const std::string step = className + ": " + description + "/" + program;
  if (!t.StepProgress(step, ChangeWeight(kCreateFileType))) return false;
  const auto write = [&](const std::string& key, const std::string& data) {
    return NestedWrite(t, false, RegRoot::ClassesRoot, key, "", data);
  };
  if (!write(className, description)) return false;
  if (!icon.empty() &&
      !write(className + "\\DefaultIcon", icon + (iconIndex.empty() ? "" : "," + iconIndex))) {
    return false;
  }
  for (const std::string& extension : FromCommaText(change.extensions)) {
    if (!TrimBlanks(extension).empty() && !write(extension, className)) return false;
  }
  for (const std::string& verbText : FromCommaText(change.verbs)) {
    std::vector<std::string> verb = FromCommaText(verbText);
    verb.resize(5);
    if (TrimBlanks(verb[0]).empty()) continue;
    const std::string shell = className + "\\Shell\\" + verb[0];
    if (!write(shell + "\\Command", "\"" + program + "\" " + verb[1])) return false;
    if (!verb[2].empty() &&
        !(write(shell + "\\ddeexec", verb[2]) && write(shell + "\\ddeexec\\application", verb[3]) &&
          write(shell + "\\ddeexec\\topic", verb[4]))) {
      return false;
    }
  }
  t.Trace("        < " + step + " >");
  return true;
}

}  // namespace

const ChangeModule& FileTypeChanges() {
  static const ChangeModule module = {{{kCreateFileType, Pack, CreateFileType}}, {}};
  return module;
}

}  // namespace tovrin::native
