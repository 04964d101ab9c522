// Setups that meet trouble as users meet it: a change that cannot be made, a folder the code
// page cannot name, a target that is no full path, the product's own service, another setup of
// the product running at the same time. None of them ends as a success it is not, or leaves the
// machine in a state nobody asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "formats/Text.h"
#include "native/InstallLogs.h"
#include "native/NativeEngine.h"
#include "tests/e2e/SetupTest.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::Differences;
using test::ReadHostFile;
using test::WriteHostFile;

class FailureTest : public test::SetupTest {
 protected:
  // The product's files and value, installed without looking at the result: whether the run
  // reports a failure is the engine's to get right. A maintenance run removes it, and says
  // whether the removal was complete.
  std::string BuildProduct(const std::string& more = "", const std::string& before = "") {
    WriteHostFile(dir_.Sub("src/files/a.txt"), "a");
    WriteHostFile(dir_.Sub("src/files/b.txt"), "b");
    return Build(
        "If MAINTENANCE equals TRUE\n"
        "  Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
        "  If RESULT not equals COMPLETE\n    Terminate with Exit Code 1603\n  End\n"
        "  Terminate with Exit Code 0\n"
        "End\n"
        "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n" +
        before + test::kFilesAndValue + more +
        "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n");
  }
  bool Listed() { return Tool("products").find("Install Test") != std::string::npos; }
};

TEST_F(FailureTest, ASilentRunThatCannotMakeAChangeIsRolledBackAndReportsIt) {
  const struct {
    const char* what;
    const char* arguments;
    std::function<void()> prepare;  // what stands in the way
    const char* told;               // on standard error
  } cases[] = {
      {"a payload file is missing", "",
       [this] {
         for (const auto& e : fs::recursive_directory_iterator(dir_.Sub("out/data"))) {
           if (e.path().filename() == "b.txt") fs::remove(e.path());
         }
       },
       "Install Files failed: C:\\Install Test\\b.txt: The system cannot find the file "
       "specified."},
      {"the target drive does not exist", "'TARGETDIR=Q:\\App\\'", nullptr, "failed: Q:\\App"},
      {"a file stands where the folder must go", "",
       [this] {
         ASSERT_EQ(Machine().Files().WriteFile("C:\\Install Test", "mine"), kErrorSuccess);
       },
       "failed: C:\\Install Test"},
      {"a service of that name is someone else's", "",
       [this] {
         ServiceConfig other;
         other.name = "TestSvc";
         other.imagePath = "\"C:\\Other\\other.exe\"";
         ASSERT_EQ(Machine().Services().Create(other), kErrorSuccess);
       },
       "Install Service failed: TestSvc"},
  };
  WriteHostFile(dir_.Sub("src/files/svc/svc.exe"), "service program");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.reset();
    fs::remove_all(dir_.Sub("machine"));
    fs::remove_all(dir_.Sub("out"));
    const std::string setup = BuildProduct(
        "Install Service targetFolder=$TARGETDIR$ service=TestSvc displayName=\"Test Service\" "
        "processType=0 start=1 errorControl=1 from files/svc/svc.exe\n");
    if (c.prepare) c.prepare();
    const std::set<std::string> before = Snapshot();
    EXPECT_EQ(Run(setup, std::string("/s ") + c.arguments), 1603 & 0xFF) << err();
    EXPECT_NE(err().find(c.told), std::string::npos) << err();
    EXPECT_NE(err().find("exit code: 1603"), std::string::npos) << err();
    EXPECT_FALSE(Listed());
    EXPECT_EQ(Differences(before, Snapshot()), "");
  }
}

// Without /s and without answers nobody is there to answer "try again?": the run ends with an
// error naming the box, at once, instead of retrying the change or taking a default answer.
TEST_F(FailureTest, AnUnattendedRunEndsAtABoxThatAsksInsteadOfRetrying) {
  const std::string setup = BuildProduct();
  for (const auto& e : fs::recursive_directory_iterator(dir_.Sub("out/data"))) {
    if (e.path().filename() == "b.txt") fs::remove(e.path());
  }
  const std::set<std::string> before = Snapshot();
  EXPECT_EQ(Run(setup, ""), 1603 & 0xFF) << err();
  EXPECT_NE(err().find("The message box \"The system cannot find the file specified. C:\\Install "
                       "Test\\b.txt Would you like to try again?\" asks"),
            std::string::npos)
      << err();
  EXPECT_NE(err().find("asks for an answer, but this run has no display"), std::string::npos)
      << err();
  // The box was put once; nothing answered it and nothing retried.
  const std::string told = err();
  const size_t first = told.find("[Error] error:");
  ASSERT_NE(first, std::string::npos) << told;
  EXPECT_EQ(told.find("[Error] error:", first + 1), std::string::npos) << told;
  EXPECT_FALSE(Listed());
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(FailureTest, IgnoringFailuresIsTheScriptsChoiceAndEachIsTold) {
  const std::string setup = BuildProduct();
  for (const auto& e : fs::recursive_directory_iterator(dir_.Sub("out/data"))) {
    if (e.path().filename() == "b.txt") fs::remove(e.path());
  }
  EXPECT_EQ(Run(setup, "/s NATIVE_ERROR=IGNORE"), 0) << err();
  EXPECT_NE(err().find("Install Files failed: C:\\Install Test\\b.txt: The system cannot find the "
                       "file specified. (ignored)"),
            std::string::npos)
      << err();
  EXPECT_TRUE(Machine().Files().FileExists("C:\\Install Test\\a.txt"));
  EXPECT_TRUE(Listed());
}

TEST_F(FailureTest, AFolderTheCodePageCannotNameIsUninstalledWhole) {
  const std::string setup = BuildProduct();
  const std::set<std::string> before = Snapshot();
  // Windows-1252 has the letters with their accents, but no Japanese.
  const std::string folder = "C:\\Ünïcødé 日本\\";
  ASSERT_EQ(Run(setup, "/s 'TARGETDIR=" + folder + "'"), 0) << err();
  platform_.reset();
  ASSERT_TRUE(Machine().Files().FileExists(folder + "a.txt"));
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_FALSE(Listed());
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(FailureTest, AnUninstallThatCannotUndoAChangeKeepsTheProductAndWhatIsLeft) {
  // Folders made on the way to another: one element for the three.
  const std::string setup = BuildProduct("", "Create Folder \"C:\\Install Test\\logs\\deep\\\"\n");
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(Run(setup), 0) << err();
  const std::string cached = [&] {
    const std::string listed = Tool("products");
    const size_t quote = listed.find("uninstall: \"") + 12;
    const std::string path =
        Tool("path '" + listed.substr(quote, listed.find('"', quote) - quote) + "'");
    return path.substr(0, path.find('\n'));
  }();
  // A folder of the user's now stands where the product's file was: it cannot be deleted.
  FileSystem& files = Machine().Files();
  ASSERT_EQ(files.DeleteFile("C:\\Install Test\\a.txt"), kErrorSuccess);
  ASSERT_EQ(files.CreateDirectories("C:\\Install Test\\a.txt"), kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Install Test\\a.txt\\mine.txt", "mine"), kErrorSuccess);
  for (const char* mode : {"", "NATIVE_ERROR=IGNORE"}) {
    SCOPED_TRACE(*mode ? mode : "asked, silently");
    EXPECT_EQ(Run(cached, std::string("/s REMOVE=TRUE MODIFY=FALSE ") + mode), 1603 & 0xFF)
        << err();
    EXPECT_NE(err().find("C:\\Install Test\\a.txt"), std::string::npos) << err();
    EXPECT_TRUE(Listed()) << "still installed: its uninstall is still there to finish the job";
    // The logs keep what was not undone, and nothing that was.
    platform_.reset();
    native::InstallLogs logs(Machine().Files(), Machine().Codec());
    std::set<std::string> left;
    for (const native::UndoElement& e : logs.Read(LogBase()))
      left.insert(e.action + " " + e.data[0]);
    EXPECT_TRUE(left.count("Delete File C:\\Install Test\\a.txt"));
    // The folders it made stay for the next try, which empties them.
    EXPECT_TRUE(left.count("Delete Folder C:\\Install Test\\logs\\deep"));
    EXPECT_FALSE(left.count("Delete File C:\\Install Test\\b.txt"));
    EXPECT_FALSE(Machine().Files().FileExists("C:\\Install Test\\b.txt"));
  }
  // Once the user's folder is gone, the uninstall finishes.
  ASSERT_EQ(Machine().Files().RemoveTree("C:\\Install Test\\a.txt"), kErrorSuccess);
  EXPECT_EQ(Run(cached, "/s REMOVE=TRUE MODIFY=FALSE"), 0) << err();
  EXPECT_FALSE(Listed());
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(FailureTest, AFolderThatIsNoFullPathIsAnErrorAtItsStatementAndUndoesTheRun) {
  WriteHostFile(dir_.Sub("src/files/a.txt"), "a");
  const std::string setup = Build(
      "Set Variable LOGS \"C:\\Install Test\\logs\\\"\n"
      "Set Variable COPY \"C:\\Install Test\\copy\\\"\n"
      "Install Files targetFolder=$TARGETDIR$ from files/*\n"
      "Create Folder $LOGS$\n"
      "Copy/Move Local Files sourceFolder=$TARGETDIR$ mask=*.txt destinationFolder=$COPY$ "
      "copy=TRUE\n"
      "Set Variable INI \"C:\\Install Test\\\"\n"
      "Edit INI File folder=$INI$ file=app.ini action=1 section=S key=K value=V\n"
      "Set Variable LINKS \"C:\\Install Test\\\"\n"
      "Create Shortcut target=\"C:\\Install Test\\a.txt\" name=A folder=$LINKS$\n");
  const std::set<std::string> before = Snapshot();
  const struct {
    const char* arguments;
    const char* told;
    int line;
  } cases[] = {
      {"'TARGETDIR='", "The target folder \"\" cannot be used: it is empty.", 9},
      {"'TARGETDIR=App\\'", "The target folder \"App\\\" cannot be used: it is not a full path.",
       9},
      {"'TARGETDIR=\\App\\'", "The target folder \"\\App\\\" cannot be used", 9},
      {"'TARGETDIR=/tmp/app/'", "a folder of the host (Z:\\tmp\\app\\), not of the machine", 9},
      // After changes that were made: they are undone, as nobody finishes the run.
      {"LOGS=logs", "The folder \"logs\" cannot be used: it is not a full path.", 10},
      {"COPY=copy", "The target folder \"copy\" cannot be used", 11},
      // Files a setup writes besides its own: an INI file and a shortcut.
      {"'INI=/tmp/'",
       "The folder of the INI file \"/tmp/\" cannot be used: it is a folder of "
       "the host (Z:\\tmp\\), not of the machine",
       13},
      {"'LINKS=/tmp'", "The shortcut folder \"/tmp\" cannot be used", 15},
      {"'LINKS=Start Menu'",
       "The shortcut folder \"Start Menu\" cannot be used: it is not a "
       "full path",
       15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(setup, std::string("/s ") + c.arguments), 11);
    EXPECT_NE(err().find(c.told), std::string::npos) << err();
    EXPECT_NE(err().find("line " + std::to_string(c.line) + ")"), std::string::npos) << err();
    EXPECT_EQ(Differences(before, Snapshot()), "");
  }
}

TEST_F(FailureTest, TheProductsServiceIsConfiguredAgainByARepairAndStoppedByTheUninstall) {
  WriteHostFile(dir_.Sub("src/files/svc.exe"), "service program");
  const std::string setup =
      Build("If MAINTENANCE equals TRUE\n" + std::string(test::kRemoveWhenAsked) +
            "End\n"
            "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
            "Install Service targetFolder=$TARGETDIR$ service=TestSvc displayName=\"$NAME$\" "
            "processType=0 start=1 errorControl=1 from files/svc.exe\n"
            "Control Service service=TestSvc action=0\n"
            "Set Variable FAIL FALSE\n"  // TRUE on the command line: a repair that fails
            "If FAIL equals TRUE\n"
            "  Write Registry removal=0 root=4 key=Software\\Acme value=N data=12ab "
            "integer=TRUE\n"
            "End\n"
            "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
            "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n");
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(Run(setup, "/s NAME=First"), 0) << err();
  const auto config = [&] {
    platform_.reset();
    ServiceConfig c;
    uint32_t state = 0;
    EXPECT_EQ(Machine().Services().QueryConfig("TestSvc", c), kErrorSuccess);
    EXPECT_EQ(Machine().Services().QueryState("TestSvc", state), kErrorSuccess);
    return c.displayName + (state == kServiceRunning ? " running" : " stopped");
  };
  EXPECT_EQ(config(), "First running");
  // The repair meets the service it made, running, and configures it anew.
  ASSERT_EQ(Run(setup, "/s NAME=Second"), 0) << err();
  EXPECT_EQ(config(), "Second running");
  // A repair that fails after it configured the service puts the configuration back.
  EXPECT_EQ(Run(setup, "/s NAME=Third FAIL=TRUE"), 1603 & 0xFF) << err();
  EXPECT_EQ(config(), "Second running");
  // The uninstall stops it before it deletes it and its program.
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_FALSE(Machine().Services().Exists("TestSvc"));
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(FailureTest, ASetupLeavesAnotherSetupOfTheProductThatRunsAlone) {
  for (int i = 0; i < 2000; ++i) {
    WriteHostFile(dir_.Sub("src/files/d" + std::to_string(i % 20) + "/f" + std::to_string(i)),
                  std::string(512, 'x'));
  }
  const std::string setup =
      Build("If MAINTENANCE equals TRUE\n" + std::string(test::kRemoveWhenAsked) +
            "End\n"
            "Install Files targetFolder=$TARGETDIR$ from files/**\n"
            "Apply Changes result=RESULT install=FALSE uninstall=FALSE\n"
            "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n");
  const std::set<std::string> before = Snapshot();
  // A setup in the middle of its changes: its journal is there, and it holds the product's
  // lock (here the test holds it for it).
  ASSERT_GE(RunAndKill(setup, dir_.Sub("machine/drive_c/Install Test")), 300u);
  const std::string journal = LogBase() + ".native.journal.log";
  ASSERT_TRUE(Machine().Files().FileExists(journal));
  std::unique_ptr<MachineLock> running;
  ASSERT_EQ(Machine().CurrentProcess().TryMachineLock(native::ProductLockName(test::kProductCode),
                                                      running),
            kErrorSuccess);
  const std::set<std::string> meanwhile = Snapshot();
  EXPECT_EQ(Run(setup), 1603 & 0xFF) << err();
  EXPECT_NE(err().find("Another setup of this product is running."), std::string::npos) << err();
  EXPECT_EQ(Differences(meanwhile, Snapshot()), "") << "what the other setup did is its own";
  // Once it is gone (it was cut off: nobody holds its lock), what it left is rolled back first.
  running.reset();
  EXPECT_EQ(Run(setup), 0) << err();
  EXPECT_FALSE(Machine().Files().FileExists(journal));
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

}  // namespace
}  // namespace tovrin
