/*
 * Reads and writes machine.ini, the text form of a MachineProfile. FromIni parses the whole file
 * into the profile's ini, then reads each section field by field with the member defaults as
 * fallbacks, and throws std::runtime_error through Bad on the first entry it cannot use. ToIni
 * goes the other way: it writes the profile's fields into a fresh document with comments for the
 * editor, then copies over any key of the stored ini it has not already set. Fact looks in [Facts]
 * of the stored ini before kDefaultFacts, and MakeUserSid gives a SID that depends only on the
 * folded computer name.
 */
#include "platform/sandbox/Profile.h"

#include <charconv>
#include <stdexcept>

#include "formats/Text.h"

namespace tovrin::sandbox {
namespace {

// Facts a new machine states; machine.ini may add any others.
constexpr std::pair<const char*, const char*> kDefaultFacts[] = {
    {"DotNetVersions", "2.0.50727,3.0,3.5,4.8"},
    {"WebServerVersion", ""},
    {"SystemRestore", "yes"},
    {"WindowsInstallerVersion", "5.0.19041.1"},
    {"DesktopComposition", "yes"},
    {"VisualThemes", "yes"},
};

// Never returns, so callers use it to leave the parse: Bad("Windows", "Architecture", "arm", "x64
// or x86") throws "machine.ini: [Windows] Architecture=arm is not x64 or x86".
[[noreturn]] void Bad(std::string_view section, std::string_view key, std::string_view value,
                      std::string_view expected) {
  throw std::runtime_error("machine.ini: [" + std::string(section) + "] " + std::string(key) + "=" +
                           std::string(value) + " is not " + std::string(expected));
}

// A missing or empty entry gives the fallback; any other text must parse whole as a T.
template <typename T>
T ReadNumber(const IniDocument& ini, const char* section, const char* key, T fallback) {
  std::string text;
  if (!ini.Get(section, key, text) || text.empty()) return fallback;
  T value{};
  // from_chars fails on a minus sign for an unsigned T and on a value out of T's range, e.g.
  // UILanguage=70000 for uint16_t.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text, as in Build=19045a, which from_chars alone would read as
  // 19045.
  if (ec != std::errc() || end != text.data() + text.size()) Bad(section, key, text, "a number");
  return value;
}

// Trims and lowers case first, so " Yes" gives true; on any other text it returns false and leaves
// value untouched.
bool ParseBool(std::string_view text, bool& value) {
  const std::string t = AsciiLower(TrimBlanks(text));
  if (t == "1" || t == "yes" || t == "true" || t == "on") return value = true, true;
  if (t == "0" || t == "no" || t == "false" || t == "off") return value = false, true;
  return false;
}

bool ReadBool(const IniDocument& ini, const char* section, const char* key, bool fallback) {
  std::string text;
  // As in ReadNumber, an empty value counts as missing; text that ParseBool does not know, such as
  // maybe, throws.
  if (!ini.Get(section, key, text) || text.empty()) return fallback;
  bool value = false;
  if (!ParseBool(text, value)) Bad(section, key, text, "yes or no");
  return value;
}

std::string ReadText(const IniDocument& ini, const char* section, const char* key,
                     const std::string& fallback) {
  std::string text;
  // Unlike ReadNumber and ReadBool, a key present with an empty value returns that empty string;
  // only a missing key gives the fallback.
  return ini.Get(section, key, text) ? text : fallback;
}

const char* ProductTypeName(ProductType t) {
  switch (t) {
    case ProductType::Server:
      return "Server";
    case ProductType::DomainController:
      return "DomainController";
    // Workstation and any value not listed above both print as Workstation.
    default:
      return "Workstation";
  }
}

}  // namespace

// The same name in any case gives the same SID, since the hash runs over the folded name.
std::string MakeUserSid(std::string_view computerName) {
  // FNV-1a of the folded name, spread over the three sub-authorities of a machine SID.
  uint64_t h = 1469598103934665603ull;
  for (char c : FoldCase(computerName)) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  // a and b fall in 1000000000 to 1999999999 and c in 100000000 to 999999999, so the parts always
  // have ten, ten and nine digits and each fits in uint32_t.
  const uint32_t a = 1000000000u + static_cast<uint32_t>(h % 1000000000u);
  // Each further part first steps h by a 64-bit multiply-and-add and takes bits from 16 up, so the
  // three parts differ though they come from one hash.
  h = h * 6364136223846793005ull + 1442695040888963407ull;
  const uint32_t b = 1000000000u + static_cast<uint32_t>((h >> 16) % 1000000000u);
  h = h * 6364136223846793005ull + 1442695040888963407ull;
  const uint32_t c = 100000000u + static_cast<uint32_t>((h >> 16) % 900000000u);
  // The final 1001 is the same for every name; only a, b and c vary.
  return "S-1-5-21-" + std::to_string(a) + "-" + std::to_string(b) + "-" + std::to_string(c) +
         "-1001";
}

std::string MachineProfile::Fact(std::string_view name) const {
  std::string value;
  // An entry in [Facts] wins even when empty: SystemRestore= turns the default yes into an empty
  // fact.
  if (ini.Get("Facts", name, value)) return value;
  // Defaults match names case-insensitively; a name in neither place gives an empty string.
  for (const auto& [key, fallback] : kDefaultFacts) {
    if (EqualsIgnoreCase(key, name)) return fallback;
  }
  return {};
}

bool MachineProfile::FactIsTrue(std::string_view name) const {
  bool value = false;
  // ParseBool's result is ignored, so an empty or unknown fact, such as the default
  // WebServerVersion, leaves value false.
  ParseBool(Fact(name), value);
  return value;
}

// Only the base board is set here; every other field keeps HardwareInfo's own default.
HardwareInfo MachineProfile::DefaultHardware() {
  HardwareInfo h;
  h.baseBoardMaker = "Tovrin Systems";
  h.baseBoardProduct = "TB-100";
  return h;
}

MachineProfile MachineProfile::Default(ProcessorArchitecture architecture) {
  MachineProfile p;
  p.architecture = architecture;
  p.version.edition = "Professional";
  p.version.productName = "Windows 10 Pro";
  // userSid is set before ToIni so that the generated text carries it.
  p.userSid = MakeUserSid(p.computerName);
  // ini is still empty while ToIni runs, so the text holds only the profile's fields and the
  // default facts; parsing it back keeps ini in step with the fields.
  p.ini = IniDocument::Parse(p.ToIni());
  return p;
}

MachineProfile MachineProfile::FromIni(std::string_view text) {
  MachineProfile p;
  // The whole text is kept first, so Fact and later ToIni calls see sections this function never
  // reads.
  p.ini = IniDocument::Parse(text);
  const IniDocument& ini = p.ini;

  std::string version = ReadText(ini, "Windows", "Version", "10.0");
  const size_t dot = version.find('.');
  {
    const std::string major = version.substr(0, dot);
    // A version without a dot gets minor 0: Version=10 reads as 10.0, and Version=6.1 as major 6,
    // minor 1.
    const std::string minor = dot == std::string::npos ? "0" : version.substr(dot + 1);
    const auto r1 = std::from_chars(major.data(), major.data() + major.size(), p.version.major);
    const auto r2 = std::from_chars(minor.data(), minor.data() + minor.size(), p.version.minor);
    // A side with no leading digits throws, e.g. Version=.1.
    if (r1.ec != std::errc() || r2.ec != std::errc() || major.empty() || minor.empty()) {
      Bad("Windows", "Version", version, "a version such as 10.0");
    }
  }
  p.version.build = ReadNumber<uint32_t>(ini, "Windows", "Build", 19045);
  p.version.servicePackMajor = ReadNumber<uint32_t>(ini, "Windows", "ServicePack", 0);
  p.version.servicePackMinor = ReadNumber<uint32_t>(ini, "Windows", "ServicePackMinor", 0);
  // The name is set only above 0: ServicePack=1 gives Service Pack 1, while 0 leaves servicePack
  // as it was.
  if (p.version.servicePackMajor > 0) {
    p.version.servicePack = "Service Pack " + std::to_string(p.version.servicePackMajor);
  }
  const std::string type = ReadText(ini, "Windows", "ProductType", "Workstation");
  if (AsciiEqualsIgnoreCase(type, "Workstation")) {
    p.version.productType = ProductType::Workstation;
  } else if (AsciiEqualsIgnoreCase(type, "Server")) {
    p.version.productType = ProductType::Server;
  } else if (AsciiEqualsIgnoreCase(type, "DomainController")) {
    p.version.productType = ProductType::DomainController;
  } else {
    Bad("Windows", "ProductType", type, "Workstation, Server or DomainController");
  }
  p.version.edition = ReadText(ini, "Windows", "Edition", "Professional");
  p.version.productName = ReadText(ini, "Windows", "ProductName", "Windows 10 Pro");
  p.version.tabletPc = ReadBool(ini, "Windows", "TabletPC", false);
  p.version.mediaCenter = ReadBool(ini, "Windows", "MediaCenter", false);
  // Falls back to the member's default, so a file without the key keeps the value from Profile.h.
  p.browserComponentVersion = ReadText(ini, "Windows", "ShdocvwVersion", p.browserComponentVersion);
  const std::string arch = ReadText(ini, "Windows", "Architecture", "x64");
  // amd64 is taken as another name for x64.
  if (AsciiEqualsIgnoreCase(arch, "x64") || AsciiEqualsIgnoreCase(arch, "amd64")) {
    p.architecture = ProcessorArchitecture::X64;
  } else if (AsciiEqualsIgnoreCase(arch, "x86")) {
    p.architecture = ProcessorArchitecture::X86;
  } else {
    Bad("Windows", "Architecture", arch, "x64 or x86");
  }
  p.windowsDir = ReadText(ini, "Windows", "WindowsDir", "C:\\Windows");

  p.computerName = ReadText(ini, "Identity", "ComputerName", "TOVRIN-PC");
  p.userName = ReadText(ini, "Identity", "UserName", "user");
  // Later fallbacks use fields read earlier: Domain the computer name, UserSid is derived from it,
  // and the languages chain from UILanguage to InstallLanguage, so this order must hold.
  p.domain = ReadText(ini, "Identity", "Domain", p.computerName);
  p.organization = ReadText(ini, "Identity", "Organization", "");
  p.userSid = ReadText(ini, "Identity", "UserSid", "");
  // An empty or missing UserSid is derived from the computer name just read; a given one must
  // start with S-1-.
  if (p.userSid.empty()) p.userSid = MakeUserSid(p.computerName);
  if (p.userSid.rfind("S-1-", 0) != 0) Bad("Identity", "UserSid", p.userSid, "a SID");
  // The name is refused when empty or when it holds a character Windows forbids in file names,
  // such as a slash or colon.
  if (p.userName.empty() || p.userName.find_first_of("\\/:*?\"<>|") != std::string::npos) {
    Bad("Identity", "UserName", p.userName, "a valid user name");
  }
  p.password = ReadText(ini, "Identity", "Password", "");
  p.administrator = ReadBool(ini, "Identity", "Administrator", true);
  p.elevated = ReadBool(ini, "Identity", "Elevated", true);

  p.ansiCodePage = ReadNumber<uint32_t>(ini, "Locale", "AnsiCodePage", 1252);
  p.oemCodePage = ReadNumber<uint32_t>(ini, "Locale", "OemCodePage", 437);
  p.uiLanguage = ReadNumber<uint16_t>(ini, "Locale", "UILanguage", 1033);
  p.userLanguage = ReadNumber<uint16_t>(ini, "Locale", "UserLanguage", p.uiLanguage);
  p.systemLanguage = ReadNumber<uint16_t>(ini, "Locale", "SystemLanguage", p.uiLanguage);
  p.installLanguage = ReadNumber<uint16_t>(ini, "Locale", "InstallLanguage", p.systemLanguage);

  p.screenWidth = ReadNumber<int>(ini, "Display", "Width", 1920);
  p.screenHeight = ReadNumber<int>(ini, "Display", "Height", 1080);
  HardwareInfo& hw = p.hardware;
  hw.bitsPerPixel = ReadNumber<int>(ini, "Display", "BitsPerPixel", hw.bitsPerPixel);
  hw.dpi = ReadNumber<int>(ini, "Display", "Dpi", hw.dpi);
  // Read in megabytes and shifted back to bytes: MemoryMB=4096 gives 4096 << 20 = 4294967296; the
  // fallback is the current size shifted down the same way.
  hw.memoryBytes = ReadNumber<uint64_t>(ini, "Hardware", "MemoryMB", hw.memoryBytes >> 20) << 20;
  const std::string vm = ReadText(ini, "Hardware", "VirtualMachine", "none");
  if (AsciiEqualsIgnoreCase(vm, "none")) {
    hw.hypervisor = Hypervisor::None;
  } else if (AsciiEqualsIgnoreCase(vm, "vmware")) {
    hw.hypervisor = Hypervisor::VMware;
  } else if (AsciiEqualsIgnoreCase(vm, "virtualpc")) {
    hw.hypervisor = Hypervisor::VirtualPC;
  } else {
    Bad("Hardware", "VirtualMachine", vm, "none, vmware or virtualpc");
  }
  const std::string board =
      ReadText(ini, "Hardware", "BaseBoard", hw.baseBoardMaker + "|" + hw.baseBoardProduct);
  // Splits at the first bar only, so Microsoft Corporation|Virtual Machine gives that maker and
  // product, and any later bar stays in the product.
  const size_t bar = board.find('|');
  if (bar == std::string::npos) Bad("Hardware", "BaseBoard", board, "maker|product");
  hw.baseBoardMaker = board.substr(0, bar);
  hw.baseBoardProduct = board.substr(bar + 1);

  if (ini.HasSection("Drives")) {
    // A [Drives] section replaces the default C and Z drives as a whole rather than adding to
    // them.
    p.drives.clear();
    for (const std::string& key : ini.Keys("Drives")) {
      std::string letter(TrimBlanks(key));
      // D and D: both name drive D, and the letter is upper-cased, so d works too.
      if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
      const char l = letter.size() == 1 ? AsciiUpper(letter[0]) : 0;
      if (l < 'A' || l > 'Z') Bad("Drives", key, "", "a drive letter");
      // A letter given twice, as D and d:, keeps whichever of its keys comes last.
      p.drives[l] = ini.GetOr("Drives", key, "");
      if (p.drives[l].empty()) Bad("Drives", key, "", "a host folder");
    }
    // Drive C: must be among the letters given.
    if (!p.drives.count('C')) Bad("Drives", "C", "", "given: every machine needs drive C:");
  }
  for (const std::string& key : ini.Keys("DriveTypes")) {
    const std::string letter(TrimBlanks(key));
    const std::string type = AsciiLower(ini.GetOr("DriveTypes", key, ""));
    // Only the first character counts, so D and D: both work; the type is compared in lower case
    // but untrimmed.
    const char l = letter.size() >= 1 ? AsciiUpper(letter[0]) : 0;
    if (l < 'A' || l > 'Z') Bad("DriveTypes", key, type, "a drive letter");
    const std::pair<const char*, DriveType> kinds[] = {{"fixed", DriveType::Fixed},
                                                       {"removable", DriveType::Removable},
                                                       {"cdrom", DriveType::CdRom},
                                                       {"remote", DriveType::Remote},
                                                       {"ramdisk", DriveType::RamDisk}};
    bool known = false;
    for (const auto& [name, kind] : kinds) {
      if (type == name) {
        p.driveTypes[l] = kind;
        known = true;
      }
    }
    // An unknown type, e.g. dvd, throws with the accepted names.
    if (!known) Bad("DriveTypes", key, type, "fixed, removable, cdrom, remote or ramdisk");
  }
  return p;
}

std::string MachineProfile::ToIni() const {
  // Here ini is the new document being written and this->ini the stored file; set writes to the
  // new one.
  IniDocument ini;
  ini.SetLineEnding("\n");  // a host file, edited with host tools
  ini.AddComment("The profile of a Tovrin sandbox machine: the Windows computer that setups see.");
  ini.AddComment("Edit it to try a setup on another kind of machine; see docs/machine.md.");
  ini.AddBlankLine();
  const auto set = [&](const char* s, const char* k, const std::string& v) { ini.Set(s, k, v); };
  set("Windows", "Version", std::to_string(version.major) + "." + std::to_string(version.minor));
  set("Windows", "Build", std::to_string(version.build));
  set("Windows", "ServicePack", std::to_string(version.servicePackMajor));
  set("Windows", "ProductType", ProductTypeName(version.productType));
  set("Windows", "Edition", version.edition);
  set("Windows", "ProductName", version.productName);
  set("Windows", "TabletPC", version.tabletPc ? "yes" : "no");
  set("Windows", "MediaCenter", version.mediaCenter ? "yes" : "no");
  set("Windows", "ShdocvwVersion", browserComponentVersion);
  set("Windows", "Architecture", Is64Bit() ? "x64" : "x86");
  set("Windows", "WindowsDir", windowsDir);
  ini.AddBlankLine();
  set("Identity", "ComputerName", computerName);
  set("Identity", "UserName", userName);
  set("Identity", "Domain", domain);
  set("Identity", "Organization", organization);
  set("Identity", "UserSid", userSid);
  // An empty password writes no key, so reading the text back gives an empty password again.
  if (!password.empty()) set("Identity", "Password", password);
  set("Identity", "Administrator", administrator ? "yes" : "no");
  set("Identity", "Elevated", elevated ? "yes" : "no");
  ini.AddBlankLine();
  set("Locale", "AnsiCodePage", std::to_string(ansiCodePage));
  set("Locale", "OemCodePage", std::to_string(oemCodePage));
  set("Locale", "UILanguage", std::to_string(uiLanguage));
  set("Locale", "UserLanguage", std::to_string(userLanguage));
  set("Locale", "SystemLanguage", std::to_string(systemLanguage));
  set("Locale", "InstallLanguage", std::to_string(installLanguage));
  ini.AddBlankLine();
  set("Display", "Width", std::to_string(screenWidth));
  set("Display", "Height", std::to_string(screenHeight));
  set("Display", "BitsPerPixel", std::to_string(hardware.bitsPerPixel));
  set("Display", "Dpi", std::to_string(hardware.dpi));
  ini.AddBlankLine();
  ini.AddComment("VirtualMachine: none, vmware or virtualpc (what their detection finds); a");
  ini.AddComment(
      "Microsoft hypervisor shows as the base board Microsoft Corporation|Virtual Machine.");
  set("Hardware", "MemoryMB", std::to_string(hardware.memoryBytes >> 20));
  // Indexed by the Hypervisor value, so these names must follow the order of that enum's values.
  const char* vmNames[] = {"none", "vmware", "virtualpc"};
  set("Hardware", "VirtualMachine", vmNames[static_cast<int>(hardware.hypervisor)]);
  set("Hardware", "BaseBoard", hardware.baseBoardMaker + "|" + hardware.baseBoardProduct);
  ini.AddBlankLine();
  ini.AddComment(
      "Drive letters: a folder relative to the machine folder, or an absolute host one.");
  // std::map yields the letters in sorted order, so C comes before Z.
  for (const auto& [letter, folder] : drives)
    set("Drives", std::string(1, letter).c_str(), folder);
  ini.AddBlankLine();
  ini.AddComment("What the machine has installed, as setups query it.");
  // Every default fact is written with its current value, from [Facts] or kDefaultFacts, so the
  // file always lists them for the editor.
  for (const auto& [key, fallback] : kDefaultFacts)
    set("Facts", key, Fact(key));
  // What else the file says ([Programs], facts of other parts of the machine) stays.
  for (const std::string& section : this->ini.Sections()) {
    // A section the new document lacks, such as [Programs], gets a blank line before its first
    // key.
    if (!ini.HasSection(section)) ini.AddBlankLine();
    std::string value;
    // Only keys not yet set are copied, so the profile's fields win over the stored text: after
    // version.build changes, the written Build is the new one.
    for (const std::string& key : this->ini.Keys(section)) {
      if (!ini.Get(section, key, value)) ini.Set(section, key, this->ini.GetOr(section, key, ""));
    }
  }
  return ini.ToText();
}

}  // namespace tovrin::sandbox
