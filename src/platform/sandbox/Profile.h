// The profile of a sandbox machine, kept in its machine.ini: which Windows it pretends to be.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "formats/IniDocument.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"

namespace tovrin::sandbox {

struct MachineProfile {
  WindowsVersion version;
  ProcessorArchitecture architecture = ProcessorArchitecture::X64;
  std::string computerName = "TOVRIN-PC";
  std::string userName = "user";
  std::string domain = "TOVRIN-PC";
  std::string organization;
  std::string userSid;  // derived from the computer name when machine.ini gives none
  // The user's password, for a program started under their account; empty: the account has
  // none (Windows then refuses such logons).
  std::string password;
  bool administrator = true;
  bool elevated = true;
  uint32_t ansiCodePage = 1252;
  uint32_t oemCodePage = 437;
  uint16_t uiLanguage = 1033;
  uint16_t userLanguage = 1033;
  uint16_t systemLanguage = 1033;
  uint16_t installLanguage = 1033;  // of the system's own files
  int screenWidth = 1920;
  int screenHeight = 1080;
  HardwareInfo hardware = DefaultHardware();
  std::string browserComponentVersion = "10.0.19041.1";  // shdocvw.dll
  std::string windowsDir = "C:\\Windows";
  // Drive letter (upper case) to host folder; a relative folder is inside the machine folder.
  std::map<char, std::string> drives = {{'C', "drive_c"}, {'Z', "/"}};
  // Drives that are not fixed disks ("removable", "cdrom", "remote", "ramdisk").
  std::map<char, DriveType> driveTypes;
  // The whole file, so that sections read by other parts of the engine are at hand.
  IniDocument ini;

  bool Is64Bit() const { return architecture == ProcessorArchitecture::X64; }
  std::string Fact(std::string_view name) const;
  // Whether a fact says yes ("yes", "true", "1" or "on").
  bool FactIsTrue(std::string_view name) const;

  // A physical computer with 8 GB, a 32-bit colour display at 96 dots per inch.
  static HardwareInfo DefaultHardware();
  // The default profile: Windows 10 Pro x64, build 19045. With x86, the 32-bit edition.
  static MachineProfile Default(ProcessorArchitecture architecture = ProcessorArchitecture::X64);
  // Reads machine.ini text; a bad entry throws std::runtime_error naming it.
  static MachineProfile FromIni(std::string_view text);
  // The machine.ini text for this profile, with comments for the person who edits it.
  std::string ToIni() const;
};

// A user SID of the form S-1-5-21-a-b-c-1001, derived from the computer name so that a machine
// profile keeps it stable.
std::string MakeUserSid(std::string_view computerName);

}  // namespace tovrin::sandbox
