// The system queries the script asks of the machine: its registry, where its folders are; and
// the 64-bit mode that decides which view of a 64-bit machine they see.
#include <optional>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

using winpath::Combine;

// The folder of a "Get Folder Location" code; common: the all-users one where there is one.
std::string FolderOf(ScriptRun& run, int code, bool common) {
  Platform& platform = run.platform();
  const SystemInfo& system = platform.System();
  const auto known = [&](KnownFolder f) { return system.KnownFolderPath(f); };
  const auto pick = [&](KnownFolder all, KnownFolder mine) { return known(common ? all : mine); };
  const std::string local = known(KnownFolder::LocalAppData);
  const std::string roaming = known(KnownFolder::AppData);
  Registry& reg = platform.Reg();
  const auto value = [&](RegRoot root, std::string_view key, std::string_view name) {
    RegValue v;
    return reg.ReadValue(root, key, name, v) == kErrorSuccess ? v.AsString() : std::string();
  };
  switch (code) {
    case 0:
      return Combine(local, "Microsoft\\Windows\\INetCache");
    case 1:
      return Combine(local, "Microsoft\\Windows\\INetCookies");
    case 2:
      return pick(KnownFolder::CommonDocuments, KnownFolder::Documents);
    case 3:
      return known(KnownFolder::Favorites);  // Windows has one favourites folder per user
    case 4:
      return common ? Combine(known(KnownFolder::Public), "Music") : known(KnownFolder::Music);
    case 5:
      return common ? Combine(known(KnownFolder::Public), "Pictures")
                    : known(KnownFolder::Pictures);
    case 6:
      return common ? Combine(known(KnownFolder::Public), "Videos") : known(KnownFolder::Videos);
    case 7:
      return Combine(roaming, "Microsoft\\Windows\\Network Shortcuts");
    case 8:
      return Combine(roaming, "Microsoft\\Windows\\Printer Shortcuts");
    case 9:
      return value(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
                   "BootDir");
    case 10:
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (platform.Files().GetDriveType(root) == DriveType::CdRom) return root;
      }
      return {};
    case 11:
      return Combine(pick(KnownFolder::CommonPrograms, KnownFolder::Programs),
                     "Administrative Tools");
    case 12:
      return pick(KnownFolder::CommonStartMenu, KnownFolder::StartMenu);
    case 13:
      return pick(KnownFolder::CommonStartup, KnownFolder::Startup);
    case 14:
      return pick(KnownFolder::CommonPrograms, KnownFolder::Programs);
    case 15:
      return pick(KnownFolder::ProgramData, KnownFolder::AppData);
    case 16:
      return Combine(local, "Microsoft\\Windows\\Burn\\Burn");
    case 17:
      return pick(KnownFolder::CommonDesktop, KnownFolder::Desktop);
    case 18:
      return known(KnownFolder::Fonts);
    case 19:
      return common ? winpath::Parent(known(KnownFolder::UserProfile))
                    : known(KnownFolder::UserProfile);
    case 20:
      return pick(KnownFolder::CommonFiles, KnownFolder::ProgramFiles);
    case 21:
      return known(KnownFolder::Recent);
    case 22:
      return known(KnownFolder::SendTo);
    case 23:
      // The 32-bit mode of a 64-bit machine works in the 32-bit system folder.
      return known(run.sixtyFourBitMode == Bitness::Win32 ? KnownFolder::SystemX86
                                                          : KnownFolder::System);
    case 24:
      return known(KnownFolder::Templates);
    case 25:
      return known(KnownFolder::Windows);
    case 26: {
      const std::string appData =
          value(RegRoot::CurrentUser,
                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "AppData");
      return appData.empty() ? std::string()
                             : winpath::AddTrailingBackslash(appData) +
                                   "Microsoft\\Internet Explorer\\Quick Launch\\";
    }
    case 27: {
      const std::string root =
          value(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\InetStp", "PathWWWRoot");
      if (!root.empty()) return platform.CurrentProcess().ExpandEnvironmentStrings(root);
      const std::string roots =
          "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";
      std::string virtualRoot = value(RegRoot::LocalMachine, roots, "/");
      if (virtualRoot.empty()) virtualRoot = value(RegRoot::LocalMachine, roots, "/,");
      return virtualRoot.substr(0, virtualRoot.find(','));
    }
    case 28:
      return local;
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------
// Registry

// The registry view of the 64-bit mode, as the statements that read and delete see it: the
// 32-bit one in the mode "Win32", the 64-bit one in the others (a 32-bit machine has one).
RegView QueryView(ScriptRun& run) {
  if (!run.platform().Reg().HasTwoViews()) return RegView::Default;
  return run.sixtyFourBitMode == Bitness::Win32 ? RegView::View32 : RegView::View64;
}

// A root code: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS,
// 4 HKEY_CURRENT_CONFIG. A text that is no number ends the run; a number outside them names no
// root (a read finds no key, a delete does nothing).
std::optional<RegRoot> RootCode(const Statement& st, size_t k) {
  const std::string text(TrimBlanks(st.Expanded(k)));
  const std::optional<int32_t> code = ToInt32(text);
  if (!code) throw EngineError("The registry root \"" + text + "\" is not a number.");
  if (*code < 0 || *code > 4) return std::nullopt;
  return static_cast<RegRoot>(*code);
}

constexpr const char* kNoKey = "NO$KEY";
constexpr const char* kNoValue = "NO$VALUE";
constexpr const char* kUnknownType = "UNKNOWN$TYPE";
constexpr const char* kReadError = "READ$ERROR";

// The text of a value, or the marker that says why there is none.
std::string RegistryText(Statement& st) {
  ScriptRun& run = st.run();
  const std::optional<RegRoot> root = RootCode(st, 2);
  if (!root) return kNoKey;
  std::unique_ptr<RegKey> key;
  if (run.platform().Reg().OpenKey(*root, st.Path(3), QueryView(run), key) != kErrorSuccess) {
    return kNoKey;
  }
  RegValue value;
  const WinError err = key->QueryValue(st.Path(4), value);
  if (err == kErrorFileNotFound) return kNoValue;
  if (err != kErrorSuccess) return kReadError;
  switch (value.type) {
    case kRegSz:
    case kRegExpandSz:
      return value.AsString();  // references stay as stored
    case kRegDword:
      return std::to_string(static_cast<int32_t>(value.AsDword()));
    case kRegBinary:
      return HexText(value.data);
    case kRegMultiSz: {
      std::string joined;
      for (const std::string& item : value.AsMultiString())
        joined += (joined.empty() ? "" : "$NEWLINE$") + item;
      return joined;
    }
    default:
      return kUnknownType;  // a 64-bit number, a link, a resource list ...
  }
}

bool IsRegistryMarker(std::string_view text) {
  for (const char* marker : {kNoKey, kNoValue, kUnknownType, kReadError, "BINARY$VALUE"}) {
    if (text == marker) return true;
  }
  return false;
}

void ReadRegistry(Statement& st) {
  const std::string text = RegistryText(st);
  st.SetResult(1, IsRegistryMarker(text) ? std::string() : text);
}

void CheckRegistry(Statement& st) {
  st.SetResult(1, RegistryText(st));
}

void FindAllRegistry(Statement& st) {
  ScriptRun& run = st.run();
  std::string joined;
  std::unique_ptr<RegKey> key;
  const std::optional<RegRoot> root = RootCode(st, 2);
  if (root &&
      run.platform().Reg().OpenKey(*root, st.Path(3), QueryView(run), key) == kErrorSuccess) {
    std::vector<std::string> names;
    if (st.Flag(4)) {
      key->EnumKeys(names);
    } else {
      std::vector<std::pair<std::string, RegValue>> values;
      key->EnumValues(values);
      for (const auto& [name, value] : values)
        names.push_back(name.empty() ? "(Default)" : name);
    }
    for (const std::string& name : names)
      joined += (joined.empty() ? "" : "$NEWLINE$") + name;
  }
  st.SetResult(1, joined);
}

// Deletes a value, or a key with all below it. Failures are passed over, as nobody asked for a
// result; a key that expands to nothing is the whole root, which no setup may delete.
void DeleteRegistry(Statement& st) {
  ScriptRun& run = st.run();
  const std::optional<RegRoot> root = RootCode(st, 1);
  if (!root) return;
  const std::string key = st.Path(2);
  Registry& reg = run.platform().Reg();
  if (st.Flag(4)) {
    if (TrimBlanks(key).find_first_not_of('\\') == std::string_view::npos) return;
    reg.DeleteTree(*root, key, QueryView(run));
  } else {
    reg.RemoveValue(*root, key, st.Path(3), QueryView(run));
  }
}

// "Set 64 Bit Mode": the last of its three parameters that is exactly "TRUE" names the mode;
// none leaves it as it is. It takes effect from the next statement on.
void SetSixtyFourBitMode(Statement& st) {
  ScriptRun& run = st.run();
  const Bitness modes[] = {Bitness::Win32, Bitness::Ia64, Bitness::X64};
  for (size_t k = 1; k <= 3; ++k) {
    if (st.Expanded(k) == "TRUE") run.sixtyFourBitMode = modes[k - 1];
  }
}

// ---------------------------------------------------------------------------------------------
// Environment and disks

// A variable of the engine's environment as Windows expands %NAME% (an unset one stays
// "%NAME%"), or with an empty name the whole environment, NAME=VALUE a line.
void GetEnvironment(Statement& st) {
  Process& process = st.run().platform().CurrentProcess();
  const std::string name = st.Expanded(1);
  if (!name.empty()) {
    st.SetResult(2, process.ExpandEnvironmentStrings("%" + name + "%"));
    return;
  }
  std::string block;
  for (const auto& [variable, value] : process.EnvironmentBlock())
    block += (block.empty() ? "" : "$NEWLINE$") + variable + "=" + value;
  st.SetResult(2, block);
}

// The bytes free to the user on the path's volume, or the volume's size; 0 when it cannot be
// asked.
void CheckDiskSpace(Statement& st) {
  DiskSpace space;
  uint64_t bytes = 0;
  if (st.run().platform().Files().GetDiskSpace(st.Path(2), space) == kErrorSuccess) {
    bytes = st.Flag(3) ? space.freeBytesToCaller : space.totalBytes;
  }
  st.SetResult(1, std::to_string(bytes));
}

// ---------------------------------------------------------------------------------------------
// Folders

void GetFolderLocation(Statement& st) {
  const std::string codeText(TrimBlanks(st.Expanded(2)));
  const std::optional<int32_t> code = ToInt32(codeText);
  if (!code) throw EngineError("The folder code \"" + codeText + "\" is not a number.");
  const std::string folder = FolderOf(st.run(), *code, st.Flag(3));
  st.SetResult(1, folder.empty() ? folder : winpath::AddTrailingBackslash(folder));
}

}  // namespace

void RegisterSystemQueryCommands(CommandTable& table) {
  table.Register("Read Registry", ReadRegistry);
  table.Register("Check Registry", CheckRegistry);
  table.Register("Find All Registry", FindAllRegistry);
  table.Register("Delete Registry", DeleteRegistry);
  table.Register("Set 64 Bit Mode", SetSixtyFourBitMode);
  table.Register("Get Environment", GetEnvironment);
  table.Register("Check Disk Space", CheckDiskSpace);
  table.Register("Get Folder Location", GetFolderLocation);
}

}  // namespace tovrin
