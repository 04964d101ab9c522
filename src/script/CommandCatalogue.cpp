/*
 * Builds, on first use, the command table that the rest of the engine reads. MakeInfo parses each
 * row of kRows into a CommandInfo, splitting its parameter specification into ParameterInfo
 * entries with their marks and, after a colon, a pointer into kDomains. CommandCatalogue keeps the
 * parsed rows in a function-local static vector and numbers each by its place. FindCommand builds,
 * on its own first call, a hash index from name to entry over that vector. Both statics are built
 * once and never changed, so the pointers and views they hand out stay valid for the rest of the
 * run.
 */
#include "script/CommandCatalogue.h"

#include <stdexcept>
#include <unordered_map>

#include "formats/Text.h"

namespace tovrin {
namespace {

using M = CommandMode;
using K = DomainKind;

// Members left out of a domain keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The domains of coded parameters. The codes are the engine's; the names are what a setup
// source may write instead, compiled to the codes.
const std::vector<Domain> kDomains = {
    {"flag",
     "flag",
     K::Flag,
     {{"TRUE", "TRUE", "yes"}, {"FALSE", "FALSE", "no"}, {"yes", "TRUE", ""}, {"no", "FALSE", ""}},
     -1,
     0,
     false,
     "FALSE"},
    {"exact",
     "flag (only the exact text TRUE is true)",
     K::Flag,
     {{"TRUE", "TRUE", "yes"}, {"FALSE", "FALSE", "no"}, {"yes", "TRUE", ""}, {"no", "FALSE", ""}},
     0,
     -1,
     true,
     "FALSE"},
    {"root",
     "registry root",
     K::Code,
     {{"HKCR", "0", "HKEY_CLASSES_ROOT"},
      {"HKCU", "1", "HKEY_CURRENT_USER"},
      {"HKLM", "2", "HKEY_LOCAL_MACHINE"},
      {"HKU", "3", "HKEY_USERS"},
      {"HKCC", "4", "HKEY_CURRENT_CONFIG"},
      {"HKEY_CLASSES_ROOT", "0", ""},
      {"HKEY_CURRENT_USER", "1", ""},
      {"HKEY_LOCAL_MACHINE", "2", ""},
      {"HKEY_USERS", "3", ""},
      {"HKEY_CURRENT_CONFIG", "4", ""}}},
    {"wroot",
     "registry root of a write",
     K::Code,
     {{"HKCR", "0", "HKEY_CLASSES_ROOT"},
      {"HKCU", "1", "HKEY_CURRENT_USER"},
      {"HKLM", "2", "HKEY_LOCAL_MACHINE"},
      {"HKU", "3", "HKEY_USERS"},
      {"auto", "4", "HKEY_LOCAL_MACHINE when ALLUSERS is TRUE, else HKEY_CURRENT_USER"},
      {"HKEY_CLASSES_ROOT", "0", ""},
      {"HKEY_CURRENT_USER", "1", ""},
      {"HKEY_LOCAL_MACHINE", "2", ""},
      {"HKEY_USERS", "3", ""}}},
    {"removal",
     "removal",
     K::Code,
     {{"uninstall", "0", "removed with the product"},
      {"permanent", "10", "stays when the product goes"}},
     0,
     -1,
     false,
     "removed with the product"},
    {"regtype",
     "registry value type",
     K::Code,
     {{"TRUE", "TRUE", "a 32-bit number (REG_DWORD)"},
      {"EXPANDSTRING", "EXPANDSTRING", "a text with %VARIABLE% references (REG_EXPAND_SZ)"},
      {"BINARY", "BINARY", "bytes written as hexadecimal digits (REG_BINARY)"},
      {"APPEND", "APPEND", "an item added at the end of a multi-string (REG_MULTI_SZ)"},
      {"PREPEND", "PREPEND", "an item added at the start of a multi-string"},
      {"FALSE", "FALSE", "none: the string flag must be TRUE"},
      {"dword", "TRUE", ""},
      {"expand", "EXPANDSTRING", ""},
      {"multi", "APPEND", ""}},
     -1,
     0,
     false,
     "none: the string flag must be TRUE"},
    {"folder",
     "folder code",
     K::Code,
     {{"internet-cache", "0", "the Internet cache"},
      {"cookies", "1", "the cookies"},
      {"documents", "2", "documents"},
      {"favorites", "3", "favorites"},
      {"music", "4", "music"},
      {"pictures", "5", "pictures"},
      {"video", "6", "videos"},
      {"network", "7", "the network neighbourhood"},
      {"printers", "8", "the printer neighbourhood"},
      {"boot", "9", "the boot folder"},
      {"cdrom", "10", "the first CD-ROM drive's root"},
      {"admintools", "11", "administrative tools"},
      {"startmenu", "12", "the Start menu"},
      {"startup", "13", "the Startup folder"},
      {"programs", "14", "the Programs folder of the Start menu"},
      {"appdata", "15", "application data"},
      {"cdburning", "16", "the CD burning area"},
      {"desktop", "17", "the desktop"},
      {"fonts", "18", "the fonts"},
      {"profile", "19", "the user's profile (common: the folder of all profiles)"},
      {"programfiles", "20", "program files (common: common files)"},
      {"recent", "21", "recent documents"},
      {"sendto", "22", "the Send To folder"},
      {"system", "23", "the system folder"},
      {"templates", "24", "templates"},
      {"windows", "25", "the Windows folder"},
      {"quicklaunch", "26", "the Quick Launch folder"},
      {"wwwroot", "27", "the web server's root folder"},
      {"localappdata", "28", "local application data"},
      {"none", "29", "empty"}}},
    {"setting", "system setting code", K::Code, {}, 0, 90},
    {"process",
     "service process",
     K::Code,
     {{"own", "0", "a process of its own"}, {"shared", "1", "a process shared with others"}},
     0,
     -1,
     false,
     "shared"},
    {"start",
     "service start type",
     K::Code,
     {{"auto", "0", "started with the system"},
      {"demand", "1", "started when asked"},
      {"disabled", "2", "never started"},
      {"automatic", "0", ""},
      {"manual", "1", ""}},
     0,
     -1,
     false,
     "disabled",
     "a setup numbers start types 0 automatic, 1 on demand, 2 disabled (not as Windows does)"},
    {"errorcontrol",
     "service error control",
     K::Code,
     {{"ignore", "0", "errors are logged and ignored"},
      {"normal", "1", "errors are shown and the start goes on"},
      {"severe", "2", "the last good configuration is started"}},
     0,
     -1,
     false,
     "severe"},
    {"service",
     "service action",
     K::Code,
     {{"start", "0", "start the service"},
      {"stop", "1", "stop it"},
      {"delete", "2", "stop it and delete it"}},
     0,
     -1,
     false,
     "start"},
    {"envmode",
     "environment mode",
     K::Code,
     {{"set", "0", "set the variable"},
      {"if-absent", "1", "set it only when it does not exist"},
      {"delete", "2", "delete it"}},
     0,
     -1,
     false,
     "set"},
    {"envposition",
     "environment position",
     K::Code,
     {{"before", "0", "the text goes before the current value"},
      {"after", "1", "after it"},
      {"replace", "2", "the text replaces it"}},
     0,
     -1,
     false,
     "after"},
    {"iniaction",
     "INI action",
     K::Code,
     {{"write", "0", "write the value"},
      {"if-absent", "1", "write it only when the key has none"},
      {"delete", "2", "delete the key"},
      {"add-to-list", "3", "add the value to the key's comma list"},
      {"remove-from-list", "4", "remove it from the key's comma list"}},
     0,
     -1,
     false,
     "write"},
    {"show",
     "window state",
     K::Code,
     {{"normal", "0", "a normal window"},
      {"maximized", "1", "maximized"},
      {"minimized", "2", "minimized"}},
     0,
     -1,
     false,
     "normal"},
    {"runshow",
     "window state of a program",
     K::Code,
     {{"normal", "0", "shown"},
      {"hidden", "1", "hidden"},
      {"maximized", "2", "maximized"},
      {"minimized", "3", "minimized"},
      {"minimized-inactive", "4", "minimized, not activated"}}},
    {"condition",
     "condition",
     K::Code,
     {{"equals", "0", "equal (numbers as numbers, else texts exactly)"},
      {"contains", "1", "the variable's text contains the value"},
      {"greater", "2", "greater (numbers as numbers, else byte order)"},
      {"contains-nocase", "3", "contains, ignoring case"},
      {"equals-nocase", "4", "equal ignoring case"},
      {"defined", "5", "the variable exists"},
      {"newer", "6", "greater as a version"}}},
    {"icon",
     "message icon",
     K::Code,
     {{"information", "0", "information"},
      {"question", "1", "question"},
      {"warning", "2", "warning"},
      {"error", "3", "error"}}},
    {"buttons",
     "message buttons",
     K::Code,
     {{"abort-retry-ignore", "0", "Abort, Retry, Ignore"},
      {"ok", "1", "OK"},
      {"ok-cancel", "2", "OK, Cancel"},
      {"retry-cancel", "3", "Retry, Cancel"},
      {"yes-no", "4", "Yes, No"},
      {"yes-no-cancel", "5", "Yes, No, Cancel"}}},
    {"balloonicon",
     "balloon icon",
     K::Code,
     {{"information", "0", "information"}, {"warning", "1", "warning"}, {"error", "2", "error"}}},
    {"pathpart",
     "path part",
     K::Code,
     {{"name", "0", "the file name"},
      {"base", "1", "the file name without its extension"},
      {"extension", "2", "the extension, without its dot"},
      {"folder", "3", "the folder, with a trailing backslash"},
      {"parent", "4", "the folder's parent, with a trailing backslash"},
      {"drive", "5", "the drive (or server and share), with a trailing backslash"},
      {"collapse", "6", "the path with doubled backslashes made single"}}},
    {"parsemode",
     "parse mode",
     K::Code,
     {{"first", "0", "split at the first delimiter"},
      {"last", "1", "split at the last delimiter"},
      {"position-left", "2", "split after that many characters"},
      {"position-right", "3", "split before the last that many characters"}}},
    {"math",
     "operation",
     K::Code,
     {{"add", "0", "A + B"},
      {"subtract", "1", "A - B"},
      {"multiply", "2", "A * B"},
      {"divide", "3", "A / B, truncated"},
      {"remainder", "4", "the remainder of A / B"},
      {"and", "5", "A and B, bitwise"},
      {"or", "6", "A or B, bitwise"},
      {"xor", "7", "A exclusive-or B, bitwise"},
      {"shift-left", "8", "A shifted left by B bits"},
      {"shift-right", "9", "A shifted right by B bits"},
      {"not", "10", "the bitwise complement of A"},
      {"char-code", "11", "the character code of A's first character"},
      {"char", "12", "the character whose code is A"},
      {"random-formula", "13", "seeds the random numbers' formula with A and B"},
      {"random-seed", "14", "seeds the random numbers with A"},
      {"random", "15", "a random number between -(A-1) and A-1"}}},
    {"xpathoutput",
     "query output",
     K::Code,
     {{"markup", "0", "each node's markup"},
      {"name", "1", "each node's name"},
      {"value", "2", "each node's value"},
      {"text", "3", "each node's text"}}},
    {"xmlformat", "XML output format", K::Code, {}, 0, 2},
    {"xmlaction",
     "XML action",
     K::Code,
     {{"add-or-update", "0", "add the element or update it"},
      {"update", "1", "update it only"},
      {"add", "2", "add a new one"},
      {"delete", "3", "delete it"},
      {"remove-attributes", "4", "remove its attributes"}}},
    {"siteaction",
     "site action",
     K::Code,
     {{"start", "0", "start"},
      {"stop", "1", "stop"},
      {"pause", "2", "pause"},
      {"continue", "3", "continue"}}},
    {"restoretype", "restore point type", K::Code, {}, 0, 3},
};

#pragma GCC diagnostic pop

// Linear search over kDomains by id. Each id appears there once, so the first match is the only
// one. The pointer goes into a const global vector, which is why ParameterInfo can keep it.
const Domain* FindDomain(std::string_view id) {
  for (const Domain& d : kDomains) {
    if (d.id == id) return &d;
  }
  // An unknown id is a typo in a kRows specification, not a script fault. MakeInfo runs inside the
  // first call to CommandCatalogue, so that call throws and leaves the static unbuilt, and the
  // next call tries to build it again.
  throw std::logic_error("the command catalogue has no domain \"" + std::string(id) + "\"");
}

// One row per command. The parameters are written as short names separated by blanks, with
// marks after the name: "~" translated, "!" a result variable that validation requires, "?" an
// optional result variable, ">" a result variable without a validation rule, "^" a variable
// that must be defined, "=" read as written (a "$" reference in it is not expanded); "-" alone
// is a position the engine never reads. ":ID" after a name gives
// the parameter's domain (kDomains). "*" as the whole text means the count is open.
struct Row {
  // The exact text that FindCommand matches, including case and blanks; it becomes
  // CommandInfo::name and the key of the name index.
  const char* name;
  // A grouping label, copied unchanged into CommandInfo::family.
  const char* family;
  // Parsed by MakeInfo. An empty text gives a command with no parameters and a count of 0, while
  // "*" gives no parameter list and a count of -1.
  const char* parameters;
  // Decides how the interpreter runs the command; a Deferred mode also sets CommandInfo::deferred.
  M mode;
  // Every nonzero weight in kRows belongs to a Deferred row. They range from 512 (Write Registry)
  // to 2097152 (Control Service).
  uint64_t weight = 0;  // the progress weight of a change it queues
  // Rows that stop before these fields take None here and in files, which is also what BlockRoleOf
  // and FilesOf report for an unknown name.
  BlockRole block = BlockRole::None;
  FileList files = FileList::None;
};

using B = BlockRole;
using F = FileList;

// The order of these rows matters: CommandCatalogue numbers each command by its index here, and
// that number is what a run dispatches by, so a row inserted anywhere but the end changes the id
// of every later row. A row may stop after its mode, and weight then stays 0. A specification
// spread over several string literals is joined by the compiler, so each break must keep a blank
// between two names.
constexpr Row kRows[] = {
    {"Web Media Block", "media", "block urls", M::Engine},
    {"GoTo Label", "control flow", "label", M::Control},
    {"Create Group", "users and groups", "group description~ server", M::Change},
    {"Create User", "users and groups",
     "user fullName~ description~ password cannotChangePassword=:flag neverExpires=:flag "
     "disabled=:flag server "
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
     "object~ everyone:flag currentUser:flag authenticatedUsers:flag namedAccount:flag account~ "
     "grantRead:flag grantFull:flag "
     "grantMode emptyDacl:flag noDacl:flag file:flag share:flag registry:flag service:flag "
     "printer:flag",
     M::Change},
    {"Delete Share", "shares", "share~", M::Change},
    {"Check Process", "system query", "process result!", M::Query},
    {"System Restore", "restore points",
     "open:flag - status> description~ type:restoretype sequence remove:flag", M::Change},
    {"Terminate Process", "system query", "process result?", M::Change},
    {"Check Service", "system query", "service machine result!", M::Query},
    {"Delete Registry", "registry", "root:root key value deleteKey:flag", M::Change},
    {"Is MSI Setup Installed", "system query", "productCode result!", M::Query},
    {"Write Registry", "deferred change",
     "removal=:removal root=:wroot key value data string=:flag integer=:regtype", M::Deferred, 512},
    {"Create File Type", "deferred change",
     "class~ program description~ iconFile iconIndex extensions verbs", M::Deferred, 5120},
    {"Advertised File Type", "deferred change", "progId~ - description~", M::Deferred},
    {"Terminate Program", "program execution", "title windowClass", M::Change},
    {"Create Folder", "deferred change", "folder", M::Deferred, 1024},
    {"Create Shortcut", "deferred change",
     "target name~ folder description~ arguments workingFolder iconFile iconIndex show=:show",
     M::Deferred, 10240},
    {"Advertised Shortcut", "deferred change",
     "target name~ folder description~ arguments workingFolder iconFile iconIndex show=:show",
     M::Deferred},
    {"Copy/Move Local Files", "deferred change",
     "sourceFolder mask destinationFolder newName copy=:flag subfolders", M::Deferred},
    {"Delete Files", "deferred change", "folder mask modeA=:flag modeB=:flag", M::Deferred, 102400},
    {"Edit INI File", "deferred change", "folder file action:iniaction section key value",
     M::Deferred, 10240},
    {"Edit XML File", "XML editing",
     "file encoding format:xmlformat path text attributes action:xmlaction allMatches:flag "
     "preserveWhiteSpace:flag backup:flag",
     M::Change},
    {"Set Environment", "deferred change",
     "variable text mode=:envmode position=:envposition undoable=:flag systemWide=:flag",
     M::Deferred, 1024},
    {"Delete Scheduled Task", "scheduled tasks", "task~ computer", M::Change},
    {"Schedule Task", "scheduled tasks",
     "task~ computer atStart:exact atLogon:exact atTime:exact weekDays time onlyIfOnline:exact "
     "interactive application "
     "workingFolder arguments account password",
     M::Change},
    {"Install Files", "deferred change",
     "- - targetFolder readOnly=:flag hidden=:flag system=:flag stopOnFailure=:flag - "
     "selfRegister=:flag shared=:flag permanent=:flag "
     "onlyIfAbsent=:flag",
     M::Deferred, 0, B::None, F::Folders},
    {"Install Assembly", "deferred change", "- gac=:flag targetFolder", M::Deferred, 0, B::None,
     F::Names},
    {"Control Service", "deferred change", "service~ argument action=:service wait=:flag",
     M::Deferred, 2097152},
    {"Create ODBC DSN", "deferred change", "dsn driver systemWide=:flag attributes", M::Deferred,
     5120},
    {"Install ODBC Driver", "deferred change", "driver - - targetFolder - attributes", M::Deferred,
     0, B::None, F::FileNames},
    {"Install Service", "deferred change",
     "- targetFolder - service~ displayName~ description~ processType=:process interactive=:flag "
     "extra~ "
     "dependencies~ start=:start errorControl=:errorcontrol account password arguments",
     M::Deferred, 0, B::None, F::Folders},
    {"Generate Native Images", "assemblies", "assembly", M::Change},
    {"Run .NET Installer Class", "assemblies", "assembly install:flag", M::Change},
    {"Register Assembly", "assemblies", "assembly", M::Change},
    {"Set 64 Bit Mode", "program execution", "win32:exact ia64:exact x64:exact", M::Engine},
    {"Transform Instance", "Windows Installer package", "*", M::Engine},
    {"Save Feature Selections", "component model", "file", M::Change},
    {"Load Feature Selections", "component model", "file", M::Engine},
    {"Apply Changes", "installation", "progressDialog result> install:flag uninstall:flag",
     M::Apply},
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
    {"Does File/Folder Exist", "file", "result! path file:flag", M::Query},
    {"Run Program As", "program execution",
     "program workingFolder arguments show:runshow user password domain result? wait:flag "
     "environment",
     M::Worker},
    {"Extract 7Zip Archive", "media", "archive destination result> password overwrite paths",
     M::Worker},
    {"Run Light Mode Setup", "program execution", "setup result? arguments wait:flag", M::Worker},
    {"Run Program", "program execution", "program hidden:flag arguments wait:flag result?",
     M::Worker},
    {"Convert Path", "variables and strings", "variable^ short:flag", M::Query},
    {"Convert Case", "variables and strings", "variable^ upper:flag", M::Engine},
    {"Replace String", "variables and strings",
     "variable^ search replacement ignoreCase:flag all:flag", M::Engine},
    {"Check Disk Space", "system query", "result! path free:flag", M::Query},
    {"Delete Files Recursive", "file", "mask", M::Change},
    {"Find All Files", "file", "mask recurse:flag folders:flag result!", M::Worker},
    {"Extract Path", "variables and strings", "variable^ part:pathpart", M::Engine},
    {"Get INI File Settings", "INI and XML", "result! file section key", M::Query},
    {"Get XML File Settings", "INI and XML", "result! file path attribute", M::Query},
    {"Evaluate XPath Query", "INI and XML", "file query result! output:xpathoutput", M::Query},
    {"Create IIS Site", "web server",
     "name~ index ip hostHeader port securePort timeout keepAlive:flag logging:flag asp:flag "
     "exe:flag unlimited:flag "
     "libraryOnly:flag maxConnections serverSize",
     M::Change},
    {"Create Virtual Folder", "web server",
     "folder~ physicalPath scriptSource:flag read:flag write:flag browse:flag log:flag "
     "indexed:flag protection execute "
     "defaultDocOn:flag defaultDocs~ footer~ anonymous:flag ntlm:flag basic:flag mimeMap site",
     M::Change},
    {"Delete IIS Site", "web server", "site", M::Change},
    {"Delete Virtual Folder", "web server", "site folder", M::Change},
    {"Control IIS Site", "web server", "site action:siteaction", M::Change},
    {"Find All Registry", "registry", "result! root:root key subkeys:flag", M::Query},
    {"Read Registry", "registry", "result! root:root key value", M::Query},
    {"Check Registry", "registry", "result! root:root key value", M::Query},
    {"Get OS or SP Level", "system query", "result! osName:flag", M::Query},
    {"Get System Settings", "system query", "result! setting:setting", M::Query},
    {"Check File Version", "file", "result! fileA compareWithFile:flag fileB versionB", M::Query},
    {"Parse String", "variables and strings",
     "source delimiter left> right> mode:parsemode trim:flag ignoreCase:flag", M::Engine},
    {"Read from Text File", "file", "file line! endOfFile?", M::Query},
    {"Write to Text File", "file", "file text top:flag", M::Change},
    {"Mathematics", "expressions", "a b operation=:math result>", M::Engine},
    {"Get Folder Location", "system query", "result! folder:folder common:flag", M::Query},
    {"End", "control flow", "", M::Control, 0, B::End},
    {"Else", "control flow", "", M::Control, 0, B::Else},
    {"Else If", "control flow", "variable~ operator:condition value~ negate:flag", M::Control, 0,
     B::ElseIf},
    {"Get Component Space", "component model", "component~ result!", M::Engine},
    {"Get Component State", "component model", "component~ result!", M::Engine},
    {"IIS Anonymous User", "web server", "result>", M::Query},
    {"Set Component State", "component model", "component~ selected:flag", M::Engine},
    {"Set Component Space", "component model", "component~ size", M::Engine},
    {"Set Component Choice", "component model", "component~ changeable:flag", M::Engine},
    {"Set Component Visibility", "component model", "component~ visible:flag", M::Engine},
    {"Delete Component", "component model", "component~", M::Engine},
    {"Define Component", "component model", "component~ selected:flag description~", M::Engine},
    {"If", "control flow", "variable~ operator:condition value~ negate:flag", M::Control, 0, B::If},
    {"While", "control flow", "variable~ operator:condition value~ negate:flag", M::Control, 0,
     B::While},
    {"Until", "control flow", "variable~ operator:condition value~ negate:flag", M::Control, 0,
     B::Until},
    {"Wend", "control flow", "", M::Control, 0, B::Wend},
    {"Repeat", "control flow", "", M::Control, 0, B::Repeat},
    {"For Each", "control flow", "variable separator list", M::Control, 0, B::ForEach},
    {"Next", "control flow", "", M::Control, 0, B::Next},
    {"Break", "control flow", "", M::Control},
    {"Continue", "control flow", "", M::Control},
    {"Wizard Loop", "control flow", "", M::Control, 0, B::WizardLoop},
    {"Evaluate Expression", "expressions", "expression result!", M::Engine},
    {"Register Library", "program execution", "file register:flag result?", M::Change},
    {"System Tray", "messages", "hide:exact show:exact restore:exact remove:exact", M::Engine},
    {"MessageBox", "messages", "title~ text~ icon:icon buttons:buttons result?", M::Engine},
    {"MessageBalloon", "messages", "title~ text~ icon:balloonicon timeout", M::Engine},
    {"Terminate Install", "control flow", "", M::Control},
    {"Remove Assemblies", "assemblies", "", M::Change},
    {"Terminate with Exit Code", "control flow", "code", M::Control},
    {"Reboot Computer", "reboot", "", M::Change},
    {"Reboot and Resume", "reboot", "", M::Change},
    {"Reboot and Login", "reboot", "", M::Change},
    {"Display Dialog", "dialogs", "dialog result? modal:flag skipVariable^ - skipValue", M::Engine},
    {"Hide Dialog", "dialogs", "", M::Engine},
    // Known names outside the dispatch table: they do nothing.
    {"Label", "control flow", "label", M::Control},
    {"Code Folding Region", "no-op", "*", M::Control},
};

// Turns one row into a CommandInfo. Plain fields are copied, then the specification is walked
// token by token, each token taking the next position from 1 upward. For Write Registry,
// "removal=:removal root=:wroot key value data string=:flag integer=:regtype" gives seven
// parameters. The raw ones are removal, root, string and integer, and the count is 7.
CommandInfo MakeInfo(const Row& row) {
  CommandInfo info;
  info.name = row.name;
  info.family = row.family;
  info.mode = row.mode;
  // Derived only from the mode, so the two can never disagree.
  info.deferred = row.mode == M::Deferred;
  info.weight = row.weight;
  info.block = row.block;
  info.files = row.files;
  const std::string_view spec = row.parameters;
  // An open count leaves parameters empty, so code walking parameters sees no entries for the four
  // "*" rows: Transform Instance, Comment, Ignore and Code Folding Region.
  if (spec == "*") {
    info.parameterCount = -1;
    return info;
  }
  int position = 0;
  // An empty piece, should two blanks stand in a row, is skipped before the position is counted,
  // so it leaves no gap in the numbering.
  for (std::string_view token : SplitView(spec, ' ')) {
    if (token.empty()) continue;
    // Counted before the "-" test, so an unused position takes a number too.
    ++position;
    ParameterInfo p;
    // The domain is cut off first, so marks stand before the colon. For example, "root=:wroot"
    // leaves "root=" for the mark loop and points domain at the wroot entry.
    if (const size_t colon = token.find(':'); colon != std::string_view::npos) {
      p.domain = FindDomain(token.substr(colon + 1));
      token = token.substr(0, colon);
    }
    // A "-" keeps its position so that later parameters keep their numbers. Its name is built from
    // that position: the fifth token of Install ODBC Driver, "driver - - targetFolder -
    // attributes", becomes "unused5".
    if (token == "-") {
      p.unused = true;
      p.name = "unused" + std::to_string(position);
      info.parameters.push_back(p);
      continue;
    }
    // Marks are stripped from the end one at a time, so several may stack in any order, as in
    // "x~!". A mark inside a name, as in "a~b", is not at the end and stays part of the name.
    while (!token.empty() &&
           std::string_view("~!?>^=").find(token.back()) != std::string_view::npos) {
      switch (token.back()) {
        case '~':
          p.translated = true;
          break;
        case '!':
          // A required result is also a result variable, so code testing resultVariable alone sees
          // it as well.
          p.resultVariable = p.resultRequired = true;
          break;
        case '?':
        // Optional and unvalidated results set the same field; ParameterInfo keeps no difference
        // between "?" and ">".
        case '>':
          p.resultVariable = true;
          break;
        case '^':
          p.mustBeDefined = true;
          break;
        case '=':
          p.raw = true;
          break;
      }
      token.remove_suffix(1);
    }
    // The name is what is left after the marks; a token made only of marks leaves an empty name.
    p.name = std::string(token);
    info.parameters.push_back(p);
  }
  // The last position reached, unused ones included: "driver - - targetFolder - attributes" counts
  // 6 although only three of them are read.
  info.parameterCount = position;
  return info;
}

}  // namespace

// Hands out the table itself, so the Domain pointers in each ParameterInfo point into the very
// vector a caller walks and can be matched to its entries by address.
const std::vector<Domain>& Domains() {
  return kDomains;
}

const std::vector<CommandInfo>& CommandCatalogue() {
  // Built on the first call only. C++ runs a function-local static's initializer once, even with
  // concurrent callers, and every later call returns the same vector, whose addresses
  // FindCommand's index keeps.
  static const std::vector<CommandInfo> catalogue = [] {
    std::vector<CommandInfo> all;
    for (const Row& row : kRows) {
      all.push_back(MakeInfo(row));
      // Set after the push so that the id equals the entry's index: the first row, Web Media
      // Block, gets 0 and the next gets 1.
      all.back().id = all.size() - 1;
    }
    return all;
  }();
  return catalogue;
}

const CommandInfo* FindCommand(std::string_view name) {
  // Built on the first call from the finished catalogue. Its keys view each entry's own name
  // string and its values point at the entries; both stay valid because the catalogue never
  // changes once built.
  static const std::unordered_map<std::string_view, const CommandInfo*> index = [] {
    std::unordered_map<std::string_view, const CommandInfo*> map;
    // emplace keeps the first entry should two rows ever share a name.
    for (const CommandInfo& info : CommandCatalogue())
      map.emplace(info.name, &info);
    return map;
  }();
  // The match is exact: "goto label", or "If" with a trailing blank, finds nothing and gives null.
  const auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// None stands both for an unknown name and for a known command outside the block structure, such
// as Set Variable; only FindCommand tells the two apart.
BlockRole BlockRoleOf(std::string_view name) {
  const CommandInfo* info = FindCommand(name);
  return info ? info->block : BlockRole::None;
}

// None likewise covers both unknown names and commands without files. Only Install Files, Install
// Assembly, Install ODBC Driver and Install Service carry any.
FileList FilesOf(std::string_view name) {
  const CommandInfo* info = FindCommand(name);
  return info ? info->files : FileList::None;
}

// For names written as literals in the engine, so the returned reference needs no null test; the
// message quotes the name so that a mistyped literal can be found.
const CommandInfo& RequireCommand(std::string_view name) {
  const CommandInfo* info = FindCommand(name);
  if (!info) throw std::logic_error("the command catalogue has no \"" + std::string(name) + "\"");
  return *info;
}

}  // namespace tovrin
