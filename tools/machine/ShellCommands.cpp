// "tovrin-machine" shell verbs: what the shortcuts that setups leave on the machine say.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "formats/ShellLink.h"
#include "tools/machine/Commands.h"

namespace tovrin::machine_tool {
namespace {

// The column where the values start, so that a listing reads as a table.
constexpr size_t kValueColumn = 22;

void Field(Context& ctx, const std::string& label, const std::string& value) {
  std::string line = label;
  if (!value.empty()) {
    line.resize(std::max(line.size() + 1, kValueColumn), ' ');
    line += value;
  }
  ctx.out << line << "\n";
}

std::string YesNo(bool value) {
  return value ? "yes" : "no";
}

// A hot key as the Shortcut tab of Windows shows it: "Ctrl+Alt+F5".
std::string HotKeyText(uint16_t hotKey) {
  const unsigned key = hotKey & 0xFF;
  const unsigned modifiers = hotKey >> 8;
  std::string text;
  if (modifiers & 2) text += "Ctrl+";
  if (modifiers & 1) text += "Shift+";
  if (modifiers & 4) text += "Alt+";
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
    text += static_cast<char>(key);
  } else if (key >= 0x70 && key <= 0x87) {
    text += "F" + std::to_string(key - 0x6F);
  } else {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", key);
    text += code;
  }
  return text;
}

}  // namespace

int RunShortcut(Context& ctx, const Args& args) {
  if (args.size() != 1) return Fail(ctx, "shortcut takes one link file");
  std::string bytes;
  if (!ReadToolFile(ctx, args[0], bytes)) return 1;
  // ANSI texts of a link on the machine are in the machine's code page; a host file may come
  // from anywhere, so it is read without guessing one (and without making a machine for it).
  TextCodec* codec = IsMachinePath(args[0]) ? &ctx.platform().Codec() : nullptr;
  ShellLink link;
  std::string error;
  if (!ParseShellLink(bytes, link, error, codec)) {
    return Fail(ctx, args[0] + ": not a valid shell link: " + error);
  }
  Field(ctx, "Target:", link.target);
  Field(ctx, "Arguments:", link.arguments);
  Field(ctx, "Working folder:", link.workingFolder);
  Field(ctx, "Description:", link.description);
  Field(ctx, "Icon:",
        (link.iconFile.empty() ? std::string("(the target's)") : link.iconFile) + "," +
            std::to_string(link.iconIndex));
  Field(ctx, "Show:", ShowCommandName(link.showCommand));
  if (link.hotKey != 0) Field(ctx, "Hot key:", HotKeyText(link.hotKey));
  Field(ctx, "Run as administrator:", YesNo(link.runAsUser));
  if (link.appUserModelId) Field(ctx, "App user model ID:", *link.appUserModelId);
  if (link.preventPinning) Field(ctx, "Prevent pinning:", YesNo(*link.preventPinning));
  if (link.startPinOption) Field(ctx, "Start pin option:", std::to_string(*link.startPinOption));
  if (link.excludeFromShowInNewInstall) {
    Field(ctx, "Exclude from new-install highlight:", YesNo(*link.excludeFromShowInNewInstall));
  }
  return 0;
}

}  // namespace tovrin::machine_tool
