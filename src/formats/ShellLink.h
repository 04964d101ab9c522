// Shell links (".lnk" files) in the documented shell-link binary format, the form in which
// Windows keeps shortcuts. The sandbox writes real link files so that Windows, and any other
// reader of the format, sees the same shortcut that a setup made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

class TextCodec;

// The show commands a link may carry (SW_ values); Windows treats any other as normal.
inline constexpr uint32_t kShowNormal = 1;
inline constexpr uint32_t kShowMaximized = 3;
inline constexpr uint32_t kShowMinNoActive = 7;

struct ShellLink {
  // The full path the link starts: "C:\...", or "\\server\share\..." for a network target.
  std::string target;
  std::string arguments;
  // Empty means none: the link then starts the target wherever the caller stands.
  std::string workingFolder;
  std::string description;
  // Empty means the target's own icons; iconIndex then picks one of them.
  std::string iconFile;
  int32_t iconIndex = 0;
  uint32_t showCommand = kShowNormal;
  // The low byte is the virtual key, the high byte the modifiers (1 Shift, 2 Ctrl, 4 Alt).
  uint16_t hotKey = 0;
  // "Run as administrator".
  bool runAsUser = false;
  // What the link remembers of its target, for the shell to show and to find it again.
  uint32_t targetAttributes = 0;
  // The format keeps the low 32 bits only; a reader gets those back.
  uint64_t targetSize = 0;
  uint64_t creationTime = 0;  // FILETIMEs in UTC; 0 when unknown
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
  // Properties of the application-user-model set that the taskbar and the Start menu read.
  std::optional<std::string> appUserModelId;
  std::optional<bool> excludeFromShowInNewInstall;
  std::optional<bool> preventPinning;
  std::optional<uint32_t> startPinOption;

  bool operator==(const ShellLink&) const = default;
};

// The bytes of a link file. Texts are written as UTF-16; the target is also written in the
// ANSI code page for older readers (through codec, or with every non-ASCII character as "?"
// when there is none). Throws std::invalid_argument for what the format cannot hold: a text
// longer than 65535 UTF-16 units, or a target with a NUL in it.
std::string WriteShellLink(const ShellLink& link, TextCodec* codec = nullptr);

// Reads a link file: what WriteShellLink writes, and the links that Windows makes (a target
// ID list is stepped over; the target comes from the link information, local or network;
// ANSI texts are decoded through codec, or kept as ASCII with U+FFFD for other bytes when there
// is none). Every size and offset is checked against the bytes: a damaged or truncated file
// gives false and error says what is wrong with it.
bool ParseShellLink(std::string_view bytes, ShellLink& out, std::string& error,
                    TextCodec* codec = nullptr);

// "normal", "maximized" or "minimized", as Windows reads the show command.
std::string ShowCommandName(uint32_t showCommand);

}  // namespace tovrin
