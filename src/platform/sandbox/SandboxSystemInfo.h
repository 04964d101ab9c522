// Facts of a sandbox machine, read from its profile; the user's locale settings from its
// registry, where the user may change them.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "platform/sandbox/Profile.h"

namespace tovrin::sandbox {

class SandboxSystemInfo : public SystemInfo {
 public:
  SandboxSystemInfo(const MachineProfile& profile, Registry& registry, bool process64Bit)
      : profile_(profile), registry_(registry), process64Bit_(process64Bit) {}

  const WindowsVersion& Version() const override { return profile_.version; }
  ProcessorArchitecture NativeArchitecture() const override { return profile_.architecture; }
  bool IsWow64Process() const override { return profile_.Is64Bit() && !process64Bit_; }
  std::string ComputerName() const override { return profile_.computerName; }
  std::string UserName() const override { return profile_.userName; }
  std::string DomainName() const override { return profile_.domain; }
  std::string UserSid() const override { return profile_.userSid; }
  std::string Organization() const override { return profile_.organization; }
  bool IsAdministrator() const override { return profile_.administrator; }
  bool IsElevated() const override { return profile_.administrator && profile_.elevated; }
  uint32_t AnsiCodePage() const override { return profile_.ansiCodePage; }
  uint32_t OemCodePage() const override { return profile_.oemCodePage; }
  uint16_t UiLanguage() const override { return profile_.uiLanguage; }
  uint16_t UserLanguage() const override { return profile_.userLanguage; }
  uint16_t SystemLanguage() const override { return profile_.systemLanguage; }
  std::string FormatShortDate(const CalendarTime& t) const override;
  std::string FormatLongTime(const CalendarTime& t) const override;
  int ScreenWidth() const override { return profile_.screenWidth; }
  int ScreenHeight() const override { return profile_.screenHeight; }
  const HardwareInfo& Hardware() const override { return profile_.hardware; }
  uint16_t InstallLanguage() const override { return profile_.installLanguage; }
  std::string BrowserComponentVersion() const override { return profile_.browserComponentVersion; }
  std::string KnownFolderPath(KnownFolder folder) const override;
  bool DesktopComposition() const override { return profile_.FactIsTrue("DesktopComposition"); }
  bool VisualThemes() const override { return profile_.FactIsTrue("VisualThemes"); }

 private:
  // A value of HKCU\Control Panel\International, or fallback when it is missing.
  std::string International(std::string_view name, std::string_view fallback) const;

  const MachineProfile& profile_;
  Registry& registry_;
  const bool process64Bit_;
  // The settings read, kept while the registry has not changed: the engine formats DATE and
  // TIME before every statement.
  mutable std::mutex cacheMutex_;
  mutable uint64_t cacheGeneration_ = 0;
  mutable std::map<std::string, std::string, std::less<>> cache_;
};

}  // namespace tovrin::sandbox
