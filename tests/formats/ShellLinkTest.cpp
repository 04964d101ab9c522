#include "formats/ShellLink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "formats/Text.h"
#include "platform/HostPlatform.h"
#include "tests/support/TestMachine.h"

namespace tovrin {

void PrintTo(const ShellLink& l, std::ostream* os) {
  const auto opt = [](const auto& v) {
    if (!v) return std::string("-");
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>)
      return *v;
    else
      return std::to_string(*v);
  };
  *os << "{target=" << l.target << " args=" << l.arguments << " dir=" << l.workingFolder
      << " desc=" << l.description << " icon=" << l.iconFile << "," << l.iconIndex
      << " show=" << l.showCommand << " hotKey=" << l.hotKey << " runAs=" << l.runAsUser
      << " attrs=" << l.targetAttributes << " size=" << l.targetSize << " times=" << l.creationTime
      << "/" << l.accessTime << "/" << l.writeTime << " aumid=" << opt(l.appUserModelId)
      << " exclude=" << opt(l.excludeFromShowInNewInstall) << " noPin=" << opt(l.preventPinning)
      << " startPin=" << opt(l.startPinOption) << "}";
}

namespace {

uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

void Set32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes.at(at + i) = static_cast<char>(v >> (8 * i));
}

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char piece[4];
  for (char c : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", static_cast<unsigned char>(c));
    out += piece;
  }
  return out;
}

// Bytes written as hex pairs, blanks between them ignored.
std::string FromHex(std::string_view hex) {
  std::string out;
  std::string pair;
  for (char c : hex) {
    if (c == ' ' || c == '\n') continue;
    pair += c;
    if (pair.size() == 2) {
      out += static_cast<char>(std::stoi(pair, nullptr, 16));
      pair.clear();
    }
  }
  return out;
}

ShellLink FullLink() {
  ShellLink link;
  link.target = "C:\\Program Files\\Acme\\acme.exe";
  link.arguments = "/config \"C:\\Program Files\\Acme\\acme.ini\" /quiet";
  link.workingFolder = "C:\\Program Files\\Acme";
  link.description = "Starts the Acme wizard";
  link.iconFile = "C:\\Program Files\\Acme\\icons.dll";
  link.iconIndex = -3;
  link.showCommand = kShowMaximized;
  link.hotKey = 0x0646;  // Ctrl+Alt+F
  link.runAsUser = true;
  link.targetAttributes = 0x20;
  link.targetSize = 123456;
  link.creationTime = 133000000000000000ULL;
  link.accessTime = 133000000000000001ULL;
  link.writeTime = 133000000000000002ULL;
  link.appUserModelId = "Acme.Wizard.1";
  link.excludeFromShowInNewInstall = true;
  link.preventPinning = false;
  link.startPinOption = 1;
  return link;
}

// Link flags the writer must set, as the format defines them.
constexpr uint32_t kLinkInfoFlag = 0x2;
constexpr uint32_t kNameFlag = 0x4;
constexpr uint32_t kWorkingDirFlag = 0x10;
constexpr uint32_t kArgumentsFlag = 0x20;
constexpr uint32_t kIconFlag = 0x40;
constexpr uint32_t kUnicodeFlag = 0x80;
constexpr uint32_t kRunAsUserFlag = 0x2000;

struct RoundTripCase {
  const char* name;
  ShellLink link;
  uint32_t flags;
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  ShellLink plain;
  plain.target = "C:\\Windows\\notepad.exe";
  cases.push_back({"plain", plain, kUnicodeFlag | kLinkInfoFlag});

  cases.push_back({"all fields", FullLink(),
                   kUnicodeFlag | kLinkInfoFlag | kNameFlag | kWorkingDirFlag | kArgumentsFlag |
                       kIconFlag | kRunAsUserFlag});

  ShellLink foreign;
  foreign.target = "C:\\Programme\\Grüße\\日本語\\ツール.exe";
  foreign.arguments = "--motto \"Ĉiu ŝaŭdo\" 😀";
  foreign.workingFolder = "C:\\Programme\\Grüße";
  foreign.description = "Запуск программы";
  foreign.iconFile = "C:\\Programme\\Grüße\\Ικόνα.ico";
  cases.push_back(
      {"non-ASCII text", foreign,
       kUnicodeFlag | kLinkInfoFlag | kNameFlag | kWorkingDirFlag | kArgumentsFlag | kIconFlag});

  ShellLink noFolder = FullLink();
  noFolder.workingFolder.clear();
  noFolder.runAsUser = false;
  cases.push_back({"empty working folder", noFolder,
                   kUnicodeFlag | kLinkInfoFlag | kNameFlag | kArgumentsFlag | kIconFlag});

  ShellLink properties = plain;
  properties.appUserModelId = "Ünïcode.App";
  properties.preventPinning = true;
  cases.push_back({"some properties", properties, kUnicodeFlag | kLinkInfoFlag});

  ShellLink falseProperties = plain;
  falseProperties.excludeFromShowInNewInstall = false;
  falseProperties.preventPinning = false;
  falseProperties.startPinOption = 0;
  falseProperties.appUserModelId = "";
  cases.push_back(
      {"properties set to false, zero and empty", falseProperties, kUnicodeFlag | kLinkInfoFlag});

  ShellLink runAs = plain;
  runAs.runAsUser = true;
  runAs.showCommand = kShowMinNoActive;
  cases.push_back({"run as administrator", runAs, kUnicodeFlag | kLinkInfoFlag | kRunAsUserFlag});

  ShellLink network;
  network.target = "\\\\fileserver\\Tools\\Acme\\acme.exe";
  network.workingFolder = "\\\\fileserver\\Tools\\Acme";
  cases.push_back({"network target", network, kUnicodeFlag | kLinkInfoFlag | kWorkingDirFlag});

  ShellLink share;
  share.target = "\\\\fileserver\\Tools";
  cases.push_back({"network share itself", share, kUnicodeFlag | kLinkInfoFlag});

  ShellLink longPath;
  longPath.target = "\\\\?\\C:\\" + std::string(300, 'x') + "\\app.exe";
  cases.push_back({"long local path", longPath, kUnicodeFlag | kLinkInfoFlag});

  ShellLink noTarget;
  noTarget.description = "a link without a target";
  cases.push_back({"no target", noTarget, kUnicodeFlag | kNameFlag});
  return cases;
}

TEST(ShellLinkTest, WhatIsWrittenReadsBackTheSame) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = WriteShellLink(c.link);
    ASSERT_GE(bytes.size(), 0x4Cu + 4);
    EXPECT_EQ(U32At(bytes, 0x14), c.flags) << "link flags";
    EXPECT_EQ(U32At(bytes, bytes.size() - 4), 0u) << "terminal block";
    ShellLink read;
    std::string error;
    ASSERT_TRUE(ParseShellLink(bytes, read, error)) << error;
    EXPECT_EQ(read, c.link);
  }
}

// A small link laid out by hand from the format's description, so that the writer is held to
// the documented bytes and not only to its own reader.
TEST(ShellLinkTest, WritesTheDocumentedBytes) {
  ShellLink link;
  link.target = "C:\\a.exe";
  link.arguments = "-v";
  link.iconIndex = 2;
  link.appUserModelId = "Ab";
  link.preventPinning = true;
  const std::string expected = FromHex(
      // Header: size, class {00021401-0000-0000-C000-000000000046}, flags (link info,
      // arguments, Unicode), attributes, three times, size, icon index, show command,
      // hot key, reserved.
      "4C000000 01140200 00000000 C0000000 00000046 A2000000 00000000"
      "00000000 00000000 00000000 00000000 00000000 00000000 00000000"
      "02000000 01000000 0000 0000 00000000 00000000"
      // Link information: size 0x53, header 0x24, volume ID and local base path, offsets of
      // the volume ID, the base path, no network link, the suffix, and the Unicode path and
      // suffix.
      "53000000 24000000 01000000 24000000 35000000 00000000 3E000000 3F000000 51000000"
      // Volume ID: size 0x11, fixed drive, serial, label offset, empty label.
      "11000000 03000000 00000000 10000000 00"
      // "C:\a.exe", empty suffix, the same in UTF-16, empty Unicode suffix.
      "433A5C612E65786500 00 43003A005C0061002E00650078006500 0000 0000"
      // Arguments: two characters.
      "0200 2D007600"
      // Property store block (0xA0000009): one storage of the application-user-model set
      // holding id 5 as VT_LPWSTR "Ab" (3 characters with the NUL, padded to 8 bytes) and id 9
      // as VT_BOOL true, then the end of its values and the end of the storages.
      "52000000 090000A0 46000000 31535053 55284C9F 799F394B A8D0E1D4 2DE1D5F3"
      "19000000 05000000 00 1F00 0000 03000000 41006200 00000000"
      "11000000 09000000 00 0B00 0000 FFFF 0000"
      "00000000 00000000"
      // Terminal block.
      "00000000");
  const std::string bytes = WriteShellLink(link);
  EXPECT_EQ(Hex(bytes), Hex(expected));
}

// Links as Windows writes them: a target ID list, ANSI texts, the short link-information
// header, a path split into base and suffix, a volume label, other extra data.
std::string WindowsStyleLink(bool network) {
  std::string out;
  Put32(out, 0x4C);
  out += FromHex("01140200 00000000 C0000000 00000046");
  Put32(out, 0x1 | 0x2 | 0x4 | 0x10 | 0x20);  // ID list, link info, name, working dir, args
  Put32(out, 0x20);
  out += std::string(24, '\0');
  Put32(out, 4096);
  Put32(out, 0);
  Put32(out, 1);
  out += std::string(12, '\0');
  // A target ID list of two items and the empty one that ends it.
  std::string items;
  Put16(items, 6);
  items += "\x1F\x50\x01\x02";
  Put16(items, 4);
  items += "xy";
  Put16(items, 0);
  Put16(out, static_cast<uint16_t>(items.size()));
  out += items;
  // Link information with the short header.
  std::string info(0x1C, '\0');
  std::string body;
  uint32_t flags = 0;
  uint32_t volumeIdOffset = 0, baseOffset = 0, networkOffset = 0;
  if (!network) {
    flags = 1;
    volumeIdOffset = 0x1C;
    Put32(body, 0x15);
    Put32(body, 3);
    Put32(body, 0x1234ABCD);
    Put32(body, 0x10);
    body += std::string("DATA") + '\0';
    baseOffset = 0x1C + static_cast<uint32_t>(body.size());
    body += std::string("C:\\Program Files\\Caf\xE9\\") + '\0';
  } else {
    flags = 2;
    networkOffset = 0x1C;
    std::string link;
    Put32(link, 0);
    Put32(link, 2);
    Put32(link, 0x14);
    Put32(link, 0);
    Put32(link, 0x20000);
    link += std::string("\\\\SERVER\\TOOLS") + '\0';
    Set32(link, 0, static_cast<uint32_t>(link.size()));
    body += link;
  }
  const uint32_t suffixOffset = 0x1C + static_cast<uint32_t>(body.size());
  body += std::string(network ? "Caf\xE9\\app.exe" : "app.exe") + '\0';
  info += body;
  Set32(info, 0, static_cast<uint32_t>(info.size()));
  Set32(info, 4, 0x1C);
  Set32(info, 8, flags);
  Set32(info, 12, volumeIdOffset);
  Set32(info, 16, baseOffset);
  Set32(info, 20, networkOffset);
  Set32(info, 24, suffixOffset);
  out += info;
  // ANSI string data: name, working folder, arguments.
  for (const std::string text : {"Caf\xE9 tool", "C:\\Work", "/x"}) {
    Put16(out, static_cast<uint16_t>(text.size()));
    out += text;
  }
  // A block the reader does not know (a console block's signature), then the terminal block.
  Put32(out, 12);
  Put32(out, 0xA0000002);
  Put32(out, 0);
  Put32(out, 0);
  return out;
}

TEST(ShellLinkTest, ReadsLinksAsWindowsWritesThem) {
  const std::unique_ptr<TextCodec> codecOwner = MakeTextCodec(1252, 437);
  TextCodec& codec = *codecOwner;
  struct Case {
    bool network;
    const char* target;
  } const cases[] = {
      {false, "C:\\Program Files\\Café\\app.exe"},
      {true, "\\\\SERVER\\TOOLS\\Café\\app.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ShellLink link;
    std::string error;
    ASSERT_TRUE(ParseShellLink(WindowsStyleLink(c.network), link, error, &codec)) << error;
    EXPECT_EQ(link.target, c.target);
    EXPECT_EQ(link.description, "Café tool");
    EXPECT_EQ(link.workingFolder, "C:\\Work");
    EXPECT_EQ(link.arguments, "/x");
    EXPECT_EQ(link.targetSize, 4096u);
    EXPECT_EQ(link.targetAttributes, 0x20u);
    EXPECT_FALSE(link.appUserModelId.has_value());
  }
  // Without a code page, bytes beyond ASCII are not guessed at.
  ShellLink link;
  std::string error;
  ASSERT_TRUE(ParseShellLink(WindowsStyleLink(false), link, error)) << error;
  EXPECT_EQ(link.description, "Caf\xEF\xBF\xBD tool");
}

TEST(ShellLinkTest, TheAnsiPathFollowsTheCodePage) {
  const std::unique_ptr<TextCodec> codecOwner = MakeTextCodec(1252, 437);
  TextCodec& codec = *codecOwner;
  ShellLink link;
  link.target = "C:\\Café\\日本.exe";
  const std::string withCodec = WriteShellLink(link, &codec);
  const std::string without = WriteShellLink(link);
  // The local base path sits after the link-information header and the volume ID.
  const size_t base = 0x4C + U32At(withCodec, 0x4C + 16);
  EXPECT_EQ(withCodec.substr(base, 15), std::string("C:\\Caf\xE9\\??.exe") + '\0');
  EXPECT_EQ(without.substr(base, 15), std::string("C:\\Caf?\\??.exe") + '\0');
}

TEST(ShellLinkTest, RefusesWhatTheFormatCannotHold) {
  ShellLink tooLong;
  tooLong.target = "C:\\a.exe";
  tooLong.arguments = std::string(65536, 'a');
  EXPECT_THROW(WriteShellLink(tooLong), std::invalid_argument);
  tooLong.arguments = std::string(65535, 'a');
  EXPECT_NO_THROW(WriteShellLink(tooLong));
  ShellLink nul;
  nul.target = std::string("C:\\a\0b.exe", 10);
  EXPECT_THROW(WriteShellLink(nul), std::invalid_argument);
}

TEST(ShellLinkTest, EveryTruncationIsRefused) {
  for (const ShellLink& link : {FullLink(), RoundTripCases()[2].link, RoundTripCases()[7].link}) {
    const std::string bytes = WriteShellLink(link);
    for (size_t size = 0; size < bytes.size(); ++size) {
      ShellLink read;
      std::string error;
      EXPECT_FALSE(ParseShellLink(std::string_view(bytes).substr(0, size), read, error))
          << "cut at " << size << " of " << bytes.size();
      EXPECT_FALSE(error.empty()) << "cut at " << size;
    }
  }
}

TEST(ShellLinkTest, SizesAndOffsetsThatLieAreRefused) {
  const std::string good = WriteShellLink(FullLink());
  const size_t info = 0x4C;
  const size_t infoSize = U32At(good, info);
  const size_t strings = info + infoSize;
  const size_t block = good.find(std::string("\x09\x00\x00\xA0", 4)) - 4;
  const size_t storage = block + 8;
  const size_t value = storage + 24;
  ASSERT_EQ(U32At(good, storage + 4), 0x53505331u);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    const char* error;
  } const cases[] = {
      {"header size", 0, 0x4D, "shell-link header"},
      {"class", 4, 0x00021402, "shell-link header"},
      {"link information past the end", info, 0xFFFFFFF0, "link information"},
      {"link information smaller than its header", info, 8, "link information"},
      {"link information header of unknown size", info + 4, 0x20, "unknown size"},
      {"link information header past the structure", info + 4, 0x1000, "link information"},
      {"volume ID offset outside", info + 12, 0xFFFF, "link information"},
      {"volume ID too small", info + 0x24, 0x10, "volume ID"},
      {"volume ID past the structure", info + 0x24, 0x7FFFFFFF, "volume ID"},
      {"Unicode base path without its end", info + 28, static_cast<uint32_t>(infoSize - 1),
       "without its end"},
      {"Unicode suffix offset outside", info + 32, 0x7FFFFFFF, "link information"},
      {"string longer than the file", strings, 0xFFFF, "the file"},
      {"extra-data block past the end", block, 0x10000, "extra-data block"},
      {"extra-data block smaller than its fields", block, 5, "extra-data block"},
      {"storage past its block", storage, 0x10000, "property storage"},
      {"storage smaller than its header", storage, 8, "property storage"},
      {"storage of unknown version", storage + 4, 0x53505332, "version"},
      {"value past its storage", value, 0x10000, "property value"},
      {"value smaller than its fields", value, 3, "property value"},
      {"text longer than its value", value + 13, 0x1000, "property value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    Set32(bytes, c.at, c.value);
    ShellLink read;
    std::string error;
    EXPECT_FALSE(ParseShellLink(bytes, read, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A target ID list whose items do not fill it.
  std::string windows = WindowsStyleLink(false);
  windows[0x4C] = static_cast<char>(windows[0x4C] + 2);
  ShellLink read;
  std::string error;
  EXPECT_FALSE(ParseShellLink(windows, read, error));
  EXPECT_NE(error.find("target ID list"), std::string::npos) << error;
}

// An independent reader of the format must see the same link: the local or network path, the
// texts, and no complaint.
TEST(ShellLinkTest, LnkinfoReadsTheLinks) {
  if (std::system("command -v lnkinfo >/dev/null 2>&1") != 0) {
    FAIL() << "lnkinfo is not installed: run scripts/setup-deps (it installs liblnk-utils)";
  }
  test::TempDir dir;
  const std::vector<RoundTripCase> cases = RoundTripCases();
  // The lnkinfo of Debian 12 decodes characters beyond U+FFFF wrongly, so its non-ASCII link
  // keeps to the first plane.
  ShellLink foreign = cases[2].link;
  foreign.arguments = "--motto \"Ĉiu ŝaŭdo\"";
  for (const ShellLink& link : {FullLink(), foreign, cases[7].link}) {
    SCOPED_TRACE(link.target);
    test::WriteHostFile(dir.Sub("a.lnk"), WriteShellLink(link));
    const std::string command = "lnkinfo '" + dir.Sub("a.lnk") + "' >'" + dir.Sub("out") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test::ReadHostFile(dir.Sub("out"));
    const std::string out = test::ReadHostFile(dir.Sub("out"));
    EXPECT_EQ(AsciiLower(out).find("unable"), std::string::npos) << out;
    for (const std::string& field :
         {link.target, link.arguments, link.workingFolder, link.description, link.iconFile}) {
      if (field.empty()) continue;
      EXPECT_NE(out.find(": " + field + "\n"), std::string::npos) << field << "\n" << out;
    }
  }
}

}  // namespace
}  // namespace tovrin
