#include "script/CommandCatalogue.h"

#include <stdexcept>
#include <unordered_map>

#include "formats/Text.h"

namespace tovrin {
namespace {

using M = CommandMode;

// One row per command. The parameters are written as short names separated by blanks, with
// marks after the name: "~" translated, "!" a result variable that validation requires, "?" an
// optional result variable, ">" a result variable without a validation rule, "^" a variable
// that must be defined; "-" alone is a position the engine never reads. "*" as the whole text
// means the count is open.
struct Row {
  const char* name;
  const char* family;
  const char* parameters;
  M mode;
  uint64_t weight = 0;  // the progress weight of a change it queues
  BlockRole block = BlockRole::None;
  FileList files = FileList::None;
};

using B = BlockRole;
using F = FileList;

constexpr Row kRows[] = {
    {"Web Media Block", "media", "block urls", M::Engine},
    {"GoTo Label", "control flow", "label", M::Control},
    {"Create Group", "users and groups", "group description~ server", M::Change},
    {"Create User", "users and groups",
     "user fullName~ description~ password cannotChangePassword neverExpires disabled server "
     "groups~",
     M::Change},
    {"Delete User", "users and groups", "user server", M::Change},
    {"Delete Group", "users and groups", "group server", M::Change},
    {"Create Media Center", "game and media registrations",
     "command context imageUrl applicationId title~", M::Change},
    {"Delete Media Center", "game and media registrations", "applicationId", M::Change},
    {"Create Games Explorer", "game and media registrations", "definitionFile installFolder",
     M::Change},
    {"Delete Games Explorer", "game and media registrations", "definitionFile", M::Change},
    {"Create Share", "shares", "path name~ remark~", M::Change},
    {"Set Access Control", "permissions",
     "object~ everyone currentUser authenticatedUsers namedAccount account~ grantRead grantFull "
     "grantMode emptyDacl noDacl file share registry service printer",
     M::Change},
    {"Delete Share", "shares", "share~", M::Change},
    {"Check Process", "system query", "process result!", M::Query},
    {"System Restore", "restore points", "open - status> description~ type sequence remove",
     M::Change},
    {"Terminate Process", "system query", "process result?", M::Change},
    {"Check Service", "system query", "service machine result!", M::Query},
    {"Delete Registry", "registry", "root key value deleteKey", M::Change},
    {"Is MSI Setup Installed", "system query", "productCode result!", M::Query},
    {"Write Registry", "deferred change", "removal root key value data string integer", M::Deferred,
     512},
    {"Create File Type", "deferred change",
     "class~ program description~ iconFile iconIndex extensions verbs", M::Deferred, 5120},
    {"Advertised File Type", "deferred change", "progId~ - description~", M::Deferred},
    {"Terminate Program", "program execution", "title windowClass", M::Change},
    {"Create Folder", "deferred change", "folder", M::Deferred, 1024},
    {"Create Shortcut", "deferred change",
     "target name~ folder description~ arguments workingFolder iconFile iconIndex show",
     M::Deferred, 10240},
    {"Advertised Shortcut", "deferred change",
     "target name~ folder description~ arguments workingFolder iconFile iconIndex show",
     M::Deferred},
    {"Copy/Move Local Files", "deferred change",
     "sourceFolder mask destinationFolder newName copy subfolders", M::Deferred},
    {"Delete Files", "deferred change", "folder mask modeA modeB", M::Deferred, 102400},
    {"Edit INI File", "deferred change", "folder file action section key value", M::Deferred,
     10240},
    {"Edit XML File", "XML editing",
     "file encoding format path text attributes action allMatches preserveWhiteSpace backup",
     M::Change},
    {"Set Environment", "deferred change", "variable text mode position undoable systemWide",
     M::Deferred, 1024},
    {"Delete Scheduled Task", "scheduled tasks", "task~ computer", M::Change},
    {"Schedule Task", "scheduled tasks",
     "task~ computer atStart atLogon atTime weekDays time onlyIfOnline interactive application "
     "workingFolder arguments account password",
     M::Change},
    {"Install Files", "deferred change",
     "- - targetFolder readOnly hidden system stopOnFailure - selfRegister shared permanent "
     "onlyIfAbsent",
     M::Deferred, 0, B::None, F::Folders},
    {"Install Assembly", "deferred change", "- gac targetFolder", M::Deferred, 0, B::None,
     F::Names},
    {"Control Service", "deferred change", "service~ argument action wait", M::Deferred, 2097152},
    {"Create ODBC DSN", "deferred change", "dsn driver systemWide attributes", M::Deferred, 5120},
    {"Install ODBC Driver", "deferred change", "driver - - targetFolder - attributes", M::Deferred,
     0, B::None, F::FileNames},
    {"Install Service", "deferred change",
     "- targetFolder - service~ displayName~ description~ processType interactive extra~ "
     "dependencies~ start errorControl account password arguments",
     M::Deferred, 0, B::None, F::Folders},
    {"Generate Native Images", "assemblies", "assembly", M::Change},
    {"Run .NET Installer Class", "assemblies", "assembly install", M::Change},
    {"Register Assembly", "assemblies", "assembly", M::Change},
    {"Set 64 Bit Mode", "program execution", "win32 ia64 x64", M::Engine},
    {"Transform Instance", "Windows Installer package", "*", M::Engine},
    {"Save Feature Selections", "component model", "file", M::Change},
    {"Load Feature Selections", "component model", "file", M::Engine},
    {"Apply Changes", "installation", "progressDialog result> install uninstall", M::Apply},
    {"Apply Patch", "installation", "result>", M::Apply},
    {"Comment", "no-op", "*", M::Control},
    {"Ignore", "no-op", "*", M::Control},
    {"Get Environment", "system query", "name result!", M::Query},
    {"Get IIS Site List", "web server", "result>", M::Query},
    {"Get IIS Site Index", "web server", "site~ result>", M::Query},
    {"Get File Version", "file", "file result!", M::Query},
    {"Get IIS Property", "web server", "siteLevel - site folder property result>", M::Query},
    {"Set IIS Property", "web server", "siteLevel - site folder property value", M::Change},
    {"Get Temporary File", "variables and strings", "variable!", M::Change},
    {"Set Variable", "variables and strings", "variable! value~", M::Engine},
    {"Localization Variable", "variables and strings", "variable! value", M::Engine},
    {"Does File/Folder Exist", "file", "result! path file", M::Query},
    {"Run Program As", "program execution",
     "program workingFolder arguments show user password domain result? wait environment",
     M::Worker},
    {"Extract 7Zip Archive", "media", "archive destination result> password overwrite paths",
     M::Worker},
    {"Run Light Mode Setup", "program execution", "setup result? arguments wait", M::Worker},
    {"Run Program", "program execution", "program hidden arguments wait result?", M::Worker},
    {"Convert Path", "variables and strings", "variable^ short", M::Query},
    {"Convert Case", "variables and strings", "variable^ upper", M::Engine},
    {"Replace String", "variables and strings", "variable^ search replacement ignoreCase all",
     M::Engine},
    {"Check Disk Space", "system query", "result! path free", M::Query},
    {"Delete Files Recursive", "file", "mask", M::Change},
    {"Find All Files", "file", "mask recurse folders result!", M::Worker},
    {"Extract Path", "variables and strings", "variable^ part", M::Engine},
    {"Get INI File Settings", "INI and XML", "result! file section key", M::Query},
    {"Get XML File Settings", "INI and XML", "result! file path attribute", M::Query},
    {"Evaluate XPath Query", "INI and XML", "file query result! output", M::Query},
    {"Create IIS Site", "web server",
     "name~ index ip hostHeader port securePort timeout keepAlive logging asp exe unlimited "
     "libraryOnly maxConnections serverSize",
     M::Change},
    {"Create Virtual Folder", "web server",
     "folder~ physicalPath scriptSource read write browse log indexed protection execute "
     "defaultDocOn defaultDocs~ footer~ anonymous ntlm basic mimeMap site",
     M::Change},
    {"Delete IIS Site", "web server", "site", M::Change},
    {"Delete Virtual Folder", "web server", "site folder", M::Change},
    {"Control IIS Site", "web server", "site action", M::Change},
    {"Find All Registry", "registry", "result! root key subkeys", M::Query},
    {"Read Registry", "registry", "result! root key value", M::Query},
    {"Check Registry", "registry", "result! root key value", M::Query},
    {"Get OS or SP Level", "system query", "result! osName", M::Query},
    {"Get System Settings", "system query", "result! setting", M::Query},
    {"Check File Version", "file", "result! fileA compareWithFile fileB versionB", M::Query},
    {"Parse String", "variables and strings", "source delimiter left> right> mode trim ignoreCase",
     M::Engine},
    {"Read from Text File", "file", "file line! endOfFile?", M::Query},
    {"Write to Text File", "file", "file text top", M::Change},
    {"Mathematics", "expressions", "a b operation result>", M::Engine},
    {"Get Folder Location", "system query", "result! folder common", M::Query},
    {"End", "control flow", "", M::Control, 0, B::End},
    {"Else", "control flow", "", M::Control, 0, B::Else},
    {"Else If", "control flow", "variable~ operator value~ negate", M::Control, 0, B::ElseIf},
    {"Get Component Space", "component model", "component~ result!", M::Engine},
    {"Get Component State", "component model", "component~ result!", M::Engine},
    {"IIS Anonymous User", "web server", "result>", M::Query},
    {"Set Component State", "component model", "component~ selected", M::Engine},
    {"Set Component Space", "component model", "component~ size", M::Engine},
    {"Set Component Choice", "component model", "component~ changeable", M::Engine},
    {"Set Component Visibility", "component model", "component~ visible", M::Engine},
    {"Delete Component", "component model", "component~", M::Engine},
    {"Define Component", "component model", "component~ selected description~", M::Engine},
    {"If", "control flow", "variable~ operator value~ negate", M::Control, 0, B::If},
    {"While", "control flow", "variable~ operator value~ negate", M::Control, 0, B::While},
    {"Until", "control flow", "variable~ operator value~ negate", M::Control, 0, B::Until},
    {"Wend", "control flow", "", M::Control, 0, B::Wend},
    {"Repeat", "control flow", "", M::Control, 0, B::Repeat},
    {"For Each", "control flow", "variable separator list", M::Control, 0, B::ForEach},
    {"Next", "control flow", "", M::Control, 0, B::Next},
    {"Break", "control flow", "", M::Control},
    {"Continue", "control flow", "", M::Control},
    {"Wizard Loop", "control flow", "", M::Control, 0, B::WizardLoop},
    {"Evaluate Expression", "expressions", "expression result!", M::Engine},
    {"Register Library", "program execution", "file register result?", M::Change},
    {"System Tray", "messages", "hide show restore remove", M::Engine},
    {"MessageBox", "messages", "title~ text~ icon buttons result?", M::Engine},
    {"MessageBalloon", "messages", "title~ text~ icon timeout", M::Engine},
    {"Terminate Install", "control flow", "", M::Control},
    {"Remove Assemblies", "assemblies", "", M::Change},
    {"Terminate with Exit Code", "control flow", "code", M::Control},
    {"Reboot Computer", "reboot", "", M::Change},
    {"Reboot and Resume", "reboot", "", M::Change},
    {"Reboot and Login", "reboot", "", M::Change},
    {"Display Dialog", "dialogs", "dialog result? modal skipVariable^ - skipValue", M::Engine},
    {"Hide Dialog", "dialogs", "", M::Engine},
    // Known names outside the dispatch table: they do nothing.
    {"Label", "control flow", "label", M::Control},
    {"Code Folding Region", "no-op", "*", M::Control},
};

CommandInfo MakeInfo(const Row& row) {
  CommandInfo info;
  info.name = row.name;
  info.family = row.family;
  info.mode = row.mode;
  info.deferred = row.mode == M::Deferred;
  info.weight = row.weight;
  info.block = row.block;
  info.files = row.files;
  const std::string_view spec = row.parameters;
  if (spec == "*") {
    info.parameterCount = -1;
    return info;
  }
  int position = 0;
  for (std::string_view token : SplitView(spec, ' ')) {
    if (token.empty()) continue;
    ++position;
    ParameterInfo p;
    if (token == "-") {
      p.unused = true;
      p.name = "unused" + std::to_string(position);
      info.parameters.push_back(p);
      continue;
    }
    while (!token.empty() &&
           std::string_view("~!?>^").find(token.back()) != std::string_view::npos) {
      switch (token.back()) {
        case '~':
          p.translated = true;
          break;
        case '!':
          p.resultVariable = p.resultRequired = true;
          break;
        case '?':
        case '>':
          p.resultVariable = true;
          break;
        case '^':
          p.mustBeDefined = true;
          break;
      }
      token.remove_suffix(1);
    }
    p.name = std::string(token);
    info.parameters.push_back(p);
  }
  info.parameterCount = position;
  return info;
}

}  // namespace

const std::vector<CommandInfo>& CommandCatalogue() {
  static const std::vector<CommandInfo> catalogue = [] {
    std::vector<CommandInfo> all;
    for (const Row& row : kRows) {
      all.push_back(MakeInfo(row));
      all.back().id = all.size() - 1;
    }
    return all;
  }();
  return catalogue;
}

const CommandInfo* FindCommand(std::string_view name) {
  static const std::unordered_map<std::string_view, const CommandInfo*> index = [] {
    std::unordered_map<std::string_view, const CommandInfo*> map;
    for (const CommandInfo& info : CommandCatalogue())
      map.emplace(info.name, &info);
    return map;
  }();
  const auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

BlockRole BlockRoleOf(std::string_view name) {
  const CommandInfo* info = FindCommand(name);
  return info ? info->block : BlockRole::None;
}

FileList FilesOf(std::string_view name) {
  const CommandInfo* info = FindCommand(name);
  return info ? info->files : FileList::None;
}

const CommandInfo& RequireCommand(std::string_view name) {
  const CommandInfo* info = FindCommand(name);
  if (!info) throw std::logic_error("the command catalogue has no \"" + std::string(name) + "\"");
  return *info;
}

}  // namespace tovrin
