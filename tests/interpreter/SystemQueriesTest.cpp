// The registry queries and the 64-bit mode they read in, run in scripts on a machine.
#include <gtest/gtest.h>

#include "formats/Text.h"
#include "interpreter/ScriptRun.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;

// S appends a statement to builder_ and returns the fixture, so calls chain. Run compiles what was
// added, resets the builder and clears the variables, so each run sees only the statements added
// since the previous Run.
class SystemQueriesTest : public ::testing::Test {
 public:
  SystemQueriesTest& S(const std::string& name, const std::vector<std::string>& params = {}) {
    builder_.Add(name, params);
    return *this;
  }
  uint32_t Run() {
    script_ = builder_.Build();
    builder_ = ScriptBuilder();
    vars_.Clear();
    ScriptServices services(machine_.platform(), ui_);
    // The ScriptRun stays alive in run_ after Run returns and is replaced by the next call.
    run_ = std::make_unique<ScriptRun>(script_, vars_, services, commands_);
    return run_->Run();
  }
  std::string Value(const std::string& name) const { return vars_.GetValue(name); }
  // The same platform registry the scripts query, so values written here are what the statements
  // read.
  Registry& Reg() { return machine_.platform().Reg(); }

  test::TestMachine machine_;
  ScriptBuilder builder_;
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  CommandTable commands_ = BuiltCommands();
  std::unique_ptr<ScriptRun> run_;
};

// One key path used under both HKLM (root code 2) and HKCU (root code 1) in the tests below.
constexpr const char* kKey = "Software\\Acme";

// Check Registry and Read Registry agree on values that exist. A DWORD becomes signed decimal
// (0xFFFFFFFF gives -1), binary becomes upper-case hex, and a multi-string is joined with
// $NEWLINE$. Environment references stay unexpanded, even in an expand-string. Where something is
// missing or unsupported, Check stores a marker (NO$KEY, NO$VALUE, UNKNOWN$TYPE) while Read stores
// an empty string.
TEST_F(SystemQueriesTest, ValuesReadAsTextsOrMarkers) {
  // The engine is a 32-bit program: its own view of HKLM\Software is the 32-bit one.
  const RegView view = RegView::View32;
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Text", RegValue::String("a %PATH% b"), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Expand",
                   RegValue::String("%SystemRoot%", kRegExpandSz), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "All", RegValue::Dword(0xFFFFFFFF), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Seven", RegValue::Dword(7), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Bytes", RegValue::Binary("\x0a\xff"), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "List", RegValue::MultiString({"x", "y"}), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Big", RegValue::Qword(5), view);
  // The empty value name writes the key's default value, which the case with an empty name reads
  // back.
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "", RegValue::String("default"), view);
  const struct {
    const char* root;
    const char* key;
    const char* value;
    const char* checked;  // Check Registry
    const char* read;     // Read Registry
  } cases[] = {
      {"2", kKey, "Text", "a %PATH% b", "a %PATH% b"},
      {"2", kKey, "Expand", "%SystemRoot%", "%SystemRoot%"},
      {"2", kKey, "All", "-1", "-1"},
      {"2", kKey, "Seven", "7", "7"},
      {"2", kKey, "Bytes", "0AFF", "0AFF"},
      {"2", kKey, "List", "x$NEWLINE$y", "x$NEWLINE$y"},
      {"2", kKey, "Big", "UNKNOWN$TYPE", ""},
      {"2", kKey, "", "default", "default"},
      {"2", kKey, "Missing", "NO$VALUE", ""},
      {"2", "Software\\Nobody", "Text", "NO$KEY", ""},
      {"1", kKey, "Text", "NO$KEY", ""},  // not the user's
      {"7", kKey, "Text", "NO$KEY", ""},  // no root has that code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.key + " " + c.value);
    // Both statements query the same value in one run, so their two results can be compared case
    // by case.
    S("Check Registry", {"C", c.root, c.key, c.value})
        .S("Read Registry", {"R", c.root, c.key, c.value});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("C"), c.checked);
    EXPECT_EQ(Value("R"), c.read);
  }
  // A root given as text instead of a code stops the run with exit code 11, rather than storing a
  // marker.
  S("Read Registry", {"R", "HKLM", kKey, "Text"});
  EXPECT_EQ(Run(), 11u) << "a root that is no number ends the run";
}

// The Side value differs between the two views. Without a mode statement the 32-bit view is read.
// Exactly TRUE in the second or third parameter selects the 64-bit view. Other text there, such as
// lower-case true or -1, keeps the 32-bit view.
TEST_F(SystemQueriesTest, TheSixtyFourBitModeChoosesTheView) {
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Side", RegValue::String("32"), RegView::View32);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Side", RegValue::String("64"), RegView::View64);
  const struct {
    std::vector<std::string> mode;
    const char* seen;
  } cases[] = {
      {{}, "32"},
      {{"FALSE", "FALSE", "TRUE"}, "64"},
      {{"FALSE", "TRUE", "FALSE"}, "64"},  // ia64 reads the 64-bit registry too
      {{"FALSE", "FALSE", "true"}, "32"},  // only the exact text TRUE counts
      {{"TRUE", "FALSE", "TRUE"}, "64"},   // the last one wins
      {{"FALSE", "FALSE", "-1"}, "32"},
  };
  for (const auto& c : cases) {
    // The empty case adds no mode statement at all, so it tests the default view.
    if (!c.mode.empty()) S("Set 64 Bit Mode", c.mode);
    S("Check Registry", {"SIDE", "2", kKey, "Side"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("SIDE"), c.seen) << ::testing::PrintToString(c.mode);
  }
}

// Find All Registry lists subkeys when its fourth parameter is TRUE and values when it is FALSE,
// joined with $NEWLINE$. The default value shows as (Default), and a missing key gives empty.
// Delete Registry removes one value, or a whole key when the fourth parameter is TRUE. An empty or
// backslash key path is refused, and an unknown root code does nothing.
TEST_F(SystemQueriesTest, KeysAndValuesAreListedAndDeleted) {
  const RegView view = RegView::View32;
  Reg().WriteValue(RegRoot::CurrentUser, "Software\\Acme\\One", "", RegValue::String("d"), view);
  Reg().WriteValue(RegRoot::CurrentUser, "Software\\Acme\\Two", "V", RegValue::String("v"), view);
  Reg().WriteValue(RegRoot::CurrentUser, kKey, "", RegValue::String("d"), view);
  Reg().WriteValue(RegRoot::CurrentUser, kKey, "Name", RegValue::String("n"), view);
  S("Find All Registry", {"KEYS", "1", kKey, "TRUE"});
  S("Find All Registry", {"VALUES", "1", kKey, "FALSE"});
  S("Find All Registry", {"NONE", "1", "Software\\Nobody", "TRUE"});
  S("Delete Registry", {"1", kKey, "Name", "FALSE"});
  S("Delete Registry", {"1", "Software\\Acme\\Two", "", "TRUE"});
  S("Delete Registry", {"1", "", "", "TRUE"});    // the whole root: refused
  S("Delete Registry", {"1", "\\", "", "TRUE"});  // the same
  S("Delete Registry", {"9", kKey, "", "TRUE"});  // no root: nothing
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("KEYS"), "One$NEWLINE$Two");
  EXPECT_EQ(Value("VALUES"), "(Default)$NEWLINE$Name");
  EXPECT_EQ(Value("NONE"), "");
  RegValue value;
  EXPECT_NE(Reg().ReadValue(RegRoot::CurrentUser, kKey, "Name", value, view), kErrorSuccess);
  EXPECT_FALSE(Reg().KeyExists(RegRoot::CurrentUser, "Software\\Acme\\Two", view));
  EXPECT_TRUE(Reg().KeyExists(RegRoot::CurrentUser, "Software\\Acme\\One", view));
  // The Software key survives, so neither root-level delete took effect. One survives too, since
  // only Two was named.
  EXPECT_TRUE(Reg().KeyExists(RegRoot::CurrentUser, "Software", view)) << "the root stays whole";
}

// Get Environment reads the test machine's environment, not the host's. An unset name comes back
// as its own %NAME% text, and an empty name lists every NAME=value joined with $NEWLINE$. Check
// Disk Space stores free space (TRUE) or total size (FALSE) as decimal text, and 0 for a drive the
// machine lacks.
TEST_F(SystemQueriesTest, TheEnvironmentAndTheDisksAreAsked) {
  S("Get Environment", {"OS", "RESULT_OS"});
  S("Get Environment", {"TOVRIN_NOT_SET", "UNSET"});
  S("Get Environment", {"", "ALL"});
  S("Check Disk Space", {"FREE", "C:\\", "TRUE"});
  S("Check Disk Space", {"SIZE", "C:\\Windows", "FALSE"});
  S("Check Disk Space", {"NONE", "Q:\\", "TRUE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("RESULT_OS"), "Windows_NT") << "the machine's environment, never the host's";
  EXPECT_EQ(Value("UNSET"), "%TOVRIN_NOT_SET%");
  // Wrapping the list in $NEWLINE$ on both sides lets the first and last entries match the same
  // pattern as the middle ones.
  const std::string all = "$NEWLINE$" + Value("ALL") + "$NEWLINE$";
  EXPECT_NE(all.find("$NEWLINE$OS=Windows_NT$NEWLINE$"), std::string::npos) << all;
  EXPECT_EQ(all.find("$NEWLINE$HOME="), std::string::npos) << "no host variable";
  const std::optional<int64_t> free = ToInt64(Value("FREE"));
  const std::optional<int64_t> size = ToInt64(Value("SIZE"));
  ASSERT_TRUE(free && size);
  EXPECT_GT(*free, 0);
  // A drive's total size can never be below its free space.
  EXPECT_GE(*size, *free);
  EXPECT_EQ(Value("NONE"), "0") << "a drive the machine does not have";
}

}  // namespace
}  // namespace tovrin
