// What the engine sets up before the first statement, and keeps current before each one.
#include <gtest/gtest.h>

#include "interpreter/ScriptRun.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;

class StartOfRunTest : public ::testing::Test {
 public:
  explicit StartOfRunTest(std::shared_ptr<Clock> clock = nullptr)
      : machine_(test::MachineOptions{false, ProcessorArchitecture::X64, std::move(clock), nullptr}) {
    facts_.exePath = "C:\\Media\\setup.exe";
    facts_.tempFolder = "C:\\Users\\user\\AppData\\Local\\Temp\\";
    facts_.supportFolder = "C:\\Users\\user\\AppData\\Local\\Temp\\kaz1\\";
    facts_.dataFolder = "C:\\Media\\data\\";
    facts_.installerPackage = "C:\\Users\\user\\AppData\\Local\\Temp\\kaz1\\setup.msi";
    facts_.commandLineText = "/s";
  }

  // Runs the script; at each statement calls the observer.
  uint32_t Run(const ScriptBuilder& builder, const std::function<void(size_t)>& observe = {}) {
    // Each call rebuilds the script from the builder and copies facts_ into new services, so a
    // change to facts_ between calls applies to the next run. vars_ itself is kept across calls,
    // but the run starts from its own predefined set. LEFTOVER in the order test shows this.
    script_ = builder.Build();
    ScriptServices services(machine_.platform(), ui_);
    services.facts = facts_;
    ScriptRun run(script_, vars_, services, commands_);
    // The observer gets the index of each statement before that statement runs. Index 0 therefore
    // shows the variables as the engine set them up, before any statement acted.
    run.onStatement = observe;
    // Returns the run's exit code: 0 for the scripts here that pass, and kExitValidationFailed
    // when validation rejects the script.
    return run.Run();
  }

  test::TestMachine machine_;
  RunFacts facts_;
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  // Built once per fixture and shared by every Run call in a test.
  CommandTable commands_ = BuiltCommands();
};

// LANGUAGE is the script's own language, English here, only when the support folder holds a
// translations file for it. The .mtx, Map and Original files alone, or a translation to another
// language, leave it empty.
TEST_F(StartOfRunTest, TheLanguageIsTheScriptsOwnOnlyWhenTheSupportFilesTranslateIt) {
  FileSystem& files = machine_.files();
  const std::string support = facts_.supportFolder;
  ScriptBuilder b;
  b.Add("Comment");
  // Clears the variables before each run, so the LANGUAGE read reflects only what that run set.
  const auto language = [&] {
    vars_.Clear();
    Run(b);
    return vars_.GetVariable("LANGUAGE");
  };
  ASSERT_EQ(files.CreateDirectories(support), kErrorSuccess);
  EXPECT_EQ(language(), "") << "no translations";
  ASSERT_EQ(files.WriteFile(support + "Acme.mtx", ""), kErrorSuccess);
  ASSERT_EQ(files.WriteFile(support + "translations.Map", ""), kErrorSuccess);
  ASSERT_EQ(files.WriteFile(support + "translations.Original", ""), kErrorSuccess);
  EXPECT_EQ(language(), "") << "the tables, but no language";
  ASSERT_EQ(files.WriteFile(support + "translations.German", ""), kErrorSuccess);
  EXPECT_EQ(language(), "") << "only another language than the script's";
  ASSERT_EQ(files.WriteFile(support + "translations.English", ""), kErrorSuccess);
  EXPECT_EQ(language(), "English");
}

TEST_F(StartOfRunTest, ThePredefinedVariablesInTheirOrder) {
  ScriptBuilder b;
  b.Add("Mathematics", {"1", "2", "0", "SUM"}).Add("Comment");
  // Set before the run to show that a variable the run did not define does not survive into it.
  vars_.SetValue("LEFTOVER", "from before the run");
  std::vector<std::string> names;
  std::vector<std::string> all;
  ASSERT_EQ(Run(b,
                [&](size_t i) {
                  // Only the snapshot before the first statement is kept. So SUM, which the
                  // Mathematics statement defines when it runs, is absent from the names.
                  if (i != 0) return;
                  // ListAll fills one flat vector alternating name and value. That is why names
                  // are taken at even positions and values at k + 1 below.
                  vars_.ListAll(all);
                  for (size_t k = 0; k < all.size(); k += 2)
                    names.push_back(all[k]);
                }),
            0u);
  // Expected names in order of definition: the worker-thread bridge first, then the variables set
  // before and by maintenance detection, then the run's own, with LANGUAGE last.
  const std::vector<std::string> expected = {
      // The worker-thread bridge.
      "KUVO_thProgress", "KUVO_thMax", "KUVO_thMin", "KUVO_thProgressText", "KUVO_thFinished",
      "KUVO_thCancelled", "KUVO_IsCancelled", "KUVO_LastDelegateTick", "KUVO_LastActiveTick",
      // Before maintenance detection.
      "TARGETDIR", "STARTMENU", "ALLUSERS",
      // Maintenance detection.
      "PRODUCTCODE", "REVISIONCODE", "ENGINECACHE", "UNINSTALLLINK", "DATADIR", "NEEDSUPGRADE",
      "MAINTENANCE", "NATIVE_OLDLOG", "RECOMMENDEDUPGRADE", "NEWINSTANCE",
      // The run's own.
      "KUVO_TIMEOUT", "KUVO_COMPRESS_INSTALLER_CACHE", "KUVO_DISABLE_ROLLBACK",
      "KUVO_DISABLE_VISTA_RESTART_MANAGER", "CHARSET_OVERRIDE", "NATIVE_ENGINE", "NATIVE_LOGGING",
      "NATIVE_ROLLBACK", "NATIVE_ERROR", "NATIVE_OVERWRITE", "NATIVE_OVERWRITE_OLDER",
      "NATIVE_PROGRESS", "DELAYUNTIL_APPLYCHANGES", "NATIVE_OVERRIDE_PERMISSIONS",
      "NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", "IISHOST", "OVERRIDECACHE", "KUVOLOGO",
      "SELECTED", "WINDOWHANDLE", "EXEFILE", "EXEDIR", "PROGRESSTEXT", "PROGRESSMODE",
      "CUSTOM_TASKBAR_PROGRESS_ENABLED", "CUSTOM_TASKBAR_PROGRESS_PERCENT",
      "CUSTOM_TASKBAR_PROGRESS_MAX", "ABORT", "PROGRESS", "LASTERROR", "LICENSE", "USERNAME",
      "USERCOMPANY", "COPYWEBLOCK", "REBOOTCOMPUTER", "RUNAPP", "WIZARD", "VERSION", "SILENT",
      "LOGGED", "CMDLINE", "REBOOTNOW", "SFXPATH", "SFXFILE", "GPOPATH", "SETUPPATH", "COMPLETE",
      "NEWLINE", "MINIMUM", "PERSONALIZED", "MODIFY", "GLASS", "REPAIR", "REMOVE", "ROOTDIR",
      "TITLE", "COMPANY", "ADVERTISE", "DATE", "TIME", "TEMPDIR", "ABORTONERROR", "ABORTEDONERROR",
      "SAVEDATA", "SUPPORTDIR", "MSIFILE",
      // The language, last.
      "LANGUAGE"};
  EXPECT_EQ(names, expected) << "nothing of the validation pass or before the run stays";

  // Values the fixture's facts and the test machine determine. Each one is looked up by a linear
  // search of the flat list, and a missing name fails separately through found.
  const std::pair<const char*, const char*> values[] = {
      {"KUVO_TIMEOUT", "10"},
      {"NATIVE_ENGINE", "FALSE"},
      {"NATIVE_ERROR", "PROMPT"},
      {"IISHOST", "localhost"},
      {"ALLUSERS", "TRUE"},
      {"TARGETDIR", "C:\\Program Files (x86)\\Acme\\"},
      {"STARTMENU", "Acme"},
      {"PRODUCTCODE", "{11111111-2222-3333-4444-555555555555}"},
      {"ENGINECACHE", "C:\\ProgramData\\{66666666-7777-8888-9999-000000000000}\\"},
      {"UNINSTALLLINK", "C:\\ProgramData\\{66666666-7777-8888-9999-000000000000}\\setup.exe"},
      {"DATADIR", "C:\\Media\\data\\"},
      {"MAINTENANCE", "FALSE"},
      {"EXEFILE", "C:\\Media\\setup.exe"},
      {"EXEDIR", "C:\\Media\\"},
      {"ROOTDIR", "C:\\Media\\"},
      {"SETUPPATH", "$EXEDIR$"},
      {"SFXPATH", ""},
      {"USERNAME", "user"},
      {"GLASS", "TRUE"},
      {"NEWLINE", "\r\n"},
      {"TITLE", "Acme"},
      {"CMDLINE", "/s"},
      {"TEMPDIR", "C:\\Users\\user\\AppData\\Local\\Temp\\"},
      {"SUPPORTDIR", "C:\\Users\\user\\AppData\\Local\\Temp\\kaz1\\"},
      {"LANGUAGE", ""},  // no translations among the support files
  };
  for (const auto& [name, value] : values) {
    bool found = false;
    for (size_t k = 0; k < all.size(); k += 2) {
      if (all[k] == name) {
        EXPECT_EQ(all[k + 1], value) << name;
        found = true;
      }
    }
    EXPECT_TRUE(found) << name;
  }
  // SETUPPATH holds the text $EXEDIR$ rather than a path. Expanding it yields EXEDIR's value, the
  // folder of exePath.
  EXPECT_EQ(vars_.Expand("$SETUPPATH$"), "C:\\Media\\");
  // Read after the run ended, so SUM is present even though the snapshot before statement 0 lacked
  // it.
  EXPECT_EQ(vars_.GetValue("SUM"), "3") << "the statement defined it when it ran";
}

// With packagePath set, SFXPATH gets its folder and SFXFILE its name, and SETUPPATH expands to
// SFXPATH. The second run keeps packagePath and adds groupPolicyPath, and SETUPPATH then follows
// GPOPATH, so the group-policy path wins when both are set.
TEST_F(StartOfRunTest, TheSetupPathFollowsTheOptions) {
  ScriptBuilder b;
  b.Add("Comment");
  facts_.packagePath = "D:\\Packages\\app.msi";
  ASSERT_EQ(Run(b), 0u);
  EXPECT_EQ(vars_.GetValue("SFXPATH"), "D:\\Packages\\");
  EXPECT_EQ(vars_.GetValue("SFXFILE"), "app.msi");
  EXPECT_EQ(vars_.Expand("$SETUPPATH$"), "D:\\Packages\\");
  facts_.groupPolicyPath = "\\\\server\\gpo\\app.msi";
  ASSERT_EQ(Run(b), 0u);
  EXPECT_EQ(vars_.GetValue("GPOPATH"), "\\\\server\\gpo\\");
  EXPECT_EQ(vars_.Expand("$SETUPPATH$"), "\\\\server\\gpo\\");
}

// RegisteredOwner is written with different texts in the 32-bit and 64-bit views. USERNAME must
// take the 64-bit one, "Owner 64".
TEST_F(StartOfRunTest, TheRegisteredOwnerComesFromThe64BitView) {
  Registry& reg = machine_.reg();
  const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  ASSERT_EQ(reg.WriteValue(RegRoot::LocalMachine, key, "RegisteredOwner",
                           RegValue::String("Owner 64"), RegView::View64),
            kErrorSuccess);
  ASSERT_EQ(reg.WriteValue(RegRoot::LocalMachine, key, "RegisteredOwner",
                           RegValue::String("Owner 32"), RegView::View32),
            kErrorSuccess);
  ScriptBuilder b;
  b.Add("Comment");
  ASSERT_EQ(Run(b), 0u);
  EXPECT_EQ(vars_.GetValue("USERNAME"), "Owner 64");
}

// The value named 11111111 under Run and RunOnce is deleted at start in both the user and machine
// roots. The value named Other under Run is left alone.
TEST_F(StartOfRunTest, TheResumeEntriesOfThisProductGo) {
  Registry& reg = machine_.reg();
  const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string once = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
    ASSERT_EQ(reg.WriteValue(root, run, "11111111", RegValue::String("resume")), kErrorSuccess);
    ASSERT_EQ(reg.WriteValue(root, once, "11111111", RegValue::String("resume")), kErrorSuccess);
    ASSERT_EQ(reg.WriteValue(root, run, "Other", RegValue::String("stays")), kErrorSuccess);
  }
  ScriptBuilder b;
  b.Add("Comment");
  ASSERT_EQ(Run(b), 0u);
  RegValue value;
  for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
    // kErrorFileNotFound is what ReadValue reports once the value has been removed.
    EXPECT_EQ(reg.ReadValue(root, run, "11111111", value), kErrorFileNotFound);
    EXPECT_EQ(reg.ReadValue(root, once, "11111111", value), kErrorFileNotFound);
    EXPECT_EQ(reg.ReadValue(root, run, "Other", value), kErrorSuccess);
  }
}

// The If tests NOPE, which nothing defines, so validation fails. No statement reaches the
// observer, the exit code is kExitValidationFailed, and the fault appears as exactly one
// diagnostic with no message box.
TEST_F(StartOfRunTest, AScriptThatFailsValidationRunsNothing) {
  ScriptBuilder b;
  b.Add("Comment").Add("If", {"NOPE", "0", "1", "FALSE"}).Add("End");
  bool ran = false;
  EXPECT_EQ(Run(b, [&](size_t) { ran = true; }), kExitValidationFailed);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(ui_.boxes.empty()) << "no box";
  ASSERT_EQ(ui_.diagnostics.size(), 1u);
  EXPECT_NE(ui_.diagnostics[0].find("Variable not defined: NOPE"), std::string::npos);
  // The diagnostic carries the fault's location as well as its text. It is printed when the check
  // fails.
  EXPECT_NE(ui_.diagnostics[0].find("line 12"), std::string::npos) << ui_.diagnostics[0];
}

// Passes a manual clock to the base constructor, so DATE and TIME change only when the test calls
// Advance.
class ClockedStartOfRunTest : public StartOfRunTest {
 public:
  // clock_ is a static inline member, so it already exists when the base constructor receives it.
  // It is shared by every instance of this fixture.
  ClockedStartOfRunTest() : StartOfRunTest(clock_) {}
  // 2026-12-31 23:59:58.5 local time.
  static inline std::shared_ptr<ManualClock> clock_ =
      std::make_shared<ManualClock>(CalendarToFileTime({2026, 12, 31, 4, 23, 59, 58, 500}));
};

// DATE and TIME are refreshed from the clock before every statement. Starting 1.5 s before
// midnight and advancing 1000 ms per statement gives seconds 58 and 59, then 12:00:00 AM of the
// next day. The half second is dropped, not rounded.
TEST_F(ClockedStartOfRunTest, DateAndTimeFollowTheClockBeforeEveryStatement) {
  ScriptBuilder b;
  b.Add("Comment").Add("Comment").Add("Comment");
  std::vector<std::string> seen;
  ASSERT_EQ(Run(b,
                [&](size_t) {
                  // The expected texts show the format: month/day/year without leading zeros, and
                  // a 12-hour time with AM or PM.
                  seen.push_back(vars_.GetValue("DATE") + " " + vars_.GetValue("TIME"));
                  clock_->Advance(1000);
                }),
            0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"12/31/2026 11:59:58 PM", "12/31/2026 11:59:59 PM",
                                            "1/1/2027 12:00:00 AM"}));
}

// If the OVERRIDECACHE folder can be created, ENGINECACHE moves beneath it and OVERRIDECACHE gains
// a trailing backslash. A folder on the absent drive Q: cannot be made, so OVERRIDECACHE is
// cleared to empty and the cache stays where it was.
TEST_F(StartOfRunTest, AnEngineCacheOverrideMovesTheCacheOrIsCleared) {
  const struct {
    const char* folder;
    const char* applied;  // OVERRIDECACHE afterwards
    bool moved;           // ENGINECACHE lies below it
  } cases[] = {
      {"C:\\Caches\\Acme", "C:\\Caches\\Acme\\", true},
      {"Q:\\nowhere", "", false},  // no such drive: it cannot be made
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ScriptBuilder b;
    b.Add("Set Variable", {"OVERRIDECACHE", c.folder}).Add("Comment").Add("Comment");
    std::string cache, override;
    ASSERT_EQ(Run(b,
                  [&](size_t i) {
                    // Index 2 is the second Comment, so the Set Variable and the first Comment
                    // have both run. By then the engine has acted on the override.
                    if (i != 2) return;
                    cache = vars_.GetVariable("ENGINECACHE");
                    override = vars_.GetVariable("OVERRIDECACHE");
                  }),
              0u);
    EXPECT_EQ(override, c.applied);
    // The *c.applied term makes an empty applied string count as "not moved", since every string
    // starts with the empty string.
    EXPECT_EQ(cache.rfind(c.applied, 0) == 0 && *c.applied, c.moved) << cache;
    // The folders made to try it are gone again: nothing was put there yet.
    EXPECT_FALSE(machine_.files().DirectoryExists("C:\\Caches"));
  }
}

}  // namespace
}  // namespace tovrin
