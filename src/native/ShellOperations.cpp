// The pinning pass: after a successful installation the shortcuts get their taskbar and Start
// menu properties and are pinned; before an uninstall the earlier installation's are unpinned.
#include "native/ShellOperations.h"

#include "formats/ShellLink.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "platform/Bitness.h"

namespace tovrin::native {
namespace {

// Reads a link, lets change edit it, and writes it back; false when it is no link.
bool EditLink(Platform& platform, const std::string& path,
              const std::function<void(ShellLink&)>& change) {
  FileSystem& files = platform.Files();
  std::string bytes, error;
  ShellLink link;
  if (files.ReadFile(path, bytes) != kErrorSuccess ||
      !ParseShellLink(bytes, link, error, &platform.Codec())) {
    return false;
  }
  change(link);
  try {
    return files.WriteFile(path, WriteShellLink(link, &platform.Codec())) == kErrorSuccess;
  } catch (const std::exception&) {
    return false;
  }
}

std::string BaseName(std::string_view path) {
  const std::string_view file = winpath::FileName(path);
  const size_t dot = file.rfind('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

}  // namespace

void RunPinningPass(EngineServices& services, FrontEndLists& lists, bool pin) {
  Platform& platform = services.platform;
  FileSystem& files = platform.Files();
  const WindowsVersion version = platform.System().Version();
  const bool win7 = version.AtLeast(6, 1);
  const bool win8 = version.AtLeast(6, 2);
  // Shortcuts live in the machine's real folders, whatever the engine's redirection.
  const RedirectionScope redirection(files, false);
  const auto each = [&](const std::vector<std::string>& list,
                        const std::function<void(ShellLink&)>& change) {
    for (const std::string& path : list)
      EditLink(platform, path, change);
  };
  if (pin) {
    if (win8) {
      std::vector<std::string> startPin;
      {
        std::lock_guard lock(lists.startPinMutex);
        startPin = lists.startPin;
      }
      each(startPin, [](ShellLink& l) { l.startPinOption = 1; });  // not pinned at installation
    }
    if (win7) each(lists.noPin, [](ShellLink& l) { l.preventPinning = true; });
    each(lists.elevated, [](ShellLink& l) { l.runAsUser = true; });
    if (version.major == 6 && version.minor == 1) {
      each(lists.win7Excluded, [](ShellLink& l) { l.excludeFromShowInNewInstall = true; });
    }
    if (win7) {
      for (size_t i = 0; i + 1 < lists.appIds.size(); i += 2) {
        const std::string id = lists.appIds[i + 1];
        EditLink(platform, lists.appIds[i], [&](ShellLink& l) { l.appUserModelId = id; });
      }
    }
  }

  // The sandbox's shell pins as Windows keeps pins: a copy of the shortcut in the user's
  // "User Pinned" folders of Quick Launch; the start screen reads the link's start-pin option.
  RegValue appData;
  platform.Reg().ReadValue(RegRoot::CurrentUser,
                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                           "AppData", appData);
  const std::string pinned = winpath::AddTrailingBackslash(appData.AsString()) +
                             "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\";
  for (const std::string& entry : pin ? lists.pins : lists.earlierPins) {
    const std::vector<std::string_view> parts = SplitView(entry, '|');
    const std::string path(parts[0]);
    const std::string flags = parts.size() > 1 ? AsciiUpper(parts[1]) : std::string();
    if (flags.empty() || !files.FileExists(path)) continue;
    if (win8 && flags.find('8') != std::string::npos) {
      EditLink(platform, path, [&](ShellLink& l) { l.startPinOption = pin ? 2u : 0u; });
    }
    const struct {
      char flag;
      bool supported;
      const char* folder;
    } targets[] = {{'7', win7, "TaskBar\\"}, {'X', version.AtLeast(5, 1), "StartMenu\\"}};
    for (const auto& target : targets) {
      if (!target.supported || flags.find(target.flag) == std::string::npos ||
          appData.AsString().empty()) {
        continue;
      }
      const std::string copy = pinned + target.folder + BaseName(path) + ".lnk";
      if (pin) {
        files.CreateDirectories(pinned + target.folder);
        files.CopyFile(path, copy, false);
      } else {
        files.DeleteFile(copy);
      }
      if (services.trace) {
        services.trace->WriteLine(std::string("        < ") + (pin ? "pin " : "unpin ") + copy +
                                  " >");
      }
    }
  }
}

}  // namespace tovrin::native
