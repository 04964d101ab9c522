// Facts about the Windows machine the engine runs on: version, processor, names, locale,
// well-known folders. On the sandbox they all come from the machine's profile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace tovrin {

enum class ProcessorArchitecture { X86, X64 };

enum class ProductType { Workstation = 1, DomainController = 2, Server = 3 };

struct WindowsVersion {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
  uint32_t servicePackMajor = 0;
  uint32_t servicePackMinor = 0;
  std::string servicePack;  // "Service Pack 1", or empty
  ProductType productType = ProductType::Workstation;
  std::string edition;       // "Professional", "Enterprise", "ServerStandard", ...
  std::string productName;   // "Windows 10 Pro"
  bool tabletPc = false;     // a Tablet PC edition
  bool mediaCenter = false;  // a Media Center edition
  // Whether this is that version or a later one (6, 1: Windows 7).
  bool AtLeast(uint32_t wantMajor, uint32_t wantMinor) const {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
  }
};

// The virtual machines a program can tell it runs in by their own detection interfaces. A
// Microsoft hypervisor of today answers neither; it shows in the base board instead.
enum class Hypervisor { None, VMware, VirtualPC };

// What the computer is made of, as programs detect it.
struct HardwareInfo {
  uint64_t memoryBytes = 8ull << 30;  // total physical memory
  int bitsPerPixel = 32;              // of the display
  int dpi = 96;                       // logical pixels per inch of the screen
  Hypervisor hypervisor = Hypervisor::None;
  std::string baseBoardMaker;  // the base board's manufacturer and product, as WMI gives them
  std::string baseBoardProduct;
};

// The folders that Windows keeps per user and per machine. Paths have no trailing backslash.
enum class KnownFolder {
  Windows,          // C:\Windows
  System,           // C:\Windows\System32
  SystemX86,        // C:\Windows\SysWOW64 on a 64-bit machine, System32 otherwise
  ProgramFiles,     // as the calling process sees it: "Program Files (x86)" for 32-bit on x64
  ProgramFilesX64,  // C:\Program Files (64-bit machines only; empty otherwise)
  ProgramFilesX86,  // C:\Program Files (x86), or Program Files on a 32-bit machine
  CommonFiles,      // ProgramFiles\Common Files, as the process sees it
  CommonFilesX64,
  CommonFilesX86,
  ProgramData,  // C:\ProgramData (CSIDL_COMMON_APPDATA)
  Fonts,
  UserProfile,  // C:\Users\<user>
  Public,       // C:\Users\Public
  Desktop,
  CommonDesktop,
  Documents,
  CommonDocuments,
  Downloads,
  Music,
  Pictures,
  Videos,
  Favorites,
  AppData,  // Roaming
  LocalAppData,
  StartMenu,
  CommonStartMenu,
  Programs,
  CommonPrograms,
  Startup,
  CommonStartup,
  SendTo,
  Templates,
  CommonTemplates,
  Recent,
  QuickLaunch,
  Temp,         // the user's temporary folder
  WindowsTemp,  // C:\Windows\Temp
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  virtual const WindowsVersion& Version() const = 0;
  // The version Windows gives a program whose manifest declares support up to Windows 8, as the
  // engine's does: Windows 8.1 and later say 6.2.9200.
  WindowsVersion ReportedVersion() const;
  virtual ProcessorArchitecture NativeArchitecture() const = 0;
  // A 32-bit process on a 64-bit machine: its registry calls and System32 are redirected.
  virtual bool IsWow64Process() const = 0;

  virtual std::string ComputerName() const = 0;
  virtual std::string UserName() const = 0;
  virtual std::string DomainName() const = 0;
  virtual std::string UserSid() const = 0;
  virtual std::string Organization() const = 0;
  virtual bool IsAdministrator() const = 0;
  virtual bool IsElevated() const = 0;

  virtual uint32_t AnsiCodePage() const = 0;
  virtual uint32_t OemCodePage() const = 0;
  virtual uint16_t UiLanguage() const = 0;      // LANGID
  virtual uint16_t UserLanguage() const = 0;    // user default LANGID
  virtual uint16_t SystemLanguage() const = 0;  // system default LANGID

  // A local time in the user's locale settings: their short date and their long time format.
  virtual std::string FormatShortDate(const CalendarTime& t) const = 0;
  virtual std::string FormatLongTime(const CalendarTime& t) const = 0;

  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  virtual const HardwareInfo& Hardware() const = 0;
  // The language of the system's own files (the version resource of winver.exe): the language
  // Windows was installed in.
  virtual uint16_t InstallLanguage() const = 0;
  // The file version of the browser component shdocvw.dll in the system folder, dotted.
  virtual std::string BrowserComponentVersion() const = 0;

  virtual std::string KnownFolderPath(KnownFolder folder) const = 0;

  // Whether the desktop is composed (the glass of Windows Vista and 7) and visual themes are on.
  virtual bool DesktopComposition() const = 0;
  virtual bool VisualThemes() const = 0;
};

}  // namespace tovrin
