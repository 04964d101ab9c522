// A product's life across builds and runs, each run a process of the host: an upgrade that
// undoes the earlier build, a run cut off that a later build rolls back, what a run keeps for
// the next one, and a run that makes its changes as its statements go.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/CommaText.h"
#include "tests/e2e/SetupTest.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::Differences;
using test::WriteHostFile;

// The test product without a folder of its own choosing: an installation goes where the user
// says, or where the earlier build went.
constexpr const char* kProduct =
    "setup \"Install Test\"\n"
    "product-code {0D5A7C31-6B2E-4F1A-9C8D-3E4F5A6B7C8D}\n"
    "display-version 2.0\n"
    "output setup\n";

// The upgrade as docs/lifecycle.md shows it: a newer build undoes the earlier one from its logs
// (NATIVE_OLDLOG), then installs itself.
constexpr const char* kProductBody =
    "Set Variable NATIVE_ENGINE TRUE\n"
    "If MAINTENANCE equals TRUE\n"
    "  If REMOVE equals TRUE\n"
    "    Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
    "    If RESULT not equals COMPLETE\n      Terminate with Exit Code 1603\n    End\n"
    "    Terminate with Exit Code 0\n"
    "  End\n"
    "End\n"
    // Which build made the first installation: kept in a persistent variable.
    "If RECOMMENDEDUPGRADE equals FALSE\n"
    "  Set Variable FIRSTBUILD$KUVO$KUVO$TRUE $REVISIONCODE$\n"
    "End\n"
    "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
    "Install Files targetFolder=$TARGETDIR$ from files/**\n"
    "Write Registry removal=0 root=4 key=Software\\Acme\\Test value=Dir data=$TARGETDIR$ "
    "string=TRUE\n"
    "Write Registry removal=0 root=4 key=Software\\Acme\\Test value=First data=$FIRSTBUILD$ "
    "string=TRUE\n"
    "Set Environment variable=Path text=\";$TARGETDIR$\" mode=0 position=1 undoable=TRUE "
    "systemWide=TRUE\n"
    "Install Service targetFolder=$TARGETDIR$ service=TestSvc displayName=\"Test Service\" "
    "processType=0 start=1 errorControl=1 from service/svc.exe\n"
    "Control Service service=TestSvc action=0\n"
    "If RECOMMENDEDUPGRADE equals TRUE\n"
    "  Set Variable NATIVE_LOGGING $NATIVE_OLDLOG$\n"
    "  Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
    "  Set Variable NATIVE_LOGGING \"\"\n"
    "  If RESULT not equals COMPLETE\n    Terminate with Exit Code 1603\n  End\n"
    "End\n"
    "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
    "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n";

class LifecycleTest : public test::SetupTest {
 protected:
  LifecycleTest() {
    WriteHostFile(dir_.Sub("src/files/app.txt"), "app");
    WriteHostFile(dir_.Sub("src/files/docs/readme.txt"), "readme");
    WriteHostFile(dir_.Sub("src/service/svc.exe"), "service program");
  }
  // The folder the registration names as the product's engine cache.
  std::string RegisteredCache() {
    platform_.reset();
    RegValue value;
    Machine().Reg().ReadValue(
        RegRoot::LocalMachine,
        "SOFTWARE\\Dravik\\Tovrin\\Ident.Cache\\" + std::string(test::kProductCode), "", value);
    return value.AsString();
  }
};

TEST_F(LifecycleTest, AnUpgradeUndoesTheEarlierBuildAndTakesOverWhatItSaved) {
  const std::string first = Build(kProductBody, "build1", kProduct);
  const std::string second =
      Build(kProductBody, "build2", std::string(kProduct) + "define LOADOLDDATA TRUE\n");
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(Run(first, "/s 'TARGETDIR=C:\\Custom\\'"), 0) << err();
  const std::string firstCache = RegisteredCache();
  ASSERT_FALSE(firstCache.empty());
  // Feature selection files that are not the cached setup's own: the upgrade is not misled.
  FileSystem& files = Machine().Files();
  for (const char* decoy : {"aaa.dat", "zzz.dat"}) {
    ASSERT_EQ(files.WriteFile(firstCache + decoy, "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nC:\\Wrong\\\r\n"),
              kErrorSuccess);
  }

  // The newer build finds the earlier one, undoes it and installs where it was, with what it
  // kept.
  ASSERT_EQ(Run(second), 0) << err();
  platform_.reset();
  EXPECT_TRUE(Machine().Files().FileExists("C:\\Custom\\docs\\readme.txt"));
  RegValue firstBuild;
  ASSERT_EQ(Machine().Reg().ReadValue(RegRoot::LocalMachine, "Software\\Acme\\Test", "First",
                                      firstBuild, RegView::View32),
            kErrorSuccess);
  EXPECT_EQ(firstBuild.AsString(),
            std::string(winpath::FileName(winpath::RemoveTrailingBackslash(firstCache))));
  EXPECT_FALSE(Machine().Files().DirectoryExists(firstCache)) << "the earlier build's cache";
  EXPECT_NE(RegisteredCache(), firstCache);
  const std::string listed = Tool("products");
  EXPECT_EQ(listed.find("Install Test  2.0"), 0u);
  EXPECT_EQ(listed.find("\nInstall Test"), std::string::npos) << "listed once: " << listed;
  RegValue value;
  ASSERT_EQ(Machine().Reg().ReadValue(RegRoot::LocalMachine,
                                      "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\"
                                      "Environment",
                                      "Path", value),
            kErrorSuccess);
  EXPECT_EQ(value.AsString().find("C:\\Custom\\"), value.AsString().rfind("C:\\Custom\\"))
      << "the folder once in the search path: " << value.AsString();

  // Its uninstall leaves the machine as it was before the first build.
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(LifecycleTest, ARunCutOffIsRolledBackByTheNextBuild) {
  for (int i = 0; i < 2000; ++i) {
    WriteHostFile(dir_.Sub("src/files/d" + std::to_string(i % 20) + "/f" + std::to_string(i)),
                  std::string(512, 'x'));
  }
  const std::string body =
      "Set Variable NATIVE_ENGINE TRUE\n"
      "If MAINTENANCE equals TRUE\n" +
      std::string(test::kRemoveWhenAsked) +
      "End\n"
      "Install Files targetFolder=\"C:\\Install Test\\\" from files/**\n"
      "Apply Changes result=RESULT install=FALSE uninstall=FALSE\n"
      "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n";
  const std::string first = Build(body, "build1", kProduct);
  const std::string rebuilt = Build(body, "build2", kProduct);
  const std::set<std::string> before = Snapshot();
  ASSERT_GE(RunAndKill(first, dir_.Sub("machine/drive_c/Install Test")), 300u)
      << "the setup did not get going";
  // The rebuilt setup undoes what the one cut off did before it installs.
  ASSERT_EQ(Run(rebuilt), 0) << err();
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(LifecycleTest, WhatTheRunLeavesInItsPersistentVariablesIsKeptForTheNext) {
  const std::string setup = Build(
      "Set Variable NATIVE_ENGINE TRUE\n"
      "If MAINTENANCE equals TRUE\n"
      "  If GREETING equals after\n    Terminate with Exit Code 40\n  End\n"
      "  Terminate with Exit Code 41\n"
      "End\n"
      "Set Variable GREETING$KUVO$KUVO$TRUE before\n"
      "Install Files targetFolder=\"C:\\Install Test\\\" from files/*\n"
      "Apply Changes result=RESULT install=FALSE uninstall=FALSE\n"
      "Set Variable GREETING after\n",
      "out", kProduct);
  ASSERT_EQ(Run(setup), 0) << err();
  EXPECT_EQ(Run(setup), 40) << "the value the run ended with";
  // The cache is out of the user's way, and compressed as KUVO_COMPRESS_INSTALLER_CACHE asks.
  const std::string cache = RegisteredCache();
  uint32_t attributes = 0;
  ASSERT_EQ(Machine().Files().GetAttributes(cache, attributes), kErrorSuccess);
  EXPECT_EQ(attributes & (kAttrHidden | kAttrCompressed), kAttrHidden | kAttrCompressed);
}

TEST_F(LifecycleTest, ARunThatMakesItsChangesAsItGoesIsInstalledByItsLastApplyChanges) {
  const std::string setup = Build(
      "Set Variable NATIVE_ENGINE TRUE\n"
      "If MAINTENANCE equals TRUE\n" +
          std::string(test::kRemoveWhenAsked) +
          "End\n"
          "Install Files targetFolder=\"C:\\Install Test\\\" from files/**\n"
          "Write Registry removal=0 root=4 key=Software\\Acme\\Test value=Dir "
          "data=\"C:\\Install Test\\\" string=TRUE\n"
          "Apply Changes result=RESULT install=FALSE uninstall=FALSE\n"
          "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n",
      "out", kProduct);
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(Run(setup), 0) << err();
  EXPECT_FALSE(RegisteredCache().empty());
  EXPECT_NE(Tool("products").find("Install Test"), std::string::npos);
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(LifecycleTest, ARunCutOffAtAnyStepOfItsEndIsFinishedByTheNext) {
  const std::string setup = Build(
      "Set Variable NATIVE_ENGINE TRUE\n"
      "If MAINTENANCE equals TRUE\n"
      "  If REMOVE equals TRUE\n"
      "    Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
      "    If RESULT not equals COMPLETE\n      Terminate with Exit Code 1603\n    End\n"
      "    Terminate with Exit Code 0\n"
      "  End\n"
      "End\n"
      "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
      "Install Files targetFolder=\"C:\\Install Test\\\" from files/**\n"
      "Write Registry removal=0 root=4 key=Software\\Acme\\Test value=Dir "
      "data=\"C:\\Install Test\" string=TRUE\n"
      "Set Environment variable=Path text=\";C:\\Install Test\" mode=0 position=1 "
      "undoable=TRUE systemWide=TRUE\n"
      "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
      "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n",
      "out", kProduct);
  const std::set<std::string> clean = Snapshot();
  // The uninstall command of the list of programs, run silently; none when it is not listed.
  const auto uninstall = [&]() -> std::optional<int> {
    const std::string listed = Tool("products");
    const size_t quote = listed.find("uninstall: \"");
    if (quote == std::string::npos) return std::nullopt;
    const std::string program =
        listed.substr(quote + 12, listed.find('"', quote + 12) - quote - 12);
    const std::string host = Tool("path '" + program + "'");
    return Run(host.substr(0, host.find('\n')), "/s REMOVE=TRUE MODIFY=FALSE");
  };
  constexpr int kKilled = 128 + SIGKILL;  // as the shell reports a child killed
  const struct {
    const char* cut;
    bool uninstalling;  // cut off while uninstalling, else while installing
  } cases[] = {
      {"placed#2", false},   {"change#2", false}, {"cached", false},      {"folded", false},
      {"registered", false}, {"undone#2", true},  {"unregistered", true}, {"used-up", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    if (c.uninstalling) {
      ASSERT_EQ(Run(setup), 0) << err();
    }
    setenv("TOVRIN_CUT", c.cut, 1);
    const std::optional<int> cutOff = c.uninstalling ? uninstall() : Run(setup);
    unsetenv("TOVRIN_CUT");
    EXPECT_EQ(cutOff, kKilled) << "the run was not cut off at " << c.cut;
    // What a user does next: the uninstall that is still listed; then the setup once more.
    if (c.uninstalling) {
      const std::optional<int> again = uninstall();
      if (again) {
        EXPECT_EQ(*again, 0) << err();
      }
      const std::string left = Differences(clean, Snapshot());
      EXPECT_EQ(left.find("Install Test"), std::string::npos) << "nothing of the product: " << left;
    }
    ASSERT_EQ(Run(setup), 0) << err();
    EXPECT_EQ(uninstall(), 0);
    EXPECT_EQ(Differences(clean, Snapshot()), "");
  }
}

TEST_F(LifecycleTest, ARepairAddsNothingTwice) {
  const std::string setup = Build(
      "Set Variable NATIVE_ENGINE TRUE\n"
      "If MAINTENANCE equals TRUE\n" +
          std::string(test::kRemoveWhenAsked) +
          "End\n"
          "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
          "Install Files targetFolder=\"C:\\Install Test\\\" from files/*\n"
          "Set Environment variable=Path text=\";C:\\Install Test\" mode=0 position=1 "
          "undoable=TRUE systemWide=TRUE\n"
          "Edit INI File folder=\"C:\\Install Test\" file=app.ini action=3 section=Plugins "
          "key=List value=test\n"
          "Write Registry removal=0 root=4 key=Software\\Acme\\Test value=Items data=test "
          "integer=APPEND\n"
          "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
          "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n",
      "out", kProduct);
  const std::set<std::string> before = Snapshot();
  const auto state = [&] {
    platform_.reset();
    RegValue path;
    RegValue items;
    Machine().Reg().ReadValue(RegRoot::LocalMachine,
                              "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                              "Path", path);
    Machine().Reg().ReadValue(RegRoot::LocalMachine, "Software\\Acme\\Test", "Items", items,
                              RegView::View32);
    std::string ini;
    Machine().Files().ReadFile("C:\\Install Test\\app.ini", ini);
    // How often the folder stands in the search path, the items of the list, the INI file.
    size_t inPath = 0;
    const std::string p = path.AsString();
    for (size_t at = p.find(";C:\\Install Test"); at != std::string::npos;
         at = p.find(";C:\\Install Test", at + 1)) {
      ++inPath;
    }
    return std::to_string(inPath) + " | " + ToCommaText(items.AsMultiString()) + " | " + ini;
  };
  ASSERT_EQ(Run(setup), 0) << err();
  const std::string installed = state();
  EXPECT_EQ(installed, "1 | test | [Plugins]\r\nList=test\r\n");
  ASSERT_EQ(Run(setup), 0) << err();  // the repair
  EXPECT_EQ(state(), installed);
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

}  // namespace
}  // namespace tovrin
