// The pinning pass after an installation: the properties the front end's lists give links, and
// their pins, taken back again by the next installation's pass.
#include <gtest/gtest.h>

#include <string>

#include "formats/ShellLink.h"
#include "native/ShellOperations.h"
#include "tests/support/NativeFixture.h"

namespace tovrin {
namespace {

using ShellOperationsTest = test::ProductChangesFixture;

TEST_F(ShellOperationsTest, PinningGivesLinksTheirPropertiesAndPinsThem) {
  const std::string link = "C:\\Links\\Tool.lnk";
  ASSERT_TRUE(
      Run("Create Shortcut", {"Tool", "", "C:\\Links", "C:\\Tool\\tool.exe", "", "", "", "", ""}));
  native::FrontEndLists lists;
  lists.noPin = {link};
  lists.elevated = {link};
  lists.appIds = {link, "Acme.Tool"};
  lists.pins = {link + "|7X8|"};
  native::RunPinningPass(services_, lists, true);
  const auto parse = [&](const std::string& path) {
    std::string bytes, error;
    ShellLink l;
    machine_.files().ReadFile(path, bytes);
    EXPECT_TRUE(ParseShellLink(bytes, l, error)) << path << ": " << error;
    return l;
  };
  const ShellLink l = parse(link);
  EXPECT_EQ(l.preventPinning, true);
  EXPECT_TRUE(l.runAsUser);
  EXPECT_EQ(l.appUserModelId, "Acme.Tool");
  EXPECT_EQ(l.startPinOption, 2u);  // pinned to the start screen
  const std::string pinned =
      "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\"
      "User Pinned\\";
  EXPECT_EQ(parse(pinned + "TaskBar\\Tool.lnk").target, "C:\\Tool\\tool.exe");
  EXPECT_TRUE(machine_.files().FileExists(pinned + "StartMenu\\Tool.lnk"));
  // Unpinning the earlier installation's list takes the pins back.
  lists.earlierPins = lists.pins;
  native::RunPinningPass(services_, lists, false);
  EXPECT_FALSE(machine_.files().FileExists(pinned + "TaskBar\\Tool.lnk"));
  EXPECT_FALSE(machine_.files().FileExists(pinned + "StartMenu\\Tool.lnk"));
  EXPECT_EQ(parse(link).startPinOption, 0u);
}

}  // namespace
}  // namespace tovrin
