/*
 * Computes each well-known folder's Windows path for a machine profile from a few roots: the
 * Windows folder, the drive it lies on, the profiles folder and the user's folder. Versions below
 * 6 use the older layout under Documents and Settings. On a 64-bit machine, a 32-bit process is
 * given the (x86) program-files folders. The result is a path string only, and the caller decides
 * what to create from it.
 */
#include "platform/sandbox/KnownFolders.h"

#include "formats/WinPath.h"

namespace tovrin::sandbox {

std::string KnownFolderFor(const MachineProfile& profile, KnownFolder folder, bool process64Bit) {
  using winpath::Combine;
  const std::string windows = winpath::FullPath(profile.windowsDir);
  const std::string drive = std::string(1, winpath::DriveLetter(windows)) + ":\\";
  const bool x64 = profile.Is64Bit();
  const std::string pf64 = Combine(drive, "Program Files");
  const std::string pf32 = x64 ? Combine(drive, "Program Files (x86)") : pf64;
  // Only a 32-bit process on a 64-bit machine is sent to Program Files (x86). On a 32-bit machine
  // pf32 and pf64 are the same string, so both bitnesses get Program Files.
  const std::string pfProcess = (x64 && !process64Bit) ? pf32 : pf64;
  // Windows XP and 2003 keep profiles in "Documents and Settings" with their older names.
  const bool legacy = profile.version.major < 6;
  const std::string profiles = Combine(drive, legacy ? "Documents and Settings" : "Users");
  const std::string user = Combine(profiles, profile.userName);
  const std::string pub = Combine(profiles, legacy ? "All Users" : "Public");
  // On legacy versions ProgramData is the public profile's Application Data, e.g. C:\Documents and
  // Settings\All Users\Application Data, rather than C:\ProgramData.
  const std::string programData =
      legacy ? Combine(pub, "Application Data") : Combine(drive, "ProgramData");
  const std::string appData = Combine(user, legacy ? "Application Data" : "AppData\\Roaming");
  const std::string localAppData =
      Combine(user, legacy ? "Local Settings\\Application Data" : "AppData\\Local");
  const std::string documents = Combine(user, legacy ? "My Documents" : "Documents");
  const std::string shellFolders =
      legacy ? user : Combine(appData, "Microsoft\\Windows");  // Start Menu, SendTo, ...
  const std::string startMenu = Combine(shellFolders, "Start Menu");
  // Common shell folders (start menu, templates) lie directly in the public profile on legacy
  // versions, and under ProgramData\Microsoft\Windows otherwise.
  const std::string commonShell = legacy ? pub : Combine(programData, "Microsoft\\Windows");
  const std::string commonStartMenu = Combine(commonShell, "Start Menu");

  switch (folder) {
    case KnownFolder::Windows:
      return windows;
    case KnownFolder::System:
      return Combine(windows, "System32");
    case KnownFolder::SystemX86:
      // 32-bit system files have their own SysWOW64 folder only on a 64-bit machine; a 32-bit
      // machine answers System32 for both.
      return Combine(windows, x64 ? "SysWOW64" : "System32");
    case KnownFolder::ProgramFiles:
      return pfProcess;
    case KnownFolder::ProgramFilesX64:
      // A 32-bit machine has no 64-bit program folder, so these cases give an empty string, which
      // PopulateNewMachine skips.
      return x64 ? pf64 : std::string();
    case KnownFolder::ProgramFilesX86:
      return pf32;
    case KnownFolder::CommonFiles:
      return Combine(pfProcess, "Common Files");
    case KnownFolder::CommonFilesX64:
      return x64 ? Combine(pf64, "Common Files") : std::string();
    case KnownFolder::CommonFilesX86:
      return Combine(pf32, "Common Files");
    case KnownFolder::ProgramData:
      return programData;
    case KnownFolder::Fonts:
      return Combine(windows, "Fonts");
    case KnownFolder::UserProfile:
      return user;
    case KnownFolder::Public:
      return pub;
    case KnownFolder::Desktop:
      return Combine(user, "Desktop");
    case KnownFolder::CommonDesktop:
      return Combine(pub, "Desktop");
    case KnownFolder::Documents:
      return documents;
    case KnownFolder::CommonDocuments:
      return Combine(pub, "Documents");
    case KnownFolder::Downloads:
      // Legacy versions keep the download and media folders inside My Documents; newer ones put
      // them beside Documents in the user folder.
      return legacy ? Combine(documents, "Downloads") : Combine(user, "Downloads");
    case KnownFolder::Music:
      return legacy ? Combine(documents, "My Music") : Combine(user, "Music");
    case KnownFolder::Pictures:
      return legacy ? Combine(documents, "My Pictures") : Combine(user, "Pictures");
    case KnownFolder::Videos:
      return legacy ? Combine(documents, "My Videos") : Combine(user, "Videos");
    case KnownFolder::Favorites:
      return Combine(user, "Favorites");
    case KnownFolder::AppData:
      return appData;
    case KnownFolder::LocalAppData:
      return localAppData;
    case KnownFolder::StartMenu:
      return startMenu;
    case KnownFolder::CommonStartMenu:
      return commonStartMenu;
    case KnownFolder::Programs:
      return Combine(startMenu, "Programs");
    case KnownFolder::CommonPrograms:
      return Combine(commonStartMenu, "Programs");
    case KnownFolder::Startup:
      return Combine(startMenu, "Programs\\Startup");
    case KnownFolder::CommonStartup:
      return Combine(commonStartMenu, "Programs\\Startup");
    case KnownFolder::SendTo:
      return Combine(shellFolders, "SendTo");
    case KnownFolder::Templates:
      return Combine(shellFolders, "Templates");
    case KnownFolder::CommonTemplates:
      return Combine(commonShell, "Templates");
    case KnownFolder::Recent:
      return Combine(shellFolders, "Recent");
    case KnownFolder::QuickLaunch:
      return Combine(appData, "Microsoft\\Internet Explorer\\Quick Launch");
    case KnownFolder::Temp:
      return legacy ? Combine(user, "Local Settings\\Temp") : Combine(localAppData, "Temp");
    case KnownFolder::WindowsTemp:
      return Combine(windows, "Temp");
  }
  // Reached only for a value outside the listed enumerators, which gets an empty path like a
  // folder the machine lacks.
  return {};
}

}  // namespace tovrin::sandbox
