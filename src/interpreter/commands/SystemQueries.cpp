// The system queries the script asks of the machine: where its folders are.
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

void GetFolderLocation(Statement& st) {
  const std::string codeText(TrimBlanks(st.Expanded(2)));
  const std::optional<int32_t> code = ToInt32(codeText);
  if (!code) throw EngineError("The folder code \"" + codeText + "\" is not a number.");
  const std::string folder = FolderOf(st.run(), *code, st.Flag(3));
  st.SetResult(1, folder.empty() ? folder : winpath::AddTrailingBackslash(folder));
}

}  // namespace

void RegisterSystemQueryCommands(CommandTable& table) {
  table.Register("Get Folder Location", GetFolderLocation);
}

}  // namespace tovrin
