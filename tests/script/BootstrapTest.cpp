// Maintenance detection: what a run learns of the installations of its product before its
// first statement.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "script/Bootstrap.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

// Every installation here shares the product code, and the two build codes tell this run's build
// from an older one. Installed records a cache folder as the default value of kIdent followed by
// the product code.
constexpr const char* kProduct = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
constexpr const char* kThisBuild = "{11111111-1111-1111-1111-111111111111}";
constexpr const char* kOldBuild = "{22222222-2222-2222-2222-222222222222}";
constexpr const char* kIdent = "SOFTWARE\\Dravik\\Tovrin\\Ident.Cache\\";

class BootstrapTest : public ::testing::Test {
 public:
  // Every case runs the same script for product Hello from C:\Setup. The folder must exist because
  // one case drops instance.dat beside the executable.
  BootstrapTest() {
    script_.productCode = kProduct;
    script_.revisionCode = kThisBuild;
    script_.productName = "Hello";
    facts_.exePath = "C:\\Setup\\hello-setup.exe";
    files().CreateDirectories("C:\\Setup");
  }
  FileSystem& files() { return machine_->files(); }

  // An installation of a build: its cache folder with logs and saved selections, and the
  // registration that names it.
  void Installed(const char* build, RegRoot root, const std::string& targetDir) {
    // Everybody's installations keep their cache in the machine's data, a user's in the user's.
    const std::string cache =
        std::string(root == RegRoot::LocalMachine ? "C:\\ProgramData\\"
                                                  : "C:\\Users\\user\\AppData\\Local\\") +
        build + "\\";
    files().CreateDirectories(cache);
    // Empty logs named after the product. When the cache belongs to the older build, the test
    // expects NATIVE_OLDLOG to be this path without a suffix.
    for (const char* suffix : {".native.elements.log", ".native.data.log", ".native.weight.log",
                               ".native.bitness.log"}) {
      files().WriteFile(cache + kProduct + suffix, "");
    }
    TVariableManager saved;
    saved.DefineVariable("TARGETDIR", targetDir, "test");
    std::vector<std::string> persistent;
    Bitness mode = Bitness::Win32;
    ComponentModel model;
    model.DefineComponent("Program", "", true);
    ASSERT_EQ(
        SaveFeatureSelections(files(), machine_->platform().Codec(), cache + "hello-setup.dat",
                              model, {saved, persistent, mode}, cache),
        kErrorSuccess);
    ASSERT_EQ(machine_->reg().WriteValue(root, std::string(kIdent) + kProduct, "",
                                         RegValue::String(cache)),
              kErrorSuccess);
  }

  // Runs Bootstrap with an empty persistent list and Win32 mode. The ENGINECACHE check shows that
  // administrator decides whether the run's cache is the machine's or the user's.
  void Run(bool administrator = true) {
    std::vector<std::string> persistent;
    Bitness mode = Bitness::Win32;
    Bootstrap(machine_->platform(), script_, facts_, vars_, components_, product_, administrator,
              {vars_, persistent, mode});
  }

  // Held by pointer so that each case of the table can start on a new, empty machine.
  std::unique_ptr<test::TestMachine> machine_ = std::make_unique<test::TestMachine>();
  CompiledScript script_;
  RunFacts facts_;
  TVariableManager vars_;
  ComponentModel components_;
  ProductState product_;
};

// The last two registration cases install the same CurrentUser entry, once run as administrator
// and once not, and both are expected to find this build in maintenance.
TEST_F(BootstrapTest, TellsTheRunWhichInstallationItMeets) {
  const std::string oldLog = std::string("C:\\ProgramData\\") + kOldBuild + "\\" + kProduct;
  const struct {
    const char* name;
    std::function<void(BootstrapTest&)> machine;
    bool administrator;
    const char* maintenance;
    const char* targetDir;
    const char* oldLogs;
    const char* newInstance;
  } cases[] = {
      {"nothing installed", [](BootstrapTest&) {}, true, "FALSE",
       "C:\\Program Files (x86)\\Hello\\", "", "FALSE"},
      {"this build installed",
       [](BootstrapTest& t) { t.Installed(kThisBuild, RegRoot::LocalMachine, "D:\\Mine\\"); }, true,
       "TRUE", "D:\\Mine\\", "", "TRUE"},
      {"another build installed",
       [](BootstrapTest& t) { t.Installed(kOldBuild, RegRoot::LocalMachine, "D:\\Old\\"); }, true,
       "FALSE", "C:\\Program Files (x86)\\Hello\\", oldLog.c_str(), "FALSE"},
      {"installed by an administrator for themselves",
       [](BootstrapTest& t) { t.Installed(kThisBuild, RegRoot::CurrentUser, "D:\\Mine\\"); }, true,
       "TRUE", "D:\\Mine\\", "", "TRUE"},
      {"installed by a user",
       [](BootstrapTest& t) { t.Installed(kThisBuild, RegRoot::CurrentUser, "D:\\Mine\\"); }, false,
       "TRUE", "D:\\Mine\\", "", "TRUE"},
      {"an instance beside the executable",
       [](BootstrapTest& t) {
         t.Installed(kThisBuild, RegRoot::LocalMachine, "D:\\Mine\\");
         t.files().WriteFile("C:\\Setup\\instance.dat",
                             std::string(kProduct) + "\r\n" + kThisBuild + "\r\nHello\r\n");
       },
       true, "TRUE", "D:\\Mine\\", "", "FALSE"},
  };
  // Each case replaces the machine, recreates the setup folder and clears the variables, so
  // nothing one case installs is seen by the next. The fixture's script and facts are kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine_ = std::make_unique<test::TestMachine>();
    files().CreateDirectories("C:\\Setup");
    vars_.Clear();
    c.machine(*this);
    Run(c.administrator);
    EXPECT_EQ(vars_.GetVariable("MAINTENANCE"), c.maintenance);
    EXPECT_EQ(vars_.GetVariable("TARGETDIR"), c.targetDir);
    EXPECT_EQ(vars_.GetVariable("NATIVE_OLDLOG"), c.oldLogs);
    // RECOMMENDEDUPGRADE follows NATIVE_OLDLOG: it is TRUE exactly in the case where the older
    // build's logs were found.
    EXPECT_EQ(vars_.GetVariable("RECOMMENDEDUPGRADE"), *c.oldLogs ? "TRUE" : "FALSE");
    // NEWINSTANCE is TRUE when this build is installed, except where an instance.dat beside the
    // executable names it.
    EXPECT_EQ(vars_.GetVariable("NEWINSTANCE"), c.newInstance);
    EXPECT_EQ(vars_.GetVariable("NEEDSUPGRADE"), "FALSE");
    // Everybody's cache is where the machine says, never where a user's registration points.
    EXPECT_EQ(
        vars_.GetVariable("ENGINECACHE"),
        std::string(c.administrator ? "C:\\ProgramData\\" : "C:\\Users\\user\\AppData\\Local\\") +
            kThisBuild + "\\");
  }
}

}  // namespace
}  // namespace tovrin
