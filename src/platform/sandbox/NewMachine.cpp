/*
 * Fills a freshly created machine with what setups expect on a new Windows. This covers every
 * known folder for both process bitnesses, a few system programs as stub files, the registry
 * hives, and registry values for the version, program folders, .NET, web server, environment,
 * shell folders and regional formats. RegistryWriter writes to the 64-bit view alone or, on a
 * 64-bit machine when asked, to both views. Check turns any failed call into std::runtime_error,
 * so the first failing step ends the whole population. Hives are loaded before any value is
 * written under them.
 */
#include "platform/sandbox/NewMachine.h"

#include <cstdio>
#include <stdexcept>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "platform/sandbox/KnownFolders.h"

namespace tovrin::sandbox {
namespace {

// Only kErrorSuccess passes. Any other code becomes an exception naming the path or value being
// set up, together with the error's message.
void Check(WinError err, const std::string& what) {
  if (err != kErrorSuccess) {
    throw std::runtime_error("cannot set up the new machine: " + what + ": " +
                             WinErrorMessage(err));
  }
}

// Writes the base registry of a fresh Windows, in one view or in both.
class RegistryWriter {
 public:
  // twoViews_ is true only on a 64-bit machine. On a 32-bit one every write goes to View64 alone,
  // even when both views are asked for.
  RegistryWriter(SandboxRegistry& reg, bool twoViews) : reg_(reg), twoViews_(twoViews) {}

  void Sz(RegRoot root, const std::string& key, const std::string& name, const std::string& v,
          bool bothViews = false) {
    Put(root, key, name, RegValue::String(v), bothViews);
  }
  void Expand(RegRoot root, const std::string& key, const std::string& name, const std::string& v,
              bool bothViews = false) {
    Put(root, key, name, RegValue::String(v, kRegExpandSz), bothViews);
  }
  void Dword(RegRoot root, const std::string& key, const std::string& name, uint32_t v,
             bool bothViews = false) {
    Put(root, key, name, RegValue::Dword(v), bothViews);
  }
  // Creates the key without writing a value, for keys that setups expect to find. The handle is
  // dropped at once.
  void Key(RegRoot root, const std::string& key, bool bothViews = false) {
    for (RegView view : Views(bothViews)) {
      std::unique_ptr<RegKey> handle;
      Check(reg_.CreateKey(root, key, view, handle), key);
    }
  }
  void Put(RegRoot root, const std::string& key, const std::string& name, const RegValue& value,
           bool bothViews) {
    for (RegView view : Views(bothViews)) {
      Check(reg_.WriteValue(root, key, name, value, view), key + "\\" + name);
    }
  }

 private:
  std::vector<RegView> Views(bool both) const {
    if (both && twoViews_) return {RegView::View64, RegView::View32};
    return {RegView::View64};
  }
  SandboxRegistry& reg_;
  bool twoViews_;
};

// Picks the highest threshold the build reaches: 19044 gives 21H2, 19046 gives 22H2. Any build
// below 19041 gives an empty string, and the caller then writes no release values.
const char* ReleaseOf(uint32_t build) {
  if (build >= 19045) return "22H2";
  if (build >= 19044) return "21H2";
  if (build >= 19043) return "21H1";
  if (build >= 19042) return "20H2";
  if (build >= 19041) return "2004";
  return "";
}

// The 4.x release number that the .NET setup writes for a version.
uint32_t DotNetRelease(std::string_view version) {
  // An unlisted version gives 0, which the caller takes as no Release value to write.
  if (version == "4.8.1") return 533320;
  if (version == "4.8") return 528372;
  if (version == "4.7.2") return 461814;
  if (version == "4.7.1") return 461310;
  if (version == "4.7") return 460805;
  if (version == "4.6.2") return 394806;
  if (version == "4.6.1") return 394271;
  if (version == "4.6") return 393297;
  if (version == "4.5.2") return 379893;
  if (version == "4.5.1") return 378758;
  if (version == "4.5") return 378389;
  return 0;
}

// versions is a comma-separated list such as "3.5, 4.8". Each item is trimmed of blanks, and empty
// items are skipped.
void WriteDotNet(RegistryWriter& w, std::string_view versions, const std::string& windows,
                 bool x64) {
  const std::string ndp = "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";
  const std::string framework = "SOFTWARE\\Microsoft\\.NETFramework";
  for (std::string_view item : SplitView(versions, ',')) {
    const std::string version(TrimBlanks(item));
    if (version.empty()) continue;
    // Where the runtimes are, and the policy key of each runtime (2.0 serves 3.0 and 3.5).
    w.Sz(RegRoot::LocalMachine, framework, "InstallRoot", windows + "\\Microsoft.NET\\Framework\\",
         true);
    // This runs after the both-views write of InstallRoot, so on a 64-bit machine View64 ends with
    // Framework64 while View32 keeps Framework.
    if (x64) {
      w.Sz(RegRoot::LocalMachine, framework, "InstallRoot",
           windows + "\\Microsoft.NET\\Framework64\\");
    }
    // Any version starting with 4 shares the v4.0 policy key; every other version gets v2.0.
    w.Key(RegRoot::LocalMachine, framework + "\\Policy\\" + (version[0] == '4' ? "v4.0" : "v2.0"),
          true);
    // All 4.x versions write the same v4\Full key, so when several are listed the last one's
    // Version remains. For example, 4.8 writes Version 4.8 with Release 528372, plus Install 1
    // under both Full and Client.
    if (version[0] == '4') {
      const std::string key = ndp + "\\v4\\Full";
      w.Dword(RegRoot::LocalMachine, key, "Install", 1, true);
      w.Sz(RegRoot::LocalMachine, key, "Version", version, true);
      if (const uint32_t release = DotNetRelease(version)) {
        w.Dword(RegRoot::LocalMachine, key, "Release", release, true);
      }
      w.Dword(RegRoot::LocalMachine, ndp + "\\v4\\Client", "Install", 1, true);
      continue;
    }
    // v2.0.50727, v3.0, v3.5: the key carries the version as its name.
    const std::string key = ndp + "\\v" + version;
    // For example, 3.5 writes NDP\v3.5 with Install 1, Version 3.5 and SP 0.
    w.Dword(RegRoot::LocalMachine, key, "Install", 1, true);
    w.Sz(RegRoot::LocalMachine, key, "Version", version, true);
    w.Dword(RegRoot::LocalMachine, key, "SP", 0, true);
  }
}

}  // namespace

void PopulateNewMachine(const MachineProfile& profile, FileSystem& files,
                        SandboxRegistry& registry) {
  const bool x64 = profile.Is64Bit();
  // Defaults to the 64-bit process view. Only the skeleton loop and the per-view program folder
  // values ask for the 32-bit view.
  const auto folder = [&](KnownFolder f, bool process64 = true) {
    return KnownFolderFor(profile, f, process64);
  };

  // The drive_c skeleton: every known folder and the system folders setups write into.
  for (KnownFolder f : kAllKnownFolders) {
    // Both bitnesses are asked so that the (x86) program folders are made on a 64-bit machine.
    // Folders the machine lacks come back empty and are skipped.
    for (bool process64 : {true, false}) {
      const std::string path = folder(f, process64);
      if (!path.empty()) Check(files.CreateDirectories(path), path);
    }
  }
  const std::string windows = folder(KnownFolder::Windows);
  for (const char* sub :
       {"System32\\drivers\\etc", "System32\\config", "inf", "Installer",
        "Microsoft.NET\\Framework", "Microsoft.NET\\assembly\\GAC_MSIL", "assembly\\GAC_MSIL"}) {
    Check(files.CreateDirectories(winpath::Combine(windows, sub)), sub);
  }
  if (x64) {
    Check(files.CreateDirectories(winpath::Combine(windows, "Microsoft.NET\\Framework64")),
          "Framework64");
  }
  // The system programs setups start. They cannot run here: starting one is recorded in the
  // machine's journal; their files are there so that a setup finds them as on Windows.
  {
    // Redirection is turned off for this thread so that each stub is written at the path it names.
    // The setting returned here is passed back after the loop.
    const bool redirected = files.SetThreadRedirection(false);
    for (const char* system : {"System32", "SysWOW64"}) {
      // A 32-bit machine has no SysWOW64, so only its System32 gets the stubs.
      if (!x64 && std::string_view(system) == "SysWOW64") continue;
      for (const char* program : {"regsvr32.exe", "rundll32.exe", "msiexec.exe", "cmd.exe"}) {
        const std::string path = winpath::Combine(winpath::Combine(windows, system), program);
        // Each stub holds only the two bytes MZ.
        Check(files.WriteFile(path, "MZ"), path);
      }
    }
    files.SetThreadRedirection(redirected);
  }
  // Windows hides these from the user.
  if (profile.version.major >= 6) {
    Check(files.SetAttributes(folder(KnownFolder::ProgramData), kAttrHidden), "ProgramData");
    // The parent of AppData\Roaming, so the AppData folder itself is the one hidden.
    Check(files.SetAttributes(winpath::Parent(folder(KnownFolder::AppData)), kAttrHidden),
          "AppData");
  }

  // Hives.
  for (const char* hive : {"SOFTWARE", "SYSTEM", "HARDWARE", "SAM", "SECURITY"}) {
    // The fixed machine hives are loaded before any value is written under HKEY_LOCAL_MACHINE.
    Check(registry.LoadHive(RegRoot::LocalMachine, hive), hive);
  }
  for (const std::string& hive :
       {std::string(".DEFAULT"), std::string("S-1-5-18"), std::string("S-1-5-19"),
        std::string("S-1-5-20"), profile.userSid}) {
    // The user's own hive is loaded under the profile's SID, beside the fixed service and default
    // hives.
    Check(registry.LoadHive(RegRoot::Users, hive), hive);
  }

  // With x64 passed as twoViews, writes marked bothViews also reach View32, and only on a 64-bit
  // machine.
  RegistryWriter w(registry, x64);
  const RegRoot hklm = RegRoot::LocalMachine;
  const RegRoot hkcu = RegRoot::CurrentUser;
  const WindowsVersion& v = profile.version;

  // Windows version, as both kinds of programs read it.
  const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const bool win10 = v.major >= 10;
  w.Sz(hklm, nt, "ProductName", v.productName, true);
  // From version 10 on, the string stays 6.3 and the real major and minor go to the DWORD values
  // below; an older version such as 6.1 is written as is.
  w.Sz(hklm, nt, "CurrentVersion",
       win10 ? "6.3" : std::to_string(v.major) + "." + std::to_string(v.minor), true);
  w.Sz(hklm, nt, "CurrentBuild", std::to_string(v.build), true);
  w.Sz(hklm, nt, "CurrentBuildNumber", std::to_string(v.build), true);
  if (win10) {
    w.Dword(hklm, nt, "CurrentMajorVersionNumber", v.major, true);
    w.Dword(hklm, nt, "CurrentMinorVersionNumber", v.minor, true);
    if (*ReleaseOf(v.build)) {
      // ReleaseId stays at 2009 from build 19042 on, while DisplayVersion carries the release
      // name. For example, 19044 gives ReleaseId 2009 and DisplayVersion 21H2, and 19041 gives
      // 2004 for both.
      w.Sz(hklm, nt, "ReleaseId", v.build >= 19042 ? "2009" : ReleaseOf(v.build), true);
      w.Sz(hklm, nt, "DisplayVersion", ReleaseOf(v.build), true);
    }
  }
  w.Sz(hklm, nt, "EditionID", v.edition, true);
  w.Sz(hklm, nt, "InstallationType",
       v.productType == ProductType::Workstation ? "Client" : "Server", true);
  w.Sz(hklm, nt, "RegisteredOwner", profile.userName, true);
  w.Sz(hklm, nt, "RegisteredOrganization", profile.organization, true);
  w.Sz(hklm, nt, "SystemRoot", windows, true);
  if (!v.servicePack.empty()) w.Sz(hklm, nt, "CSDVersion", v.servicePack, true);
  // The first two characters of the Windows folder are its drive, so C:\Windows gives a BootDir of
  // C:\.
  w.Sz(hklm, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir",
       windows.substr(0, 2) + "\\", true);
  // The browser's version, which setups compare against the versions they need.
  const std::string browser = v.major >= 10     ? "9.11." + std::to_string(v.build) + ".0"
                              : v.AtLeast(6, 1) ? "8.0.7601.17514"
                              : v.AtLeast(6, 0) ? "7.0.6002.18005"
                              : v.AtLeast(5, 1) ? "6.0.2900.5512"
                                                : "";
  // Versions below 5.1 get an empty browser version, and then no Version value is written.
  if (!browser.empty())
    w.Sz(hklm, "SOFTWARE\\Microsoft\\Internet Explorer", "Version", browser, true);
  // Written to the 64-bit view only, as a REG_EXPAND_SZ holding the full profile path.
  w.Expand(hklm, nt + "\\ProfileList\\" + profile.userSid, "ProfileImagePath",
           folder(KnownFolder::UserProfile));

  // Program folders: each view names its own.
  const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  // Written with registry.WriteValue per view rather than through RegistryWriter, because the
  // value differs by view. sees64 is true only for View64 on a 64-bit machine, so View32 names
  // Program Files (x86) and a 32-bit machine's single view names Program Files.
  for (RegView view : x64 ? std::vector<RegView>{RegView::View64, RegView::View32}
                          : std::vector<RegView>{RegView::View64}) {
    const bool sees64 = view == RegView::View64 && x64;
    const auto put = [&](const char* name, const RegValue& value) {
      Check(registry.WriteValue(hklm, cv, name, value, view), name);
    };
    put("ProgramFilesDir", RegValue::String(folder(KnownFolder::ProgramFiles, sees64)));
    put("CommonFilesDir", RegValue::String(folder(KnownFolder::CommonFiles, sees64)));
    if (x64) {
      put("ProgramFilesDir (x86)", RegValue::String(folder(KnownFolder::ProgramFilesX86)));
      put("CommonFilesDir (x86)", RegValue::String(folder(KnownFolder::CommonFilesX86)));
      put("ProgramW6432Dir", RegValue::String(folder(KnownFolder::ProgramFilesX64)));
      put("CommonW6432Dir", RegValue::String(folder(KnownFolder::CommonFilesX64)));
    }
    // Stored unexpanded as REG_EXPAND_SZ, so it resolves through the ProgramFiles variable when
    // read.
    put("ProgramFilesPath", RegValue::String("%ProgramFiles%", kRegExpandSz));
  }
  for (const char* sub : {"Uninstall", "Run", "RunOnce", "App Paths", "SharedDLLs"}) {
    w.Key(hklm, cv + "\\" + sub, true);
  }
  const std::string commonShell = cv + "\\Explorer\\Shell Folders";
  // The common shell folders go to the 64-bit view only, as do the Classes keys below.
  w.Sz(hklm, commonShell, "Common Desktop", folder(KnownFolder::CommonDesktop));
  w.Sz(hklm, commonShell, "Common Documents", folder(KnownFolder::CommonDocuments));
  w.Sz(hklm, commonShell, "Common Programs", folder(KnownFolder::CommonPrograms));
  w.Sz(hklm, commonShell, "Common Start Menu", folder(KnownFolder::CommonStartMenu));
  w.Sz(hklm, commonShell, "Common Startup", folder(KnownFolder::CommonStartup));
  w.Sz(hklm, commonShell, "Common Templates", folder(KnownFolder::CommonTemplates));
  w.Sz(hklm, commonShell, "Common AppData", folder(KnownFolder::ProgramData));
  w.Key(hklm, "SOFTWARE\\Classes");
  w.Key(hklm, "SOFTWARE\\Classes\\Applications");
  // The driver manager's lists, present on every Windows, and the assembly cache's references.
  w.Key(hklm, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", true);
  w.Key(hklm, "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources", true);
  w.Key(hklm, "SOFTWARE\\Microsoft\\Fusion\\References");
  w.Key(hklm, "SOFTWARE\\Policies");
  WriteDotNet(w, profile.Fact("DotNetVersions"), folder(KnownFolder::Windows), x64);
  const std::string iis = profile.Fact("WebServerVersion");
  // For example, 10.0 gives MajorVersion 10 and MinorVersion 0, and 7 with no dot gives 7 and 0. A
  // part that is not a number makes std::stoul throw.
  if (!iis.empty()) {
    const size_t dot = iis.find('.');
    w.Dword(hklm, "SOFTWARE\\Microsoft\\InetStp", "MajorVersion",
            static_cast<uint32_t>(std::stoul(iis.substr(0, dot))), true);
    w.Dword(hklm, "SOFTWARE\\Microsoft\\InetStp", "MinorVersion",
            dot == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(iis.substr(dot + 1))),
            true);
  }

  // The system hive.
  const std::string control = "SYSTEM\\CurrentControlSet\\Control";
  const std::string env = control + "\\Session Manager\\Environment";
  // The same name is written as both the configured and the active computer name.
  w.Sz(hklm, control + "\\ComputerName\\ComputerName", "ComputerName", profile.computerName);
  w.Sz(hklm, control + "\\ComputerName\\ActiveComputerName", "ComputerName", profile.computerName);
  w.Expand(hklm, env, "ComSpec", "%SystemRoot%\\system32\\cmd.exe");
  w.Sz(hklm, env, "OS", "Windows_NT");
  w.Expand(hklm, env, "Path",
           "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;"
           "%SYSTEMROOT%\\System32\\WindowsPowerShell\\v1.0\\");
  w.Sz(hklm, env, "PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
  w.Sz(hklm, env, "PROCESSOR_ARCHITECTURE", x64 ? "AMD64" : "x86");
  w.Sz(hklm, env, "NUMBER_OF_PROCESSORS", "2");
  w.Expand(hklm, env, "TEMP", "%SystemRoot%\\TEMP");
  w.Expand(hklm, env, "TMP", "%SystemRoot%\\TEMP");
  w.Expand(hklm, env, "windir", "%SystemRoot%");
  w.Key(hklm, "SYSTEM\\CurrentControlSet\\Services");
  w.Key(hklm, "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current");
  w.Sz(hklm, control + "\\Nls\\CodePage", "ACP", std::to_string(profile.ansiCodePage));
  w.Sz(hklm, control + "\\Nls\\CodePage", "OEMCP", std::to_string(profile.oemCodePage));
  // Four lowercase hex digits, so a systemLanguage of 0x409 is written as 0409.
  char lang[8];
  std::snprintf(lang, sizeof lang, "%04x", profile.systemLanguage);
  w.Sz(hklm, control + "\\Nls\\Language", "Default", lang);
  w.Sz(hklm, control + "\\Nls\\Language", "InstallLanguage", lang);
  // The service pack's major number goes in the second byte: service pack 2 gives 0x200, that is
  // 512.
  w.Dword(hklm, control + "\\Windows", "CSDVersion", v.servicePackMajor << 8);
  w.Sz(hklm, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString",
       x64 ? "Tovrin Virtual x64 Processor" : "Tovrin Virtual x86 Processor");
  w.Sz(hklm, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "Identifier",
       x64 ? "Intel64 Family 6 Model 85 Stepping 7" : "x86 Family 6 Model 85 Stepping 7");

  // The user's hive.
  w.Expand(hkcu, "Environment", "TEMP",
           profile.version.major >= 6 ? "%USERPROFILE%\\AppData\\Local\\Temp"
                                      : "%USERPROFILE%\\Local Settings\\Temp");
  // This uses the same version test as KnownFolderFor's legacy layout, so once expanded it names
  // the same folder as KnownFolder::Temp.
  w.Expand(hkcu, "Environment", "TMP",
           profile.version.major >= 6 ? "%USERPROFILE%\\AppData\\Local\\Temp"
                                      : "%USERPROFILE%\\Local Settings\\Temp");
  const std::string profileDir = folder(KnownFolder::UserProfile);
  const std::string volatileEnv = "Volatile Environment";
  w.Sz(hkcu, volatileEnv, "USERNAME", profile.userName);
  w.Sz(hkcu, volatileEnv, "USERDOMAIN", profile.domain);
  w.Sz(hkcu, volatileEnv, "USERPROFILE", profileDir);
  w.Sz(hkcu, volatileEnv, "APPDATA", folder(KnownFolder::AppData));
  w.Sz(hkcu, volatileEnv, "LOCALAPPDATA", folder(KnownFolder::LocalAppData));
  w.Sz(hkcu, volatileEnv, "HOMEDRIVE", profileDir.substr(0, 2));
  w.Sz(hkcu, volatileEnv, "HOMEPATH", profileDir.substr(2));
  const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::pair<const char*, KnownFolder> userFolders[] = {
      {"Desktop", KnownFolder::Desktop},      {"Personal", KnownFolder::Documents},
      {"AppData", KnownFolder::AppData},      {"Local AppData", KnownFolder::LocalAppData},
      {"Programs", KnownFolder::Programs},    {"Start Menu", KnownFolder::StartMenu},
      {"Startup", KnownFolder::Startup},      {"SendTo", KnownFolder::SendTo},
      {"Templates", KnownFolder::Templates},  {"Favorites", KnownFolder::Favorites},
      {"Recent", KnownFolder::Recent},        {"My Music", KnownFolder::Music},
      {"My Pictures", KnownFolder::Pictures}, {"My Video", KnownFolder::Videos},
      {"Fonts", KnownFolder::Fonts},
  };
  const std::string userShell =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // Each folder is written twice: expanded under Shell Folders, and as REG_EXPAND_SZ under User
  // Shell Folders.
  for (const auto& [name, f] : userFolders) {
    const std::string path = folder(f);
    w.Sz(hkcu, shell, name, path);
    // The unexpanded form Windows keeps, relative to the profile where it lies inside it.
    std::string unexpanded = path;
    if (winpath::IsSameOrUnder(path, profileDir)) {
      unexpanded = "%USERPROFILE%" + path.substr(profileDir.size());
    }
    w.Expand(hkcu, userShell, name, unexpanded);
  }
  for (const char* sub : {"Run", "RunOnce", "Uninstall"}) {
    w.Key(hkcu, std::string("Software\\Microsoft\\Windows\\CurrentVersion\\") + sub);
  }
  w.Key(hkcu, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources");
  w.Key(hkcu, "Software\\Classes");
  const std::string intl = "Control Panel\\International";
  char locale[12];
  // Eight uppercase hex digits, unlike the four lowercase ones of the system language: 0x409 gives
  // 00000409.
  std::snprintf(locale, sizeof locale, "%08X", profile.userLanguage);
  w.Sz(hkcu, intl, "Locale", locale);
  // The date, time and number formats are fixed, whatever the user language.
  w.Sz(hkcu, intl, "sShortDate", "M/d/yyyy");
  w.Sz(hkcu, intl, "sLongDate", "dddd, MMMM d, yyyy");
  w.Sz(hkcu, intl, "sTimeFormat", "h:mm:ss tt");
  w.Sz(hkcu, intl, "sShortTime", "h:mm tt");
  w.Sz(hkcu, intl, "s1159", "AM");
  w.Sz(hkcu, intl, "s2359", "PM");
  w.Sz(hkcu, intl, "sDecimal", ".");
  w.Sz(hkcu, intl, "sThousand", ",");
  w.Sz(hkcu, intl, "sDate", "/");
  w.Sz(hkcu, intl, "sTime", ":");
}

}  // namespace tovrin::sandbox
