// The variable, string, expression, component and system query commands, run in scripts on a
// machine.
#include <gtest/gtest.h>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/ScriptRun.h"
#include "platform/sandbox/MachineDb.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestImage.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;

// Fixture for script tests: S queues commands on a ScriptBuilder, Run compiles them into script_,
// resets the builder and the variable store, and runs them against the fixture's machine or one
// passed in, and Value reads what the script left behind. Because the builder is reset inside Run,
// a test can build and run several scripts in turn. run_ outlives each Run, so the component model
// and run state can be checked afterwards.
class CommandsTest : public ::testing::Test {
 public:
  // The setup program is placed in C:\Media, so paths given relative to the setup resolve there;
  // the folder is created here because later tests write into it.
  CommandsTest() {
    facts_.exePath = "C:\\Media\\setup.exe";
    facts_.tempFolder = "C:\\Users\\user\\AppData\\Local\\Temp\\";
    machine_.files().CreateDirectories("C:\\Media");
  }

  // Appends one command by its script name, with its parameters as script text, and returns the
  // fixture so calls chain as S(...).S(...); nothing runs until Run.
  CommandsTest& S(const std::string& name, const std::vector<std::string>& params = {}) {
    builder_.Add(name, params);
    return *this;
  }

  // Runs what was built on a fresh store, on the fixture's machine or another; returns the exit
  // code.
  uint32_t Run(test::TestMachine* machine = nullptr) {
    // Compiling takes everything queued since the last Run; the builder is then replaced so the
    // next script starts empty.
    script_ = builder_.Build();
    builder_ = ScriptBuilder();
    // Each run starts with no variables, so a value left by an earlier Run in the same test cannot
    // satisfy a later expectation.
    vars_.Clear();
    // Services are bound to the chosen machine's platform and to the recording UI, and are given
    // the fixture's facts.
    ScriptServices services((machine ? *machine : machine_).platform(), ui_);
    services.facts = facts_;
    run_ = std::make_unique<ScriptRun>(script_, vars_, services, commands_);
    // beforeRun_ is not cleared here: once set, it applies to every later Run until the test
    // resets it, as the feature selection test does.
    if (beforeRun_) beforeRun_(*run_);
    // The exit code is 0 when every command succeeded; the tests below expect 11 when a parameter
    // that should be a number is not.
    return run_->Run();
  }
  // Reads the stored text without expanding it, so a value holding $NEWLINE$ comes back in that
  // one-line form unless Expand is called.
  std::string Value(const std::string& name) const { return vars_.GetValue(name); }
  // Always the fixture machine's registry, even when Run is given another machine.
  Registry& Reg() { return machine_.platform().Reg(); }

  test::TestMachine machine_;
  RunFacts facts_;
  ScriptBuilder builder_;
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  CommandTable commands_ = BuiltCommands();
  std::unique_ptr<ScriptRun> run_;
  // Called with the newly made run just before it starts, letting a test set run state such as the
  // sixty-four-bit mode.
  std::function<void(ScriptRun&)> beforeRun_;
};

// Parse String takes the text, the delimiter, the left and right variable names, a mode, then trim
// and ignore-case flags. As the cases show, modes 0 and 1 split at the first and the last
// delimiter. Modes 2 and 3 read the delimiter as a character count from the left and from the
// right: 'abcdef' with 2 in mode 3 puts 'abcd' left and 'ef' right. A delimiter that is not found
// puts the whole text on the left in mode 0 and on the right in mode 1.
TEST_F(CommandsTest, ParseStringModes) {
  struct Case {
    const char* source;
    const char* delimiter;
    const char* mode;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"a.b.c", ".", "0", "a", "b.c"},     {"a.b.c", ".", "1", "a.b", "c"},
      {"a.b.c", "x", "0", "a.b.c", ""},    {"a.b.c", "x", "1", "", "a.b.c"},
      {"a.b.c", "", "0", "a.b.c", ""},     {"a::b::c", "::", "1", "a::b", "c"},
      {"abcdef", "2", "2", "ab", "cdef"},  {"abcdef", "0", "2", "", "abcdef"},
      {"abcdef", "9", "2", "abcdef", ""},  // clamped to the text
      {"abcdef", "-3", "2", "", "abcdef"}, {"abcdef", "2", "3", "abcd", "ef"},
      {"abcdef", "6", "3", "", ""},        {"abcdef", "9", "3", "", "abcdef"},
      {"abcdef", "x", "2", "", ""},        {"abcdef", "1", "7", "", ""},
      {"näïve€", "2", "2", "nä", "ïve€"},  // characters, not bytes
      {"x€y€z", "€", "1", "x€y", "z"},
  };
  // Each case is its own script, since Run compiles only what was queued after the last run and
  // clears the variables.
  for (const Case& c : cases) {
    S("Parse String", {c.source, c.delimiter, "L", "R", c.mode, "FALSE", "FALSE"});
    // On failure the message shows the last box the run put up, which is where an error would have
    // been reported.
    ASSERT_EQ(Run(), 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
    EXPECT_EQ(Value("L") + "|" + Value("R"), std::string(c.left) + "|" + c.right)
        << c.source << " " << c.delimiter << " mode " << c.mode;
  }
}

// The first command trims the spaces around both parts. The second finds 'body' in 'HeaderBODY'
// only because ignore-case is TRUE, and it names no right variable. The third expands the line
// break and trims it as a control character, leaving nothing on the left.
TEST_F(CommandsTest, ParseStringTrimsIgnoresCaseAndRefusesABadMode) {
  S("Parse String", {" Key = Value ", "=", "L", "R", "0", "TRUE", "FALSE"});
  S("Parse String", {"HeaderBODY", "body", "H", "", "0", "FALSE", "TRUE"});
  S("Parse String", {"$NEWLINE$x", "x", "N", "", "0", "TRUE", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("L"), "Key");
  EXPECT_EQ(Value("R"), "Value");
  EXPECT_EQ(Value("H"), "Header");
  EXPECT_EQ(Value("N"), "") << "line breaks are control characters";
  // This command has only five parameters and a mode that is no number, so the run stops with exit
  // code 11 instead of reading the mode as 0.
  S("Parse String", {"a", "b", "L", "R", "first"});
  EXPECT_EQ(Run(), 11u);
}

// Replace String takes a variable name, the text to find, its replacement, ignore-case and
// replace-all, and changes the value in place. The variable can be named plainly or wrapped in
// dollar signs, as ALL shows.
TEST_F(CommandsTest, ReplaceString) {
  S("Set Variable", {"V", "one two one two"});
  S("Set Variable", {"FIRST", "$V$"}).S("Replace String", {"FIRST", "one", "1", "FALSE", "FALSE"});
  S("Set Variable", {"ALL", "$V$"}).S("Replace String", {"$ALL$", "one", "1", "FALSE", "TRUE"});
  S("Set Variable", {"CASE", "$V$"}).S("Replace String", {"CASE", "ONE", "1", "TRUE", "TRUE"});
  // With replace-all on 'aa', each 'a' becomes 'aa' and scanning resumes after the inserted text,
  // so 'aa' becomes 'aaaa' and the loop ends.
  S("Set Variable", {"GROW", "aa"}).S("Replace String", {"GROW", "a", "aa", "FALSE", "TRUE"});
  // The value keeps $NEWLINE$ as text, and only the 'a' before it is replaced because replace-all
  // is FALSE.
  S("Set Variable", {"LINES", "a$NEWLINE$b"});
  S("Replace String", {"LINES", "a", "A", "FALSE", "FALSE"});
  // A search text longer than the value cannot match, so SHORT stays 'a'.
  S("Set Variable", {"SHORT", "a"}).S("Replace String", {"SHORT", "abc", "x", "FALSE", "TRUE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("FIRST"), "1 two one two");
  EXPECT_EQ(Value("ALL"), "1 two 1 two");
  EXPECT_EQ(Value("CASE"), "1 two 1 two");
  EXPECT_EQ(Value("GROW"), "aaaa") << "replaced text is not scanned again";
  EXPECT_EQ(Value("LINES"), "A$NEWLINE$b") << "the line break stays in its one-line form";
  EXPECT_EQ(Value("SHORT"), "a");
}

// Convert Case changes the whole value, accented letters included: TRUE makes it upper case and
// FALSE lower case.
TEST_F(CommandsTest, ConvertCaseAndExtractPath) {
  S("Set Variable", {"UP", "C:\\\\Dir\\\\Ärger.txt"}).S("Convert Case", {"UP", "TRUE"});
  S("Set Variable", {"DOWN", "ÀB Ç"}).S("Convert Case", {"DOWN", "FALSE"});
  // Extract Path codes traced on C:\a\b\file.tar.gz: 0 gives the file name, 1 the name without its
  // last extension, and 2 that extension without its dot. 3 gives the folder with a trailing
  // backslash, 4 its parent, and 5 the root. 6, and an unlisted number such as 9, leave the whole
  // path.
  const std::pair<const char*, const char*> parts[] = {
      {"0", "file.tar.gz"},
      {"1", "file.tar"},
      {"2", "gz"},
      {"3", "C:\\a\\b\\"},
      {"4", "C:\\a\\"},
      {"5", "C:\\"},
      {"6", "C:\\a\\b\\file.tar.gz"},
      {"9", "C:\\a\\b\\file.tar.gz"},
  };
  for (const auto& part : parts) {
    const std::string name = std::string("P") + part.first;
    // Each code works on its own copy of the same path, in a variable named after the code, such
    // as P3.
    S("Set Variable", {name, "C:\\a\\b\\file.tar.gz"}).S("Extract Path", {name, part.first});
  }
  // For a UNC path the root is the server and the share, so code 5 gives \\server\share\.
  S("Set Variable", {"UNC", "\\\\server\\share\\dir\\x"}).S("Extract Path", {"UNC", "5"});
  // A bare name has no folder, so code 3 empties the value.
  S("Set Variable", {"BARE", "name"}).S("Extract Path", {"BARE", "3"});
  ASSERT_EQ(Run(), 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
  EXPECT_EQ(Value("UP"), "C:\\DIR\\ÄRGER.TXT") << "the doubled backslashes go";
  EXPECT_EQ(Value("DOWN"), "àb ç");
  for (const auto& [code, expected] : parts) {
    EXPECT_EQ(Value(std::string("P") + code), expected) << "code " << code;
  }
  EXPECT_EQ(Value("UNC"), "\\\\server\\share\\");
  EXPECT_EQ(Value("BARE"), "");
  // A code that is not a number ends this second script with exit code 11.
  S("Set Variable", {"X", "a"}).S("Extract Path", {"X", "last"});
  EXPECT_EQ(Run(), 11u);
}

// Convert Path rewrites a variable's path to the form found on the machine. A second parameter of
// TRUE asks for the short name, and a path that does not exist becomes empty.
TEST_F(CommandsTest, ConvertPathFindsWhatExists) {
  FileSystem& files = machine_.files();
  ASSERT_EQ(files.CreateDirectories("C:\\Media\\Long Folder Name"), kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Media\\Long Folder Name\\readme.txt", "x"), kErrorSuccess);
  // A relative path is looked up beside the setup in C:\Media, and its letter case is taken from
  // the names that exist on disk.
  S("Set Variable", {"REL", "long folder name\\README.TXT"}).S("Convert Path", {"REL", "FALSE"});
  // The short name is the eight-dot-three form: 'Long Folder Name' without its spaces gives
  // 'LONGFO', followed by '~1'.
  S("Set Variable", {"SHORT", "C:\\Media\\Long Folder Name"}).S("Convert Path", {"SHORT", "TRUE"});
  // The variable is expanded from the machine's environment, which gives C:\Windows here.
  S("Set Variable", {"ENV", "%SystemRoot%\\System32"}).S("Convert Path", {"ENV", "FALSE"});
  // The '..' cancels 'x', which need not exist. The result, C:\Media\setup.exe, exists because it
  // is written before Run, and Run is when the paths are checked.
  S("Set Variable", {"DOTS", "C:\\Media\\x\\..\\setup.exe"});
  S("Convert Path", {"DOTS", "FALSE"});
  S("Set Variable", {"MISSING", "nothing.txt"}).S("Convert Path", {"MISSING", "FALSE"});
  ASSERT_EQ(files.WriteFile("C:\\Media\\setup.exe", "MZ"), kErrorSuccess);
  ASSERT_EQ(Run(), 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
  EXPECT_EQ(Value("REL"), "C:\\Media\\Long Folder Name\\readme.txt") << "beside the setup";
  EXPECT_EQ(Value("SHORT"), "C:\\Media\\LONGFO~1");
  EXPECT_EQ(Value("ENV"), "C:\\Windows\\System32");
  EXPECT_EQ(Value("DOTS"), "C:\\Media\\setup.exe");
  EXPECT_EQ(Value("MISSING"), "");
}

// Get Temporary File takes the variable name plainly or as $B$. Each call makes a new empty file
// in the run's temp folder, named with a 'kaz' prefix and a .tmp extension, so the two paths
// differ.
TEST_F(CommandsTest, GetTemporaryFileMakesAFreshFile) {
  S("Get Temporary File", {"A"}).S("Get Temporary File", {"$B$"});
  ASSERT_EQ(Run(), 0u);
  const std::string a = Value("A");
  const std::string b = Value("B");
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    EXPECT_TRUE(winpath::IsSameOrUnder(path, facts_.tempFolder)) << path;
    const std::string name(winpath::FileName(path));
    EXPECT_EQ(name.rfind("kaz", 0), 0u) << name;
    EXPECT_EQ(winpath::Extension(name), ".tmp");
    // Starting from '?' proves that ReadFile replaced the contents with the empty file's text
    // instead of leaving them as they were.
    std::string contents = "?";
    EXPECT_EQ(machine_.files().ReadFile(path, contents), kErrorSuccess);
    EXPECT_EQ(contents, "");
  }
}

// The run is built by hand, not through Run, so that translateVariable can be set on the services;
// the facts are left at their defaults here.
TEST_F(CommandsTest, LocalizationVariableUsesItsOwnKey) {
  S("Localization Variable", {"GREETING", "Hello $TITLE$"});
  // The dollar-wrapped form names the variable OTHER, which keeps its text because the hook
  // returns it unchanged.
  S("Localization Variable", {"$OTHER$", "Plain"});
  script_ = builder_.Build();
  ScriptServices services(machine_.platform(), ui_);
  // The hook receives the variable name and its default text and returns the text to store. Only
  // GREETING is translated, and its $TITLE$ is still expanded afterwards, as the expected value
  // shows.
  services.translateVariable = [](const std::string& name, const std::string& text) {
    return name == "GREETING" ? "Bonjour $TITLE$" : text;
  };
  ScriptRun run(script_, vars_, services, commands_);
  ASSERT_EQ(run.Run(), 0u);
  EXPECT_EQ(Value("GREETING"), "Bonjour Acme");
  EXPECT_EQ(Value("OTHER"), "Plain");
}

// Evaluate Expression stores TRUE, FALSE or ERROR in the named variable. Variables are expanded
// into the expression first, so V's quotes end up inside a quoted string and the expression fails
// to parse.
TEST_F(CommandsTest, ExpressionsAndMathematicsInAScript) {
  S("Set Variable", {"V", "say \"hi\""});
  // '2' < '10' must hold for OK to be TRUE, so numeric texts are compared as numbers, not
  // character by character.
  S("Evaluate Expression", {"$TITLE$ = \"Acme\" and \"2\" < \"10\"", "OK"});
  S("Evaluate Expression", {"$V$ = \"x\"", "QUOTE"});
  // Mathematics takes two operands, an operation code and a result variable: 6 and 7 with code 2
  // give 42.
  S("Mathematics", {"6", "7", "2", "M"});
  // With code 3 and a zero second operand, the result variable is created but left empty, and the
  // run goes on.
  S("Mathematics", {"6", "0", "3", "DIV"});
  // An empty result variable name does not stop the run either.
  S("Mathematics", {"6", "7", "2", ""});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("OK"), "TRUE");
  EXPECT_EQ(Value("QUOTE"), "ERROR") << "a value with a quote breaks the expression";
  EXPECT_EQ(Value("M"), "42");
  EXPECT_EQ(Value("DIV"), "");
  EXPECT_TRUE(vars_.Exists("DIV"));
}

// Define Component takes a name, an initial selection and a description; a backslash makes a
// child, as Docs\Samples is of Docs. Names match regardless of case, as the later lookups of
// 'core' and 'docs\samples' show.
TEST_F(CommandsTest, ComponentCommands) {
  S("Define Component", {"Core", "TRUE", "The program"});
  S("Define Component", {"Docs", "TRUE", "Manuals"});
  S("Define Component", {"Docs\\Samples", "FALSE", ""});
  // Five billion does not fit in 32 bits; NEED shows that the full number is kept.
  S("Set Component Space", {"Core", "5000000000"});
  S("Set Component Space", {"Docs", "300"});
  S("Set Component Space", {"Docs\\Samples", "20"});
  // Setting the space of a component that was never defined is accepted. Reading it back gives 0,
  // and the component is not created.
  S("Set Component Space", {"Ghost", "7"});
  // Redefining keeps the current selection and takes only the new description, so CORE_ON reads
  // TRUE.
  S("Define Component", {"Core", "FALSE", "Still the program"});  // keeps its selection
  S("Get Component State", {"Core", "CORE_ON"});
  S("Delete Component", {"Docs"});
  S("Get Component State", {"Docs", "DOCS_ON"});
  // An empty name asks for the space of all selected components. At this point Docs is deleted and
  // Samples is unselected, so only Core's 5000000000 counts. Later, with Docs back and selected
  // and Samples chosen, the total is 5000000000 + 300 + 20 = 5000000320.
  S("Get Component Space", {"", "NEED"});
  S("Get Component Space", {"Ghost", "GHOST"});
  // Defined again with FALSE, Docs still reads TRUE, so its earlier selection survives both the
  // delete and the new definition.
  S("Define Component", {"Docs", "FALSE", "Back"});
  S("Get Component State", {"Docs", "DOCS_BACK"});
  S("Set Component State", {"Docs\\Samples", "TRUE"});
  // Setting the state of an unknown component adds nothing, as the Exists check below confirms.
  S("Set Component State", {"Nobody", "TRUE"});
  S("Get Component Space", {"", "NEED_ALL"});
  // Hiding Docs hides its child too, and turning off Samples' choice makes Samples fixed while
  // Docs itself stays changeable.
  S("Set Component Visibility", {"Docs", "FALSE"});
  S("Set Component Choice", {"Docs\\Samples", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("CORE_ON"), "TRUE");
  EXPECT_EQ(Value("DOCS_ON"), "FALSE");
  EXPECT_EQ(Value("NEED"), "5000000000");
  EXPECT_EQ(Value("GHOST"), "0");
  EXPECT_EQ(Value("DOCS_BACK"), "TRUE");
  EXPECT_EQ(Value("NEED_ALL"), "5000000320");
  const ComponentModel& model = run_->components;
  // The predefined component exists although no command defined it.
  EXPECT_TRUE(model.Exists(kPredefinedComponent));
  EXPECT_FALSE(model.Exists("Nobody"));
  EXPECT_EQ(model.Description("core"), "Still the program");
  EXPECT_TRUE(model.IsHidden("Docs\\Samples")) << "through its parent";
  EXPECT_FALSE(model.IsFixed("Docs"));
  EXPECT_TRUE(model.IsFixed("docs\\samples"));
}

// Save Feature Selections writes the component states, the visibility, the persistent variables
// and the sixty-four-bit mode to a file. A second run, with fresh state, loads them back over its
// own definitions.
TEST_F(CommandsTest, FeatureSelectionsRoundTripThroughAScript) {
  const std::string file = "C:\\Media\\choices.dat";
  S("Define Component", {"Core", "TRUE"}).S("Define Component", {"Extras", "FALSE"});
  S("Define Component", {"Extras\\Deep", "TRUE"});
  S("Set Component State", {"Core", "FALSE"}).S("Set Component State", {"Extras", "TRUE"});
  S("Set Component Visibility", {"Extras\\Deep", "FALSE"});
  // The name carries a marker after 'Note'. The variable is stored as NOTE and, as checked after
  // loading, is listed as persistent under the name Note.
  S("Set Variable", {"Note$KUVO$KUVO$TRUE", "two$NEWLINE$lines"});
  S("Set Variable", {"TARGETDIR", "D:\\Acme"});
  S("Save Feature Selections", {file});
  // The first run is switched to 64-bit mode before it starts, only so the second run can show
  // that the mode was saved.
  beforeRun_ = [](ScriptRun& run) { run.sixtyFourBitMode = Bitness::X64; };
  ASSERT_EQ(Run(), 0u);
  // On the run that sets it, the value is stored expanded, with a real line break.
  EXPECT_EQ(Value("NOTE"), "two\r\nlines");

  // The next run defines the same components with other states, then loads the selections.
  S("Define Component", {"Core", "TRUE"}).S("Define Component", {"Extras", "FALSE"});
  S("Define Component", {"Extras\\Deep", "TRUE"});
  S("Load Feature Selections", {file});
  S("Load Feature Selections", {"C:\\Media\\none.dat"});  // a missing file changes nothing
  // Cleared so the loading run starts in the default mode and can get X64 only from the file.
  beforeRun_ = nullptr;
  ASSERT_EQ(Run(), 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
  const ComponentModel& model = run_->components;
  EXPECT_FALSE(model.IsSelected("Core"));
  EXPECT_TRUE(model.IsSelected("Extras"));
  EXPECT_TRUE(model.IsHidden("Extras\\Deep"));
  EXPECT_EQ(Value("TARGETDIR"), "D:\\Acme");
  // After loading, the same value is held in its one-line form and expands to the same text.
  EXPECT_EQ(Value("NOTE"), "two$NEWLINE$lines") << "kept in its one-line form";
  EXPECT_EQ(vars_.Expand(Value("NOTE")), "two\r\nlines");
  EXPECT_EQ(run_->persistentVariables, (std::vector<std::string>{"Note"}));
  EXPECT_EQ(run_->sixtyFourBitMode, Bitness::X64);
}

constexpr const char* kKey = "Software\\Acme";

// Check Registry and Read Registry take a variable, a root code, a key and a value name. Root 2
// reads the values written here under the local machine root, and root 1 reads the current user's.
// The two commands agree on readable values but differ on failures: Check stores a marker, while
// Read leaves the variable empty.
TEST_F(CommandsTest, ValuesReadAsTextsOrMarkers) {
  // The engine is a 32-bit program: its own view of HKLM\Software is the 32-bit one.
  const RegView view = RegView::View32;
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Text", RegValue::String("a %PATH% b"), view);
  // An expandable string is returned as stored, without expanding its variables.
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Expand",
                   RegValue::String("%SystemRoot%", kRegExpandSz), view);
  // A DWORD is shown signed, so 0xFFFFFFFF reads as -1.
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "All", RegValue::Dword(0xFFFFFFFF), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Seven", RegValue::Dword(7), view);
  // Binary data is shown as upper-case hex, two digits per byte: the bytes 0A and FF give '0AFF'.
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Bytes", RegValue::Binary("\x0a\xff"), view);
  // A multi-string's items are joined with $NEWLINE$.
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "List", RegValue::MultiString({"x", "y"}), view);
  Reg().WriteValue(RegRoot::LocalMachine, kKey, "Big", RegValue::Qword(5), view);
  // An empty value name is the key's default value.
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
  // Every case is its own two-command script, so a failure points at a single value.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.key + " " + c.value);
    S("Check Registry", {"C", c.root, c.key, c.value})
        .S("Read Registry", {"R", c.root, c.key, c.value});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("C"), c.checked);
    EXPECT_EQ(Value("R"), c.read);
  }
  // HKLM is a name, not a root code, so the run stops with 11.
  S("Read Registry", {"R", "HKLM", kKey, "Text"});
  EXPECT_EQ(Run(), 11u) << "a root that is no number ends the run";
}

// Set 64 Bit Mode takes three flags, and each script starts in the default mode, where a local
// machine Software key is read from the 32-bit view. The cases show that TRUE in the second or the
// third flag switches reads to the 64-bit view. Only the exact upper-case text TRUE turns a flag
// on.
TEST_F(CommandsTest, TheSixtyFourBitModeChoosesTheView) {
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
    // With no mode, the script holds only the check, which shows the default view.
    if (!c.mode.empty()) S("Set 64 Bit Mode", c.mode);
    S("Check Registry", {"SIDE", "2", kKey, "Side"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("SIDE"), c.seen) << ::testing::PrintToString(c.mode);
  }
}

// Find All Registry lists a key's subkeys when its last parameter is TRUE and its value names when
// it is FALSE, joined with $NEWLINE$; the default value is listed as '(Default)'. Delete Registry
// removes a whole key when its last parameter is TRUE and a single value when it is FALSE.
TEST_F(CommandsTest, KeysAndValuesAreListedAndDeleted) {
  const RegView view = RegView::View32;
  Reg().WriteValue(RegRoot::CurrentUser, "Software\\Acme\\One", "", RegValue::String("d"), view);
  Reg().WriteValue(RegRoot::CurrentUser, "Software\\Acme\\Two", "V", RegValue::String("v"), view);
  // Software\Acme itself gets a default value and a named one, beside its subkeys One and Two.
  Reg().WriteValue(RegRoot::CurrentUser, kKey, "", RegValue::String("d"), view);
  Reg().WriteValue(RegRoot::CurrentUser, kKey, "Name", RegValue::String("n"), view);
  S("Find All Registry", {"KEYS", "1", kKey, "TRUE"});
  S("Find All Registry", {"VALUES", "1", kKey, "FALSE"});
  // A key that does not exist lists as an empty value, without ending the run.
  S("Find All Registry", {"NONE", "1", "Software\\Nobody", "TRUE"});
  S("Delete Registry", {"1", kKey, "Name", "FALSE"});
  S("Delete Registry", {"1", "Software\\Acme\\Two", "", "TRUE"});
  // An empty key or a lone backslash would mean the whole root. Both are refused, and the run
  // still ends with 0.
  S("Delete Registry", {"1", "", "", "TRUE"});    // the whole root: refused
  S("Delete Registry", {"1", "\\", "", "TRUE"});  // the same
  // No root has code 9, so nothing is deleted and the run goes on.
  S("Delete Registry", {"9", kKey, "", "TRUE"});  // no root: nothing
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("KEYS"), "One$NEWLINE$Two");
  EXPECT_EQ(Value("VALUES"), "(Default)$NEWLINE$Name");
  EXPECT_EQ(Value("NONE"), "");
  RegValue value;
  EXPECT_NE(Reg().ReadValue(RegRoot::CurrentUser, kKey, "Name", value, view), kErrorSuccess);
  EXPECT_FALSE(Reg().KeyExists(RegRoot::CurrentUser, "Software\\Acme\\Two", view));
  // One is a sibling of the deleted key Two and must survive.
  EXPECT_TRUE(Reg().KeyExists(RegRoot::CurrentUser, "Software\\Acme\\One", view));
  EXPECT_TRUE(Reg().KeyExists(RegRoot::CurrentUser, "Software", view)) << "the root stays whole";
}

// Get Environment and Check Disk Space answer from the test machine, not from the host that runs
// the tests.
TEST_F(CommandsTest, TheEnvironmentAndTheDisksAreAsked) {
  S("Get Environment", {"OS", "RESULT_OS"});
  // An unset variable comes back as its own name in percent signs, as an unexpanded reference
  // would read.
  S("Get Environment", {"TOVRIN_NOT_SET", "UNSET"});
  // An empty name lists every variable as NAME=value, joined with $NEWLINE$.
  S("Get Environment", {"", "ALL"});
  // Check Disk Space takes a variable, a path and a flag: TRUE fills FREE and FALSE fills SIZE,
  // and a folder path such as C:\Windows is answered for its drive.
  S("Check Disk Space", {"FREE", "C:\\", "TRUE"});
  S("Check Disk Space", {"SIZE", "C:\\Windows", "FALSE"});
  // A drive letter the machine does not have gives 0, not a failure.
  S("Check Disk Space", {"NONE", "Q:\\", "TRUE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("RESULT_OS"), "Windows_NT") << "the machine's environment, never the host's";
  EXPECT_EQ(Value("UNSET"), "%TOVRIN_NOT_SET%");
  // Wrapping the list in $NEWLINE$ on both sides lets a search match whole entries, the first and
  // the last included.
  const std::string all = "$NEWLINE$" + Value("ALL") + "$NEWLINE$";
  EXPECT_NE(all.find("$NEWLINE$OS=Windows_NT$NEWLINE$"), std::string::npos) << all;
  EXPECT_EQ(all.find("$NEWLINE$HOME="), std::string::npos) << "no host variable";
  const std::optional<int64_t> free = ToInt64(Value("FREE"));
  const std::optional<int64_t> size = ToInt64(Value("SIZE"));
  ASSERT_TRUE(free && size);
  EXPECT_GT(*free, 0);
  EXPECT_GE(*size, *free);
  EXPECT_EQ(Value("NONE"), "0") << "a drive the machine does not have";
}

// Each machine is a test machine built from its architecture and optional changes to its profile
// and registry. The same script then asks for the OS name, the service pack and a list of setting
// codes. Each answer is compared as text with the expected value for that code.
TEST_F(CommandsTest, TheSystemIsDescribedByItsVersionAndSettings) {
  using sandbox::MachineProfile;
  const struct {
    const char* name;
    ProcessorArchitecture architecture;
    std::function<void(MachineProfile&)> profile;
    std::function<void(Registry&)> registry;
    std::string osName, servicePack;
    std::vector<std::pair<int, std::string>> settings;
  } machines[] = {
      {"Windows 10 Pro, the default",
       ProcessorArchitecture::X64,
       nullptr,
       nullptr,
       "METRO",
       "0",
       {{0, "TRUE"},   {7, "TRUE"},   {10, "TRUE"},      {11, "FALSE"},
        {12, "FALSE"}, {16, "TRUE"},  {17, "FALSE"},     {18, "TRUE"},
        {26, "TRUE"},  {27, "FALSE"}, {33, "1033"},      {34, "English (United States)"},
        {35, "user"},  {37, "TRUE"},  {53, "FALSE"},     {58, "FALSE"},
        {59, ""},      {60, "user"},  {61, "TOVRIN-PC"}, {62, "TOVRIN-PC"},
        {63, "ADMIN"}, {64, "96"},    {65, "TRUE"},      {66, "FALSE"},
        {68, "FALSE"}, {69, "TRUE"},  {70, "FALSE"},     {72, "TRUE"},
        {74, "TRUE"},  {75, "AMD64"}, {77, "TRUE"},      {78, "TRUE"},
        {79, "TRUE"},  {82, "1920"},  {83, "1080"},      {84, "8192"},
        {85, "TRUE"},  {86, "TRUE"},  {87, "TRUE"},      {88, "FALSE"},
        {90, "FALSE"}, {91, ""}}},
      {"Windows Server 2008 SP2 on Hyper-V with IIS 7.5, a user",
       ProcessorArchitecture::X86,
       [](MachineProfile& p) {
         // Replaces the whole version, service pack and product type included; Get OS or SP Level
         // reads '2008' and '2' from it.
         p.version = {6,
                      0,
                      6002,
                      2,
                      0,
                      "Service Pack 2",
                      ProductType::Server,
                      "ServerStandard",
                      "Windows Server 2008 Standard"};
         p.administrator = false;
         p.elevated = false;
         // 1023 shifted left by 20 is 1,072,693,248 bytes, which setting 84 reads back as 1023;
         // the default machine gives 8192.
         p.hardware.memoryBytes = 1023ull << 20;
         p.hardware.baseBoardMaker = "Microsoft Corporation";
         p.hardware.baseBoardProduct = "Virtual Machine";
         // The install language 1031 is returned as the text '1031' by setting 33, with its name
         // by setting 34.
         p.installLanguage = 1031;
         p.screenWidth = 768;  // a screen turned upright
         p.screenHeight = 1024;
       },
       [](Registry& reg) {
         // These values exist only in this machine's registry and are written before the script
         // runs.
         reg.WriteValue(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\InetStp", "MajorVersion",
                        RegValue::Dword(7));
         reg.WriteValue(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\InetStp", "MinorVersion",
                        RegValue::Dword(5));
       },
       "2008",
       "2",
       {{0, "FALSE"},  {6, "TRUE"},   {7, "FALSE"},  {9, "TRUE"},   {10, "FALSE"},
        {26, "TRUE"},  {28, "TRUE"},  {29, "FALSE"}, {33, "1031"},  {34, "German (Germany)"},
        {53, "TRUE"},  {59, "IUSR"},  {63, "USER"},  {65, "FALSE"}, {68, "TRUE"},
        {69, "TRUE"},  {73, "TRUE"},  {74, "FALSE"}, {75, "X86"},   {76, "TRUE"},
        {77, "FALSE"}, {79, "FALSE"}, {80, "TRUE"},  {81, "FALSE"}, {84, "1023"},
        {89, "FALSE"}, {90, "TRUE"}}},
      {"Windows 7 SP1 on VMware",
       ProcessorArchitecture::X64,
       [](MachineProfile& p) {
         p.version = {6,
                      1,
                      7601,
                      1,
                      0,
                      "Service Pack 1",
                      ProductType::Workstation,
                      "Professional",
                      "Windows 7 Professional"};
         // Apart from the version, only the hypervisor and the browser component version change
         // from the default profile.
         p.hardware.hypervisor = Hypervisor::VMware;
         p.browserComponentVersion = "5.5.4134.100";
       },
       nullptr,
       "SEVEN",
       "1",
       {{27, "TRUE"},
        {28, "FALSE"},
        {40, "FALSE"},
        {41, "TRUE"},
        {70, "TRUE"},
        {71, "FALSE"},
        {74, "FALSE"},
        {78, "TRUE"},
        {85, "FALSE"},
        {87, "FALSE"},
        {90, "FALSE"}}},
      {"Windows 8.1 reads as Windows 8",
       ProcessorArchitecture::X64,
       [](MachineProfile& p) {
         // Only version 6.3, build 9600, is set; the rest of the default profile stays, and the OS
         // name reads the same as on the default machine.
         p.version.major = 6;
         p.version.minor = 3;
         p.version.build = 9600;
       },
       nullptr,
       "METRO",
       "0",
       {{87, "TRUE"}}},
  };
  // Each machine lives for one iteration and is passed to Run, so the fixture's machine is
  // untouched.
  for (const auto& m : machines) {
    SCOPED_TRACE(m.name);
    test::MachineOptions options;
    options.architecture = m.architecture;
    options.profile = m.profile;
    test::TestMachine machine(options);
    if (m.registry) m.registry(machine.platform().Reg());
    // TRUE asks for the OS name and FALSE for the service pack number.
    S("Get OS or SP Level", {"OSNAME", "TRUE"}).S("Get OS or SP Level", {"SP", "FALSE"});
    for (const auto& [code, expected] : m.settings)
      S("Get System Settings", {"S" + std::to_string(code), std::to_string(code)});
    ASSERT_EQ(Run(&machine), 0u);
    EXPECT_EQ(Value("OSNAME"), m.osName);
    EXPECT_EQ(Value("SP"), m.servicePack);
    for (const auto& [code, expected] : m.settings)
      EXPECT_EQ(Value("S" + std::to_string(code)), expected) << "setting " << code;
  }
  // Back on the fixture machine, a setting code that is not a number ends the run with 11.
  S("Get System Settings", {"S", "first"});
  EXPECT_EQ(Run(), 11u) << "a code that is no number ends the run";
}

// Check Service reports RUNNING, STOPPED or NOTINSTALLED for a service name and a computer name.
// Is MSI Setup Installed reports whether a product code has installer properties registered.
TEST_F(CommandsTest, ServicesAndProductsAreAsked) {
  ServiceManager& services = machine_.platform().Services();
  ServiceConfig config;
  config.name = "AcmeSync";
  config.imagePath = "C:\\Acme\\sync.exe";
  ASSERT_EQ(services.Create(config), kErrorSuccess);
  // The same config is reused under a new name, so a second service exists; only the first is
  // started.
  config.name = "AcmeIdle";
  ASSERT_EQ(services.Create(config), kErrorSuccess);
  ASSERT_EQ(services.Start("AcmeSync", {}), kErrorSuccess);
  // The installer registers a product's properties under its packed code.
  const char* other = "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}";
  // Writes a LocalPackage value under the product's packed code in the 64-bit view. The packed
  // form of the other product traces as follows: 'A1B2C3D4' reversed gives '4D3C2B1A', 'E5F6'
  // gives '6F5E' and '0718' gives '8170'. Each byte of the rest has its two digits swapped, so
  // '293A' becomes '92A3', and so on.
  const auto registerProduct = [&](const std::string& packed) {
    Reg().WriteValue(RegRoot::LocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
                     "Products\\" +
                         packed + "\\InstallProperties",
                     "LocalPackage", RegValue::String("C:\\Windows\\Installer\\1.msi"),
                     RegView::View64);
  };
  registerProduct("4D3C2B1A6F5E817092A3B4C5D6E7F809");
  const struct {
    const char* service;
    const char* machine;
    const char* state;
  } serviceCases[] = {
      {"AcmeSync", "", "RUNNING"},
      {"acmesync", "TOVRIN-PC", "RUNNING"},
      {"AcmeSync", "\\\\tovrin-pc", "RUNNING"},
      {"AcmeIdle", "", "STOPPED"},
      {"Nobody", "", "NOTINSTALLED"},
      {"AcmeSync", "\\\\OTHER-PC", "NOTINSTALLED"},  // only this computer answers
  };
  // Service names match regardless of case. The computer can be empty, this machine's name, or
  // that name after two backslashes; another computer's name finds nothing.
  for (const auto& c : serviceCases) {
    SCOPED_TRACE(std::string(c.service) + " on " + c.machine);
    S("Check Service", {c.service, c.machine, "STATE"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("STATE"), c.state);
  }
  const struct {
    std::string code;
    const char* installed;
  } productCases[] = {
      {other, "TRUE"},
      {AsciiLower(other), "TRUE"},
      {"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F91}", "FALSE"},
      {"A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90", "FALSE"},  // no GUID without its braces
      // This setup's own product is installed when its native installation is there, which a
      // registration of the installer does not make so.
      {"{11111111-2222-3333-4444-555555555555}", "FALSE"},
  };
  // Registered after the service checks and before any product check, so its FALSE cannot come
  // from a missing registration.
  registerProduct("11111111222233334444555555555555");
  // A lower-case code is found, a code differing in its last digit is not, and a code without
  // braces is refused.
  for (const auto& c : productCases) {
    SCOPED_TRACE(c.code);
    S("Is MSI Setup Installed", {c.code, "INSTALLED"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("INSTALLED"), c.installed);
  }
}

// Run Program takes the program, a flag, the argument text, whether to wait, and the variable for
// the exit code. Script files with a #! line really run here, while a file holding only 'MZ' is
// treated as a Windows program.
TEST_F(CommandsTest, ProgramsRunWaitedForOrNotAndProcessesAreFoundAndEnded) {
  FileSystem& files = machine_.files();
  ASSERT_EQ(files.CreateDirectories("C:\\Tools"), kErrorSuccess);
  // The script writes its argument count, its arguments each followed by '|', and its working
  // folder to seen.txt in that folder, then exits with 3.
  ASSERT_EQ(files.WriteFile("C:\\Tools\\args.sh",
                            "#!/bin/sh\n{ echo $#; printf '%s|' \"$@\"; echo; pwd; } > seen.txt\n"
                            "exit 3\n"),
            kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Tools\\sleeper.sh", "#!/bin/sh\nexec sleep 30\n"), kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Tools\\setup.exe", "MZ"), kErrorSuccess);
  S("Set Variable", {"TOOLS", "C:\\Tools"});
  // The argument text is split as a command line, so one "two words" becomes two arguments, the
  // second keeping its space.
  S("Run Program", {"$TOOLS$\\args.sh", "FALSE", "one \"two words\"", "TRUE", "WAITED"});
  // This program is not waited for, so its variable gets 259 while it still runs; sleep 30 keeps
  // it alive for the process checks that follow.
  S("Run Program", {"C:\\Tools\\sleeper.sh", "TRUE", "", "FALSE", "UNWAITED"});
  // Process names match regardless of case.
  S("Check Process", {"SLEEPER.SH", "RUNS"});
  S("Terminate Process", {"sleeper.sh", "ENDED"});
  S("Check Process", {"sleeper.sh", "RUNS_AFTER"});
  S("Run Program", {"C:\\Tools\\setup.exe", "FALSE", "/S", "TRUE", "WINDOWS"});
  // A program that does not exist gives -1 instead of ending the run.
  S("Run Program", {"C:\\Tools\\missing.exe", "FALSE", "", "TRUE", "MISSING"});
  S("Terminate Process", {"explorer.exe", "EXPLORER"});  // Windows' own stay
  // Ending a process that is not running reports TRUE.
  S("Terminate Process", {"nothing.exe", "NOTHING"});
  S("Check Process", {"nothing.exe", "NOTHING_RUNS"});
  // The engine sees itself, and does not end itself.
  const std::string self(winpath::FileName(machine_.platform().CurrentProcess().ExecutablePath()));
  S("Terminate Process", {self, "SELF_ENDED"});
  S("Check Process", {self, "SELF_RUNS"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("WAITED"), "3");
  std::string seen;
  ASSERT_EQ(files.ReadFile("C:\\Tools\\seen.txt", seen), kErrorSuccess);
  std::string folder;
  // seen.txt holds the host path of C:\Tools, as pwd reports it, so the expected text uses the
  // native folder.
  ASSERT_EQ(files.NativePath("C:\\Tools", folder), kErrorSuccess);
  EXPECT_EQ(seen, "2\none|two words|\n" + folder + "\n") << "two arguments, its own folder";
  EXPECT_EQ(Value("UNWAITED"), "259") << "still running";
  EXPECT_EQ(Value("RUNS"), "TRUE");
  EXPECT_EQ(Value("ENDED"), "TRUE");
  EXPECT_EQ(Value("RUNS_AFTER"), "FALSE");
  EXPECT_EQ(Value("WINDOWS"), "0");
  EXPECT_EQ(Value("MISSING"), "-1");
  EXPECT_EQ(Value("EXPLORER"), "FALSE");
  EXPECT_EQ(Value("NOTHING"), "TRUE");
  EXPECT_EQ(Value("NOTHING_RUNS"), "FALSE");
  EXPECT_EQ(Value("SELF_ENDED"), "TRUE");
  EXPECT_EQ(Value("SELF_RUNS"), "TRUE");
}

// Terminate Program sends close requests to the topmost top-level window whose title contains the
// first text and whose class contains the second, both matched case-sensitively after expansion.
// Windows here do not close on request, so the same topmost match receives all ten requests.
TEST_F(CommandsTest, TerminateProgramAsksTheTopmostMatchingWindowToCloseTenTimes) {
  // Another program's windows, the last opened on top.
  auto app = machine_.OpenAgain(false);
  Desktop& desktop = app->Screen();
  const uint64_t wizard = desktop.OpenWindow("TPoolTemplate", "Acme Setup - Tovrin Wizard");
  const uint64_t report = desktop.OpenWindow("AcmeMain", "Acme - report.txt");
  const uint64_t notes = desktop.OpenWindow("AcmeMain", "Acme - notes.txt");
  struct Case {
    const char* title;
    const char* windowClass;
    uint64_t asked;  // the window asked ten times; 0: none
  };
  const Case cases[] = {
      {"", "AcmeMain", notes},  // the topmost of the class, still open after each request
      {"report", "", report},
      {"$APP$ - report", "Acme", report},  // both texts expanded, both must be contained
      {"Acme", "", notes},
      {"acme", "", 0},  // case counts
      {"", "acmemain", 0},
      {"notes", "TPoolTemplate", 0},
      {"", "", 0},                        // would close whatever is on top
      {"Program Manager", "Progman", 0},  // the shell's desktop takes it and goes on
  };
  // The desktop keeps every close request, and TakeCloseRequests drains them, so each case sees
  // only its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " / " + c.windowClass);
    S("Set Variable", {"APP", "Acme"});
    S("Terminate Program", {c.title, c.windowClass});
    ASSERT_EQ(Run(), 0u);
    const std::vector<uint64_t> requests = desktop.TakeCloseRequests();
    EXPECT_EQ(requests, c.asked ? std::vector<uint64_t>(10, c.asked) : std::vector<uint64_t>{});
  }
  EXPECT_NE(wizard, 0u);
  // Five top-level windows remain: the three opened here, none of them closed, plus two that the
  // screen already held.
  EXPECT_EQ(desktop.TopLevelWindows().size(), 5u) << "closing is up to the program";
}

// Run Program As takes the program, folder, arguments, show code, user, password and domain, then
// the exit-code variable, whether to wait, and an environment block. The machine gets a password
// so that account checks can both succeed and fail.
TEST_F(CommandsTest, ProgramsRunAsAnotherAccountInAFolderOrWithAnEnvironmentOfTheirOwn) {
  test::MachineOptions options;
  options.profile = [](sandbox::MachineProfile& profile) { profile.password = "s3cret"; };
  test::TestMachine machine(options);
  FileSystem& files = machine.files();
  ASSERT_EQ(files.CreateDirectories("C:\\Tools\\Work"), kErrorSuccess);
  // The script writes into its own folder, found from $0, so seen.txt lands in C:\Tools whatever
  // folder the script runs in. It writes the working folder, then its arguments, then its sorted
  // environment, and exits with 5.
  ASSERT_EQ(files.WriteFile(
                "C:\\Tools\\show.sh",
                "#!/bin/sh\n{ pwd; echo \"$*\"; env | sort; } > \"$(dirname \"$0\")/seen.txt\"\n"
                "exit 5\n"),
            kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Tools\\app.exe", "MZ"), kErrorSuccess);
  std::string work;
  ASSERT_EQ(files.NativePath("C:\\Tools\\Work", work), kErrorSuccess);
  // A valid account is the current user's name in any case, with its password and either no domain
  // or this computer's name. A wrong password, another domain or another user fails with -11 and
  // runs nothing, and a missing program fails the same way.
  const struct {
    std::vector<std::string> parameters;  // program folder arguments show user password domain
    const char* code;
    bool ran;
  } cases[] = {
      {{"C:\\Tools\\show.sh", "C:\\Tools\\Work", "a b", "0", "", "", ""}, "5", true},
      {{"C:\\Tools\\show.sh", "", "", "1", "user", "s3cret", ""}, "5", true},
      {{"C:\\Tools\\show.sh", "", "", "1", "USER", "s3cret", "TOVRIN-PC"}, "5", true},
      {{"C:\\Tools\\show.sh", "", "", "1", "user", "wrong", ""}, "-11", false},
      {{"C:\\Tools\\show.sh", "", "", "1", "user", "s3cret", "ELSEWHERE"}, "-11", false},
      {{"C:\\Tools\\show.sh", "", "", "1", "admin", "s3cret", ""}, "-11", false},
      {{"C:\\Tools\\show.sh", "", "", "7", "$KUVO_UAC$", "", ""}, "5", true},
      {{"C:\\Tools\\missing.exe", "", "", "0", "", "", ""}, "-11", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.parameters));
    // Removed before each case, so FileExists shows whether this case's program ran.
    files.DeleteFile("C:\\Tools\\seen.txt");
    std::vector<std::string> p = c.parameters;
    // Every case waits for the program and gives no environment block.
    p.insert(p.end(), {"CODE", "TRUE", ""});
    S("Run Program As", p);
    ASSERT_EQ(Run(&machine), 0u);
    EXPECT_EQ(Value("CODE"), c.code);
    EXPECT_EQ(files.FileExists("C:\\Tools\\seen.txt"), c.ran);
  }
  std::string seen;
  // The environment block is NAME=value lines ending in CRLF. The empty line between A and B does
  // not end it, so the program sees exactly A and B.
  S("Run Program As", {"C:\\Tools\\show.sh", "C:\\Tools\\Work", "one \"two words\"", "0", "", "",
                       "", "CODE", "TRUE", "A=1\r\n\r\nB=two words\r\n"});
  ASSERT_EQ(Run(&machine), 0u);
  ASSERT_EQ(files.ReadFile("C:\\Tools\\seen.txt", seen), kErrorSuccess);
  // The output must begin with the working folder, then the arguments joined by spaces, then A and
  // B.
  EXPECT_EQ(seen.find(work + "\none two words\nA=1\nB=two words\n"), 0u)
      << "its folder, its arguments, exactly its environment (an empty line ends nothing): "
      << seen;
  // A Windows program is recorded with how it was started.
  S("Run Program As",
    {"C:\\Tools\\app.exe", "", "/x", "0", "$KUVO_UAC$", "", "", "CODE", "FALSE", ""});
  ASSERT_EQ(Run(&machine), 0u);
  EXPECT_EQ(Value("CODE"), "0");
  // Reads the newest 'program' entry from the machine's journal, which holds the quoted command
  // line, the folder and whether the program was elevated.
  sandbox::Statement journal = machine.platform().machine().db().Prepare(
      "SELECT text FROM journal WHERE kind = 'program' ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(journal.Step());
  EXPECT_EQ(journal.Text(0), "\"C:\\Tools\\app.exe\" /x (in C:\\Tools) (not elevated)");
  // 'hidden' is not a number in the show-code position, so the run ends with 11.
  S("Run Program As", {"C:\\Tools\\app.exe", "", "", "hidden", "", "", "", "CODE", "TRUE", ""});
  EXPECT_EQ(Run(&machine), 11u) << "a show code that is no number ends the run";
}

// Register Library takes a file, TRUE to register or FALSE to unregister, and a result variable. A
// type library is written into the registry, a DLL is handled through its DllRegisterServer or
// DllUnregisterServer export, and an executable is started with /regserver. The DLL calls and the
// executable starts are recorded in the machine's journal.
TEST_F(CommandsTest, LibrariesAreRegisteredByTheirKindAndUnregisteredAgain) {
  FileSystem& files = machine_.files();
  ASSERT_EQ(files.CreateDirectories("C:\\Acme"), kErrorSuccess);
  const std::string guid("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
  ASSERT_EQ(files.WriteFile("C:\\Acme\\acme.tlb", test::TypeLibImage(guid, 1, 0xA, 0, "AcmeLib",
                                                                     "Acme Type Library", "")),
            kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Acme\\server.dll",
                            test::ExportingImage({"DllRegisterServer", "DllUnregisterServer"})),
            kErrorSuccess);
  // A DLL that exports neither entry cannot be registered, so its case gives FALSE.
  ASSERT_EQ(files.WriteFile("C:\\Acme\\plain.dll", test::ExportingImage({"DoWork"})),
            kErrorSuccess);
  // Holding only 'MZ', server.exe is treated as a Windows program.
  ASSERT_EQ(files.WriteFile("C:\\Acme\\server.exe", "MZ"), kErrorSuccess);
  const std::string key = "TypeLib\\{00112233-4455-6677-8899-AABBCCDDEEFF}\\1.a";
  const struct {
    const char* file;
    const char* registering;
    const char* result;
  } cases[] = {
      {"C:\\Acme\\acme.tlb", "TRUE", "TRUE"},
      {"C:\\Acme\\server.dll", "TRUE", "TRUE"},
      {"C:\\Acme\\server.dll", "FALSE", "TRUE"},
      {"C:\\Acme\\plain.dll", "TRUE", "FALSE"},  // no entry to call
      {"C:\\Acme\\missing.dll", "TRUE", "FALSE"},
      {"C:\\Acme\\missing.tlb", "TRUE", "FALSE"},
      {"C:\\Acme\\server.exe", "TRUE", "TRUE"},
      {"C:\\Acme\\missing.exe", "TRUE", "FALSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.registering);
    S("Register Library", {c.file, c.registering, "DONE"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("DONE"), c.result);
  }
  // The engine is a 32-bit program: its registrations go to the 32-bit view.
  RegValue value;
  // The type library's key holds its description, a 0\win32 subkey with the file's path, and
  // HELPDIR with the file's folder.
  ASSERT_EQ(Reg().ReadValue(RegRoot::ClassesRoot, key, "", value, RegView::View32), kErrorSuccess);
  EXPECT_EQ(value.AsString(), "Acme Type Library");
  ASSERT_EQ(Reg().ReadValue(RegRoot::ClassesRoot, key + "\\0\\win32", "", value, RegView::View32),
            kErrorSuccess);
  EXPECT_EQ(value.AsString(), "C:\\Acme\\acme.tlb");
  ASSERT_EQ(Reg().ReadValue(RegRoot::ClassesRoot, key + "\\HELPDIR", "", value, RegView::View32),
            kErrorSuccess);
  EXPECT_EQ(value.AsString(), "C:\\Acme");
  // Only library and program entries are read, oldest first: the two DLL calls and the /regserver
  // start, in the order the cases ran. The type library, plain.dll and the missing files add no
  // entries.
  sandbox::Statement journal = machine_.platform().machine().db().Prepare(
      "SELECT text FROM journal WHERE kind IN ('library', 'program') ORDER BY id");
  std::vector<std::string> recorded;
  while (journal.Step())
    recorded.push_back(journal.Text(0));
  EXPECT_EQ(recorded,
            (std::vector<std::string>{"DllRegisterServer C:\\Acme\\server.dll",
                                      "DllUnregisterServer C:\\Acme\\server.dll",
                                      "\"C:\\Acme\\server.exe\" /regserver (in C:\\Acme)"}));
  // Unregistering the type library removes its whole GUID key, not just the version subkey.
  S("Register Library", {"C:\\Acme\\acme.tlb", "FALSE", "DONE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("DONE"), "TRUE");
  EXPECT_FALSE(Reg().KeyExists(RegRoot::ClassesRoot,
                               "TypeLib\\{00112233-4455-6677-8899-AABBCCDDEEFF}", RegView::View32))
      << "nothing of it is left";
}

// The tools are written with redirection off, so each path reaches its own folder, and redirection
// is then restored to what it was. In the default mode the engine's path to System32 is redirected
// to SysWOW64, so the tool exits with 32. After Set 64 Bit Mode the same path reaches System32,
// and the tool exits with 64.
TEST_F(CommandsTest, AProgramInTheSystemFolderIsTheOneTheSixtyFourBitModeSees) {
  FileSystem& files = machine_.files();
  // Both system folders hold a tool of that name; each says which it is.
  const bool redirected = files.SetThreadRedirection(false);
  for (const char* folder : {"System32", "SysWOW64"}) {
    ASSERT_EQ(files.WriteFile(std::string("C:\\Windows\\") + folder + "\\which.sh",
                              std::string("#!/bin/sh\nexit ") +
                                  (std::string_view(folder) == "System32" ? "64" : "32") + "\n"),
              kErrorSuccess);
  }
  files.SetThreadRedirection(redirected);
  // Waiting is TRUE, so the tool's exit code lands in the variable.
  S("Run Program", {"C:\\Windows\\System32\\which.sh", "TRUE", "", "TRUE", "WIN32"});
  S("Set 64 Bit Mode", {"FALSE", "FALSE", "TRUE"});
  S("Run Program", {"C:\\Windows\\System32\\which.sh", "TRUE", "", "TRUE", "X64"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("WIN32"), "32") << "the engine's own System32 is SysWOW64";
  EXPECT_EQ(Value("X64"), "64");
}

}  // namespace
}  // namespace tovrin
