// The system queries the script asks of the machine: its registry, where its folders are; and
// the 64-bit mode that decides which view of a 64-bit machine they see.
#include <algorithm>
#include <cctype>
#include <optional>
#include <thread>

#include "formats/LanguageNames.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/Conditions.h"
#include "interpreter/Lifecycle.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "script/Bootstrap.h"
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
// The system: its version and settings

// The service pack's number: the largest of 10 down to 1 whose digits stand in its text.
uint32_t ServicePackNumber(const WindowsVersion& v) {
  for (uint32_t n = 10; n >= 1; --n) {
    if (v.servicePack.find(std::to_string(n)) != std::string::npos) return n;
  }
  return 0;
}

bool IsServerEdition(const WindowsVersion& v) {
  return v.productType != ProductType::Workstation;
}

// The name of the Windows a setup runs on. Every machine is of the NT line.
std::string OsName(const WindowsVersion& v) {
  const bool server = IsServerEdition(v);
  if (v.major == 4 && v.minor == 0) return "NT4";
  if (v.major == 5 && v.minor == 0) return "2000";
  if (v.major == 5 && v.minor == 1) return "XP";
  if (v.major == 5 && v.minor == 2) return "2003";
  if (v.major == 6 && v.minor == 0) return server && ServicePackNumber(v) >= 1 ? "2008" : "VISTA";
  if (v.major == 6 && v.minor == 1) return server ? "2008R2" : "SEVEN";
  if (v.major == 6 && v.minor == 2) return server ? "SERVER8" : "METRO";
  return "UNKNOWN";
}

void GetOsOrSpLevel(Statement& st) {
  const WindowsVersion v = st.run().platform().System().ReportedVersion();
  st.SetResult(1, st.Flag(2) ? OsName(v) : std::to_string(ServicePackNumber(v)));
}

// A dotted version at least another one; a text that is no version is not.
bool VersionAtLeast(std::string_view version, std::string_view wanted) {
  if (version.empty()) return false;
  try {
    return !VersionGreater(wanted, version);
  } catch (const EngineError&) {
    return false;
  }
}

// The answer of a "Get System Settings" code: "TRUE"/"FALSE" for the tests, a text for the rest;
// empty for a code the table does not have.
std::string SystemSetting(ScriptRun& run, int code) {
  Platform& platform = run.platform();
  const SystemInfo& system = platform.System();
  const WindowsVersion v = system.ReportedVersion();
  const HardwareInfo& hw = system.Hardware();
  const auto value = [&](std::string_view key, std::string_view name) {
    RegValue out;
    if (platform.Reg().ReadValue(RegRoot::LocalMachine, key, name, out, QueryView(run)) !=
        kErrorSuccess) {
      return std::string();
    }
    if (out.type == kRegDword) return std::to_string(out.AsDword());
    return out.AsString();
  };
  const auto osAtLeast = [&](uint32_t major, uint32_t minor) { return v.AtLeast(major, minor); };
  const uint64_t memoryMb = hw.memoryBytes >> 20;
  const bool server = IsServerEdition(v);
  // The web server's version as ten times major plus minor; -1 when it is not installed.
  const auto webServer = [&]() -> int64_t {
    const std::string key = "SOFTWARE\\Microsoft\\InetStp";
    const std::optional<int64_t> major = ToInt64(value(key, "MajorVersion"));
    const std::optional<int64_t> minor = ToInt64(value(key, "MinorVersion"));
    return major && minor ? *major * 10 + *minor : -1;
  };
  const std::string browser = value("SOFTWARE\\Microsoft\\Internet Explorer", "Version");
  const std::string board = hw.baseBoardMaker + " " + hw.baseBoardProduct;
  const bool microsoftBoard = AsciiLower(board).find("microsoft") != std::string::npos;
  const auto yes = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };

  static constexpr uint32_t kMemory[] = {32, 64, 128, 256, 512, 1024, 2048};
  static constexpr int kScreens[][2] = {
      {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1440}};
  static constexpr uint32_t kVersions[][2] = {{4, 0}, {4, 10}, {4, 11}, {4, 90},
                                              {4, 0}, {5, 0},  {5, 1},  {5, 2}};
  static constexpr const char* kBrowserComponents[] = {
      "6.0.2800.1106", "6.0.2600.0",     "5.5.4807.2300", "5.5.4522.1800",
      "5.5.4134.100",  "5.0.3502.5400",  "5.0.3314.2100", "5.0.2919.6307",
      "5.0.2014.213",  "4.72.3612.1707", "4.72.3110.3",   "4.72.2106.7",
      "4.71.1712.5",   "4.70.1300.0",    "4.70.1215.0",   "4.70.1155.0"};
  static constexpr int64_t kWebServers[] = {60, 51, 50, 40, 30, 20};

  if (code >= 1 && code <= 7) return yes(memoryMb >= kMemory[code - 1] - 2);
  if (code >= 8 && code <= 12) {
    const auto [w, h] = kScreens[code - 8];
    const int sw = system.ScreenWidth(), sh = system.ScreenHeight();
    return yes((sw >= w && sh >= h) || (sw >= h && sh >= w));
  }
  if (code >= 13 && code <= 16) return yes(hw.bitsPerPixel >= 8 * (code - 12));
  if (code >= 19 && code <= 26) {
    const auto [major, minor] = kVersions[code - 19];
    return yes(osAtLeast(major, minor));
  }
  if (code >= 27 && code <= 32)
    return yes(ServicePackNumber(v) >= static_cast<uint32_t>(code - 26));
  if (code >= 37 && code <= 52) {
    return yes(VersionAtLeast(system.BrowserComponentVersion(), kBrowserComponents[code - 37]));
  }
  if (code >= 53 && code <= 58) return yes(webServer() >= kWebServers[code - 53]);
  switch (code) {
    case 0:
      return yes(system.IsAdministrator());
    case 17:
      return yes(false);  // no machine is of the Windows 9x line
    case 18:
      return yes(true);
    case 33:
      return std::to_string(system.InstallLanguage());
    case 34:
      return LanguageName(system.InstallLanguage());
    case 35:
      return value("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner");
    case 36:
      return value("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOrganization");
    case 59: {
      // New sites get the built-in IUSR account from version 7 on, IUSR_<computer> before.
      const int64_t web = webServer();
      if (web < 0) return {};
      return web >= 70 ? "IUSR" : "IUSR_" + system.ComputerName();
    }
    case 60:
      return system.UserName();
    case 61:
      return system.ComputerName();
    case 62:
      return system.DomainName();
    case 63:
      return system.IsAdministrator() ? "ADMIN" : "USER";
    case 64:
      return std::to_string(hw.dpi);
    case 65:
      return yes(system.NativeArchitecture() == ProcessorArchitecture::X64);
    case 66:
      return yes(v.tabletPc);
    case 67:
      return yes(v.mediaCenter);
    case 68:
      return yes(server);
    case 69:
      return yes(osAtLeast(6, 0));
    case 70:
      return yes(hw.hypervisor == Hypervisor::VMware);
    case 71:
      return yes(hw.hypervisor == Hypervisor::VirtualPC);
    case 72:
      return yes(VersionAtLeast(browser, "7.0.5730.11"));
    case 73:
      return yes(webServer() >= 70);
    case 74:
      return yes(hw.hypervisor == Hypervisor::None && !microsoftBoard);
    case 75:
      return system.NativeArchitecture() == ProcessorArchitecture::X64 ? "AMD64" : "X86";
    case 76:
      return yes(server && (osAtLeast(6, 1) || (osAtLeast(6, 0) && ServicePackNumber(v) >= 1)));
    case 77:
      return yes(system.IsElevated());
    case 78:
      return yes(VersionAtLeast(browser, "8.0.6001.18702"));
    case 79:
      return yes(osAtLeast(6, 1));
    case 80:
      return yes(webServer() >= 75);
    case 81:
      return yes(server && osAtLeast(6, 1));
    case 82:
      return std::to_string(system.ScreenWidth());
    case 83:
      return std::to_string(system.ScreenHeight());
    case 84:
      return std::to_string((hw.memoryBytes + (1u << 19)) >> 20);
    case 85:
      return yes(VersionAtLeast(browser, "9.0.8112.16421"));
    case 86:
      return yes(VersionAtLeast(browser, "9.10.8102.0"));
    case 87:
      return yes(osAtLeast(6, 2));
    case 88:
      return yes(server && osAtLeast(6, 2));
    case 89:
      return yes(webServer() >= 80);
    case 90:
      return yes(microsoftBoard && hw.hypervisor != Hypervisor::VirtualPC);
    default:
      return {};
  }
}

void GetSystemSettings(Statement& st) {
  const std::string codeText(TrimBlanks(st.Expanded(2)));
  const std::optional<int32_t> code = ToInt32(codeText);
  if (!code) throw EngineError("The setting code \"" + codeText + "\" is not a number.");
  st.SetResult(1, SystemSetting(st.run(), *code));
}

// ---------------------------------------------------------------------------------------------
// Services and products

// The state of a service as its name ("RUNNING"), or "NOTINSTALLED" when it cannot be asked.
// Only this computer answers: its name, with or without the leading backslashes, or none.
void CheckService(Statement& st) {
  ScriptRun& run = st.run();
  std::string machine(TrimBlanks(st.Expanded(2)));
  while (!machine.empty() && machine.front() == '\\')
    machine.erase(0, 1);
  static constexpr const char* kStates[] = {
      "STOPPED", "STARTING", "STOPPING", "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  std::string result = "NOTINSTALLED";
  uint32_t state = 0;
  if ((machine.empty() || EqualsIgnoreCase(machine, run.platform().System().ComputerName())) &&
      run.platform().Services().QueryState(st.Expanded(1), state) == kErrorSuccess &&
      state >= kServiceStopped && state <= kServicePaused) {
    result = kStates[state - 1];
  }
  st.SetResult(3, result);
}

// A product code as the installer's registry keys name it: each of the first three groups
// reversed, then each byte's two digits swapped. Empty for a text that is no GUID.
std::string PackedGuid(std::string_view code) {
  const std::string text(TrimBlanks(code));
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return {};
  std::string hex;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return {};
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex += AsciiUpper(c);
    } else {
      return {};
    }
  }
  std::string packed;
  for (const auto& [at, length] : {std::pair<size_t, size_t>{0, 8}, {8, 4}, {12, 4}}) {
    std::string group = hex.substr(at, length);
    std::reverse(group.begin(), group.end());
    packed += group;
  }
  for (size_t i = 16; i < 32; i += 2) {
    packed += hex[i + 1];
    packed += hex[i];
  }
  return packed;
}

// Whether the installer counts a product as installed: its installation properties are
// registered for the machine or for the user.
bool InstallerHasProduct(ScriptRun& run, std::string_view productCode) {
  const std::string packed = PackedGuid(productCode);
  if (packed.empty()) return false;
  Registry& reg = run.platform().Reg();
  for (const std::string& sid : {std::string("S-1-5-18"), run.platform().System().UserSid()}) {
    const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\" +
                            sid + "\\Products\\" + packed + "\\InstallProperties";
    const RegView view = reg.HasTwoViews() ? RegView::View64 : RegView::Default;
    if (reg.KeyExists(RegRoot::LocalMachine, key, view)) return true;
  }
  return false;
}

// "TRUE" when the product is installed: this setup's own product as far as the native engine
// knows, any other as the installer knows.
void IsMsiSetupInstalled(Statement& st) {
  ScriptRun& run = st.run();
  const std::string code = st.Path(1);
  const bool installed =
      EqualsIgnoreCase(TrimBlanks(code), run.product.productCode)
          ? InstalledNatively(run.platform(), run.product, lifecycle::CacheFolder(run))
          : InstallerHasProduct(run, code);
  st.SetResult(2, installed ? "TRUE" : "FALSE", "MsiQueryProductState");
}

// ---------------------------------------------------------------------------------------------
// Processes

// The running processes whose executable has that file name (ignoring case).
std::vector<ProcessEntry> ProcessesNamed(ScriptRun& run, std::string_view name) {
  std::vector<ProcessEntry> out;
  for (ProcessEntry& p : run.platform().RunningProcesses().List()) {
    if (EqualsIgnoreCase(winpath::FileName(p.image), name)) out.push_back(std::move(p));
  }
  return out;
}

void CheckProcess(Statement& st) {
  st.SetResult(2, ProcessesNamed(st.run(), st.Expanded(1)).empty() ? "FALSE" : "TRUE");
}

// Ends the first process of that name, and tells whether none of that name runs afterwards.
// The engine itself is never ended by its own script.
void TerminateProcess(Statement& st) {
  ScriptRun& run = st.run();
  const std::string name = st.Expanded(1);
  const uint32_t self = run.platform().CurrentProcess().ProcessId();
  const auto others = [&] {
    std::vector<ProcessEntry> found = ProcessesNamed(run, name);
    std::erase_if(found, [&](const ProcessEntry& p) { return p.pid == self; });
    return found;
  };
  std::vector<ProcessEntry> found = others();
  bool ended = true;
  if (!found.empty()) {
    ended = run.platform().RunningProcesses().Terminate(found.front().pid) == kErrorSuccess;
    // It may take a moment to go; as long as Windows gives it.
    Clock& clock = run.platform().Time();
    const uint64_t until = clock.TickCount64() + 3141;
    while (ended && !(found = others()).empty() && clock.TickCount64() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = ended && found.empty();
  }
  st.SetResult(2, ended ? "TRUE" : "FALSE");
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
  table.Register("Get OS or SP Level", GetOsOrSpLevel);
  table.Register("Get System Settings", GetSystemSettings);
  table.Register("Check Service", CheckService);
  table.Register("Check Process", CheckProcess);
  table.Register("Terminate Process", TerminateProcess);
  table.Register("Is MSI Setup Installed", IsMsiSetupInstalled);
}

}  // namespace tovrin
