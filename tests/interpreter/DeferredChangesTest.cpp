// The front ends of the commands that change the system: what they hand the native engine, and
// what they record for a Windows Installer run.
#include <gtest/gtest.h>

#include <algorithm>

#include "interpreter/ScriptRun.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;

// Runs a built script against a machine shared by the suite, then copies out what the run left:
// the installer state, the engine's two pin lists and the per-statement deferred states. Tests can
// check these after the local ScriptRun is destroyed at the end of Run.
class DeferredChangesTest : public ::testing::Test {
 protected:
  // gtest calls this once before the suite's first test, so both tests share one machine. The
  // other members are rebuilt for each test because gtest creates a new fixture object per test.
  static void SetUpTestSuite() { machine_ = new test::TestMachine(); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }

  // Runs the script; every statement gets the header "H" + its number.
  void Run(const ScriptBuilder& builder) {
    script_ = builder.Build();
    // Each statement adds two entries, "H<i>" and then "<i>", so statement 3 gets "H3" and "3".
    // Expected property names such as PH3_1 and AH9 are built from these, and so is the "H4" the
    // native engine receives for the fifth statement.
    for (size_t i = 0; i < script_.StatementCount(); ++i) {
      script_.commandHeaders.push_back("H" + std::to_string(i));
      script_.commandHeaders.push_back(std::to_string(i));
    }
    ScriptServices services(machine_->platform(), ui_);
    // Handlers a test registers in operations_ are the ones the native engine calls when the
    // queued changes are applied.
    services.operations = &operations_;
    ScriptRun run(script_, vars_, services, commands_);
    exitCode_ = run.Run();
    // ScriptRun is a local, so everything a test checks is copied into members before it goes out
    // of scope.
    installer_ = run.installer;
    lists_.startPin = run.native().lists().startPin;
    lists_.pins = run.native().lists().pins;
    states_ = run.deferredStates;
  }
  // A name never recorded gives "(none)", so expecting "(none)" asserts the property was not set
  // at all, as for PH1_2 and PH5_1.
  std::string Property(const std::string& name) const {
    std::string value = "(none)";
    for (const auto& [n, v] : installer_.pendingProperties) {
      if (n == name) value = v;  // the later wins, as in the package
    }
    return value;
  }

  static test::TestMachine* machine_;
  native::ChangeOperations operations_;
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  CommandTable commands_ = BuiltCommands();
  uint32_t exitCode_ = 0;
  InstallerState installer_;
  native::FrontEndLists lists_;
  std::vector<std::string> states_;
};

test::TestMachine* DeferredChangesTest::machine_ = nullptr;

// Without NATIVE_ENGINE the commands record properties for the package. "A" plus a header holds
// TRUE or FALSE per statement, and "P" plus a header plus "_n" holds values known only at run
// time, with variables expanded: "Software\\$V$" under V = x becomes "Software\\x".
TEST_F(DeferredChangesTest, InstallerModeSwitchesRowsOnAndPassesRunTimeValues) {
  ScriptBuilder b;
  b.Add("Set Variable", {"V", "x"})                                                        // 0
      .Add("Write Registry", {"0", "2", "Software\\$V$", "Name", "$V$", "TRUE", "FALSE"})  // 1
      .Add("Create Folder", {"C:\\\\$V$\\\\dir"})                                          // 2
      .Add("Install Service", {"", "C:\\App", "", "svc", "Svc $V$", "desc", "16", "FALSE", "more",
                               "a~b", "2", "1", "acct", "pw", "-x"})  // 3
      .Add("Control Service", {"svc", "arg", "1", "TRUE"})            // 4
      .Add("Create ODBC DSN", {"dsn", "drv", "TRUE", "A=[V]"})        // 5
      .Add("Advertised File Type", {"App.Doc", "", "Document $V$"})   // 6
      .Add("Create Shortcut", {"C:\\App\\app.exe", "App $V$", "C:\\Menu|TRUE", "Runs it", "-a",
                               "C:\\App", "", "", "0|5"})  // 7
      .Add("If", {"V", "0", "never", "FALSE"})             // 8
      .Add("Create Folder", {"C:\\Skipped"})               // 9
      .Add("End");
  Run(b);
  // A failing run is explained by the last message box it showed, printed with the failure.
  ASSERT_EQ(exitCode_, 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
  const std::pair<const char*, const char*> expected[] = {
      {"AH1", "TRUE"},
      {"PH1_1", "Software\\x"},
      {"PH1_2", "(none)"},  // no "$": the package has it already
      {"PH1_3", "x"},
      {"PH2_1", "C:\\x\\dir"},
      {"AH3", "TRUE"},
      {"PH3_1", "C:\\App"},
      {"PH3_2", "svc"},
      {"PH3_3", "Svc x"},
      {"PH3_4", "more"},
      {"PH3_5", "a$NULL$b"},
      {"PH3_6", "acct"},
      {"PH3_9", "desc"},
      {"PH4_1", "svc"},
      {"PH4_2", "arg"},
      {"AH5", "TRUE"},
      {"PH5_1", "(none)"},
      {"AH6", "TRUE"},
      {"PH7_1", "C:\\Menu"},
      {"PH7_2", "C:\\App\\app.exe"},
      {"PH7_3", "-a"},
      {"PH7_4", "C:\\App"},
      {"AH9", "FALSE"},  // the header sweep's, as its statement never ran
      {"AH0", "FALSE"},
  };
  for (const auto& [name, value] : expected)
    EXPECT_EQ(Property(name), value) << name;
  // Statement 1 ran, statement 9 sat inside the If whose condition failed, and the Set Variable at
  // 0 is recorded as "SKIP".
  EXPECT_EQ(states_[1], "TRUE");
  EXPECT_EQ(states_[9], "FALSE");
  EXPECT_EQ(states_[0], "SKIP");
  // The ProgId comes twice, then the description with $V$ expanded.
  EXPECT_EQ(installer_.progIdTexts, (std::vector<std::string>{"App.Doc", "App.Doc", "Document x"}));
  // The first entry is the property name PH7_1 rather than the folder itself, followed by the
  // expanded name in two forms and then the description.
  EXPECT_EQ(installer_.shortcutTexts,
            (std::vector<std::string>{"PH7_1", "App x~1|App x", "Runs it"}));
  // The folder text "C:\\Menu|TRUE" gives one startPin entry: the link path made of folder, name
  // and ".lnk". The last parameter "0|5" gives one pins entry that joins link, 5 and target with
  // "|".
  EXPECT_EQ(lists_.startPin, std::vector<std::string>{"C:\\Menu\\App x.lnk"});
  EXPECT_EQ(lists_.pins, std::vector<std::string>{"C:\\Menu\\App x.lnk|5|C:\\App\\app.exe"});
  // The parameter list carries every property as two lines.
  ASSERT_EQ(installer_.parameterList.size(), 2 * installer_.pendingProperties.size());
  // Names and values alternate in the order of pendingProperties, so entry 0 is the first name and
  // entry 1 its value.
  EXPECT_EQ(installer_.parameterList[0], installer_.pendingProperties[0].first);
  EXPECT_EQ(installer_.parameterList[1], installer_.pendingProperties[0].second);
}

// Setting NATIVE_ENGINE and DELAYUNTIL_APPLYCHANGES queues each change. Apply Changes then hands
// them, in script order, to the handlers registered for their kinds.
TEST_F(DeferredChangesTest, NativeModeHandsThePrefixAndPackedFieldsToTheEngine) {
  std::vector<std::vector<std::string>> seen;
  for (const char* kind : {"Create Shortcut", "Install Service", "Install Files", "Control Service",
                           "Create File Type", "Write Registry"}) {
    // Each handler records the thread's kind followed by its parameters, so seen shows exactly the
    // fields the engine got, in call order.
    operations_.Register(kind, [&seen](native::TNativeThread& t) {
      std::vector<std::string> fields = {t.kind()};
      fields.insert(fields.end(), t.parameters().begin(), t.parameters().end());
      seen.push_back(fields);
      return true;
    });
  }
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Set Variable", {"DELAYUNTIL_APPLYCHANGES", "TRUE"})
      .Add("Set Variable", {"ALLUSERS", "FALSE"})
      .Add("Create Shortcut", {"C:\\App\\app.exe|TRUE", "App", "C:\\Menu", "Runs it", "-a",
                               "C:\\App|TRUE", "C:\\App\\app.ico|FALSE", "1|Acme.App", "2"})
      .Add("Install Service", {"", "C:\\App", "", "svc", "Svc", "desc", "16", "FALSE", "more",
                               "a~b", "2", "1", "acct", "pw", "-x"})
      .Add("Install Files", {"", "", "C:\\App", "FALSE", "FALSE", "FALSE", "TRUE", "", "FALSE",
                             "FALSE", "FALSE", "FALSE"})
      .Add("Control Service", {"svc", "arg", "1", "TRUE"})
      .Add("Create File Type", {"App.Doc", "C:\\App\\app.exe", "Document", "C:\\App\\doc.ico", "1",
                                ".doc", "open,\"\"\"%1\"\"\""})
      .Add("Write Registry", {"0", "4", "Software\\Acme", "Name", "x", "TRUE", "FALSE"})
      .Add("Set Variable", {"ALLUSERS", "TRUE"})  // too late for the queued change
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run(b);
  ASSERT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  // One entry per change statement: six kinds are registered and six statements are queued.
  ASSERT_EQ(seen.size(), 6u);
  // The engine gets the fields in its own order: the name "App" comes first and the target fourth.
  // The "|TRUE" and "|FALSE" suffixes and the text after "1|" are dropped.
  EXPECT_EQ(seen[0], (std::vector<std::string>{"Create Shortcut", "App", "Runs it", "C:\\Menu",
                                               "C:\\App\\app.exe", "-a", "C:\\App",
                                               "C:\\App\\app.ico", "1", "2"}));
  // Install Service and Install Files are prefixed with their statement's header, "H4" and "H5",
  // and the "~" in the list parameter becomes "$NULL$".
  EXPECT_EQ(seen[1], (std::vector<std::string>{"Install Service", "H4", "svc", "Svc", "desc",
                                               "more", "a$NULL$b", "C:\\App", "16", "FALSE", "2",
                                               "1", "acct", "pw", "-x"}));
  EXPECT_EQ(seen[2],
            (std::vector<std::string>{"Install Files", "H5", "C:\\App", "FALSE", "FALSE", "FALSE",
                                      "TRUE", "FALSE", "FALSE", "FALSE", "FALSE"}));
  EXPECT_EQ(seen[3], (std::vector<std::string>{"Control Service", "svc", "arg", "1", "TRUE"}));
  // The file type is checked only by its ProgId and by its count of eight fields.
  EXPECT_EQ(seen[4][1], "App.Doc");
  EXPECT_EQ(seen[4].size(), 8u);
  EXPECT_EQ(seen[5][2], "1") << "root 4 as ALLUSERS was when the change was queued";
  EXPECT_TRUE(installer_.shortcutTexts.empty()) << "the package's lists stay empty";
}

}  // namespace
}  // namespace tovrin
