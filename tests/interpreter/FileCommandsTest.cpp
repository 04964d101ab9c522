// The file commands that act while the script runs: existence, versions, the file list, the
// recursive delete, text files read and written, INI values. Run in scripts on a machine.
#include <gtest/gtest.h>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/ScriptRun.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestImage.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;

class FileCommandsTest : public ::testing::Test {
 public:
  FileCommandsTest() { facts_.tempFolder = "C:\\Users\\user\\AppData\\Local\\Temp\\"; }

  FileCommandsTest& S(const std::string& name, const std::vector<std::string>& params = {}) {
    builder_.Add(name, params);
    return *this;
  }
  // Runs what was built on a fresh store; returns the exit code.
  uint32_t Run() {
    script_ = builder_.Build();
    builder_ = ScriptBuilder();
    vars_.Clear();
    ScriptServices services(machine_.platform(), ui_);
    services.facts = facts_;
    ScriptRun run(script_, vars_, services, commands_);
    return run.Run();
  }
  std::string Value(const std::string& name) const { return vars_.GetValue(name); }
  FileSystem& Files() { return machine_.files(); }
  void Write(const std::string& path, const std::string& bytes) {
    ASSERT_EQ(Files().CreateDirectories(std::string(winpath::Parent(path))), kErrorSuccess);
    ASSERT_EQ(Files().WriteFile(path, bytes), kErrorSuccess) << path;
  }
  std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_EQ(Files().ReadFile(path, bytes), kErrorSuccess) << path;
    return bytes;
  }
  // A host link at a path of the machine to another path of the machine.
  void Link(const std::string& link, const std::string& target) {
    std::string hostLink;
    std::string hostTarget;
    ASSERT_EQ(Files().NativePath(link, hostLink), kErrorSuccess);
    ASSERT_EQ(Files().NativePath(target, hostTarget), kErrorSuccess);
    ASSERT_TRUE(test::MakeHostSymlink(hostTarget, hostLink)) << hostLink;
  }

  test::TestMachine machine_;
  RunFacts facts_;
  ScriptBuilder builder_;
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  CommandTable commands_ = BuiltCommands();
};

TEST_F(FileCommandsTest, ExistenceAndVersions) {
  Write("C:\\Acme\\acme.exe", test::VersionedImage(1, 2, 3, 4));
  Write("C:\\Acme\\newer.dll", test::VersionedImage(65535, 0, 0, 0));
  Write("C:\\Acme\\plain.txt", "no version");
  S("Does File/Folder Exist", {"FILE", "C:\\Acme\\acme.exe", "TRUE"});
  S("Does File/Folder Exist", {"FILE_AS_FOLDER", "C:\\Acme\\acme.exe", "FALSE"});
  S("Does File/Folder Exist", {"FOLDER", "C:\\Acme", "FALSE"});
  S("Does File/Folder Exist", {"FOLDER_AS_FILE", "C:\\Acme", "TRUE"});
  S("Does File/Folder Exist", {"MISSING", "C:\\Acme\\none", "TRUE"});
  S("Get File Version", {"C:\\Acme\\acme.exe", "V"});
  S("Get File Version", {"C:\\Acme\\plain.txt", "PLAIN"});
  S("Get File Version", {"C:\\Acme\\none.dll", "NONE"});
  S("Check File Version", {"BY_FILE", "C:\\Acme\\newer.dll", "TRUE", "C:\\Acme\\acme.exe", ""});
  S("Check File Version", {"BY_FILE_BACK", "C:\\Acme\\acme.exe", "TRUE", "C:\\Acme\\newer.dll"});
  ASSERT_EQ(Run(), 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
  EXPECT_EQ(Value("FILE") + Value("FILE_AS_FOLDER") + Value("FOLDER") + Value("FOLDER_AS_FILE") +
                Value("MISSING"),
            "TRUEFALSETRUEFALSEFALSE");
  EXPECT_EQ(Value("V"), "1.2.3.4");
  EXPECT_EQ(Value("PLAIN"), "0.0.0.0");
  EXPECT_EQ(Value("NONE"), "0.0.0.0");
  EXPECT_EQ(Value("BY_FILE"), "TRUE") << "65535 is no negative number";
  EXPECT_EQ(Value("BY_FILE_BACK"), "FALSE");

  // 1.2.3.4 against a version text.
  const struct {
    const char* text;
    const char* greater;
  } cases[] = {
      {"1.2.3", "TRUE"},      {"1.2.3.4", "FALSE"}, {"1.2.3.5", "FALSE"}, {"1.2", "TRUE"},
      {"1.3", "FALSE"},       {"0.9.9.9", "TRUE"},  {"1.2.3.x", "TRUE"},  // the last counts 0
      {"", "TRUE"},           {"-1", "FALSE"},  // compared unsigned: the largest there is
      {"1.2.3.4.9", "FALSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    S("Check File Version", {"NEWER", "C:\\Acme\\acme.exe", "FALSE", "", c.text});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("NEWER"), c.greater);
  }
  S("Check File Version", {"NEWER", "C:\\Acme\\acme.exe", "FALSE", "", "1.x.3"});
  EXPECT_EQ(Run(), 11u) << "a number before a dot must be one";
}

TEST_F(FileCommandsTest, TheFileListPutsAFolderAfterItsContentsAndFilesAfterSubfolders) {
  for (const char* file : {"C:\\Data\\b.txt", "C:\\Data\\A.TXT", "C:\\Data\\_x.txt",
                           "C:\\Data\\notes.doc", "C:\\Data\\noext", "C:\\Data\\Sub Dir\\c.txt",
                           "C:\\Data\\Sub Dir\\Deep\\d.txt", "C:\\Data\\Sub Dir\\Deep\\e.doc"}) {
    Write(file, "x");
  }
  Write("C:\\Outside\\o.txt", "o");
  Link("C:\\Data\\Loop", "C:\\Data");    // back to an ancestor
  Link("C:\\Data\\Out", "C:\\Outside");  // to a folder outside the mask
  const std::string sub = "\"C:\\Data\\Sub Dir";
  const struct {
    const char* mask;
    const char* recurse;
    const char* folders;
    std::string list;
  } cases[] = {
      // Names in the order NTFS keeps them: upper-cased, so "_" comes after the letters.
      {"C:\\Data\\*.txt", "FALSE", "FALSE", "C:\\Data\\A.TXT|C:\\Data\\b.txt|C:\\Data\\_x.txt"},
      {"C:\\Data\\*.txt", "TRUE", "FALSE",
       sub + "\\Deep\\d.txt\"|" + sub +
           "\\c.txt\"|C:\\Data\\A.TXT|C:\\Data\\b.txt|C:\\Data\\_x.txt"},
      {"C:\\Data\\*.txt", "FALSE", "TRUE",
       "C:\\Data\\Loop|C:\\Data\\Out|" + sub +
           "\"|C:\\Data\\A.TXT|C:\\Data\\b.txt|C:\\Data\\_x.txt"},
      {"C:\\Data\\*.txt", "TRUE", "TRUE",
       "C:\\Data\\Loop|C:\\Data\\Out|" + sub + "\\Deep\\d.txt\"|" + sub + "\\Deep\"|" + sub +
           "\\c.txt\"|" + sub + "\"|C:\\Data\\A.TXT|C:\\Data\\b.txt|C:\\Data\\_x.txt"},
      {"C:\\Data\\*.*", "FALSE", "FALSE",
       "C:\\Data\\A.TXT|C:\\Data\\b.txt|C:\\Data\\noext|C:\\Data\\notes.doc|C:\\Data\\_x.txt"},
      {"C:\\Data\\?.TXT", "FALSE", "FALSE", "C:\\Data\\A.TXT|C:\\Data\\b.txt"},
      {"C:\\Data\\a.txt", "FALSE", "FALSE", "C:\\Data\\A.TXT"},
      {"C:\\Data\\*.none", "TRUE", "FALSE", ""},
      {"C:\\Missing\\*.*", "TRUE", "TRUE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.recurse + " " + c.folders);
    S("Set Variable", {"FOUND", "before"});
    S("Find All Files", {c.mask, c.recurse, c.folders, "FOUND"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("FOUND"), c.list);
  }
}

TEST_F(FileCommandsTest, TheRecursiveDeleteTakesTheMatchingFilesAndTheFoldersTheyEmptied) {
  for (const char* file :
       {"C:\\Data\\a.txt", "C:\\Data\\keep.doc", "C:\\Data\\Only\\b.txt",
        "C:\\Data\\Only\\Deeper\\c.txt", "C:\\Data\\Mixed\\d.txt", "C:\\Data\\Mixed\\e.doc"}) {
    Write(file, "x");
  }
  ASSERT_EQ(Files().SetAttributes("C:\\Data\\Only\\b.txt", kAttrReadOnly), kErrorSuccess);
  Write("C:\\Outside\\o.txt", "o");
  Link("C:\\Data\\Out", "C:\\Outside");
  Link("C:\\Data\\Only\\Up", "C:\\Data");
  S("Set Variable", {"APP", "C:\\Data"});
  S("Delete Files Recursive", {"$APP$\\*.txt"});
  ASSERT_EQ(Run(), 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
  for (const char* gone :
       {"C:\\Data\\a.txt", "C:\\Data\\Only", "C:\\Data\\Out", "C:\\Data\\Mixed\\d.txt"}) {
    EXPECT_FALSE(Files().Exists(gone)) << gone;
  }
  for (const char* kept :
       {"C:\\Data", "C:\\Data\\keep.doc", "C:\\Data\\Mixed\\e.doc", "C:\\Outside\\o.txt"}) {
    EXPECT_TRUE(Files().Exists(kept)) << kept;
  }

  // Masks that could reach far beyond a setup's files stop the run and delete nothing.
  Write("C:\\Data\\x\\a.txt", "x");
  for (const char* mask :
       {"*.*", "\\*.*", "x\\*.*", "C:x\\*.*", "\\x\\*.*", "C:\\*.*", "C:\\",
        "\\\\server\\share\\*.*", "C:\\Data\\..\\Data\\*.*", "C:\\Data\\.\\x\\*.*"}) {
    SCOPED_TRACE(mask);
    S("Set Variable", {"EMPTY", ""});
    S("Delete Files Recursive", {mask});
    EXPECT_EQ(Run(), 11u);
    EXPECT_TRUE(Files().Exists("C:\\Data\\x\\a.txt"));
  }
  S("Set Variable", {"EMPTY", ""});
  S("Delete Files Recursive", {"$EMPTY$\\*.*"});
  EXPECT_EQ(Run(), 11u) << "an empty variable names no folder";
  EXPECT_TRUE(Files().Exists("C:\\Data\\keep.doc"));
}

TEST_F(FileCommandsTest, TextFilesAreReadALineAStatement) {
  // Reads in one run, each followed by what it gave: "line/end ".
  const auto reads = [&](const std::vector<std::string>& files) {
    S("Set Variable", {"SEEN", ""});
    for (const std::string& file : files) {
      S("Read from Text File", {file, "LINE", "END"});
      S("Set Variable", {"SEEN", "$SEEN$$LINE$/$END$ "});
    }
    EXPECT_EQ(Run(), 0u);
    return Value("SEEN");
  };
  const std::string lines = "C:\\Data\\lines.txt";
  const std::string all = "#READALL\\" + lines;
  // The three line breaks; a break at the end starts no empty line.
  for (const char* text : {"one\r\ntwo\r\nthree", "one\ntwo\nthree\n", "one\rtwo\rthree\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    Write(lines, text);
    EXPECT_EQ(reads({lines, lines, lines, lines}), "one/FALSE two/FALSE three/TRUE one/FALSE ")
        << "then from the start again";
    // The lines are joined by "$NEWLINE$", which the Set Variable after it expands.
    EXPECT_EQ(reads({all}), "one\r\ntwo\r\nthree/TRUE ");
    EXPECT_EQ(reads({lines, all, lines}), "one/FALSE two\r\nthree/TRUE one/FALSE ")
        << "the rest of the file";
  }
  Write("C:\\Data\\other.txt", "first\r\nsecond\r\n");
  Write("C:\\Data\\ansi.txt", "caf\xE9 \x81\r\n");
  Write("C:\\Data\\empty.txt", "");
  EXPECT_EQ(reads({lines, "C:\\Data\\OTHER.TXT", "c:\\data\\lines.txt", lines}),
            "one/FALSE first/FALSE one/FALSE two/FALSE ")
      << "another file starts from its top; the same path is the same, ignoring case";
  EXPECT_EQ(reads({lines, "C:\\Data\\none.txt", lines}), "one/FALSE one/TRUE one/FALSE ")
      << "a missing file leaves the line and ends";
  EXPECT_EQ(reads({"C:\\Data\\ansi.txt"}), "caf\xC3\xA9 \xC2\x81/TRUE ")
      << "the ANSI code page, every byte a character";
  EXPECT_EQ(reads({"C:\\Data\\empty.txt"}), "$LINE$/TRUE ") << "nothing to read";

  // A write to the file being read closes it: the next read starts at the top.
  S("Set Variable", {"SEEN", ""});
  S("Read from Text File", {lines, "LINE", "END"});
  S("Read from Text File", {lines, "LINE", "END"});
  S("Write to Text File", {lines, "four", "FALSE"});
  S("Read from Text File", {lines, "LINE", "END"});
  S("Read from Text File", {all, "REST", "END"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("LINE"), "one");
  EXPECT_EQ(Value("REST"), "two$NEWLINE$three$NEWLINE$four");
}

TEST_F(FileCommandsTest, WritingKeepsTheLinesThereAndAddsOneAtTheTopOrTheEnd) {
  const std::string file = "C:\\Data\\out.txt";
  ASSERT_EQ(Files().CreateDirectories("C:\\Data"), kErrorSuccess);
  const struct {
    const char* before;  // nullptr: no file
    const char* text;
    const char* top;
    std::string after;
  } cases[] = {
      {nullptr, "x", "TRUE", "x\r\n"},
      {nullptr, "", "FALSE", "\r\n"},
      {"a\nb", "c", "FALSE", "a\r\nb\r\nc\r\n"},
      {"a\rb\r\n", "c", "TRUE", "c\r\na\r\nb\r\n"},
      {"a\r\n", "one$NEWLINE$two", "FALSE", "a\r\none\r\ntwo\r\n"},
      // Bytes the code page leaves undefined stay as they were; the new text is ANSI.
      {"\x81\x8D\x8F\x90\x9D\r\n", "caf\xC3\xA9", "FALSE", "\x81\x8D\x8F\x90\x9D\r\ncaf\xE9\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    Files().DeleteFile(file);
    if (c.before) Write(file, c.before);
    S("Write to Text File", {file, c.text, c.top});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Read(file), c.after);
  }
  // A read-only file is written, and made normal.
  Write(file, "a\r\n");
  ASSERT_EQ(Files().SetAttributes(file, kAttrReadOnly), kErrorSuccess);
  S("Write to Text File", {file, "b", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Read(file), "a\r\nb\r\n");
  uint32_t attributes = 0;
  ASSERT_EQ(Files().GetAttributes(file, attributes), kErrorSuccess);
  EXPECT_EQ(attributes & kAttrReadOnly, 0u);
  // One that cannot be read (another program holds it without sharing) is left alone.
  std::unique_ptr<FileHandle> held;
  ASSERT_EQ(Files().OpenFile(file, FileAccess::ReadWrite, FileShare::None,
                             FileDisposition::OpenExisting, held),
            kErrorSuccess);
  S("Write to Text File", {file, "c", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  held.reset();
  EXPECT_EQ(Read(file), "a\r\nb\r\n");
  std::vector<FileInfo> left;
  Files().FindFiles("C:\\Data\\*", left);
  EXPECT_EQ(left.size(), 1u) << "no staging file is left";
}

TEST_F(FileCommandsTest, IniValuesFollowTheProfileRules) {
  const std::string ini =
      "top=before any section\r\n"
      "[Main]\r\n"
      "  Key =  \" quoted value \"  \r\n"
      "key=second\r\n"
      "Single='one'\r\n"
      "Odd=\"open\r\n"
      "Empty=\r\n"
      "[main]\r\n"
      "Other=later section\r\n"
      "[Long]\r\n"
      "Value=" +
      std::string(26500, 'v') + "\r\n";
  Write("C:\\Data\\app.ini", ini);
  Write("C:\\Windows\\acme.ini", "[Main]\r\nKey=from the Windows folder\r\n");
  Write("C:\\Data\\wide.ini",
        std::string("\xFF\xFE", 2) + Utf8ToUtf16LeBytes("[S]\r\nK=\xE2\x82\xAC wide\r\n"));
  const struct {
    const char* file;
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"C:\\Data\\app.ini", "MAIN", "KEY", " quoted value "},
      {"C:\\Data\\app.ini", "Main", "Single", "one"},
      {"C:\\Data\\app.ini", "Main", "Odd", "\"open"},
      {"C:\\Data\\app.ini", "Main", "Empty", ""},
      {"C:\\Data\\app.ini", "main", "Other", ""},  // the first section of a name counts
      {"C:\\Data\\app.ini", "Main", "", ""},       // no list of keys
      {"C:\\Data\\app.ini", "", "Key", ""},
      {"C:\\Data\\app.ini", "Long", "Value", std::string(25999, 'v')},
      {"C:\\Data\\none.ini", "Main", "Key", ""},
      {"acme.ini", "Main", "Key", "from the Windows folder"},
      {"C:\\Data\\wide.ini", "S", "K", "\xE2\x82\xAC wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " [" + c.section + "] " + c.key);
    S("Set Variable", {"VALUE", "before"});
    S("Get INI File Settings", {"VALUE", c.file, c.section, c.key});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("VALUE"), c.value);
  }
}

TEST_F(FileCommandsTest, TheSixtyFourBitModeChoosesTheSystemFolder) {
  const bool redirected = Files().SetThreadRedirection(false);
  Write("C:\\Windows\\System32\\Acme\\which.txt", "64\r\n");
  Write("C:\\Windows\\SysWOW64\\Acme\\which.txt", "32\r\n");
  Files().SetThreadRedirection(redirected);
  for (const bool x64 : {false, true}) {
    SCOPED_TRACE(x64 ? "x64" : "Win32");
    if (x64) S("Set 64 Bit Mode", {"FALSE", "FALSE", "TRUE"});
    S("Read from Text File", {"C:\\Windows\\System32\\Acme\\which.txt", "WHICH", ""});
    S("Find All Files", {"C:\\Windows\\System32\\Acme\\*.*", "FALSE", "FALSE", "LIST"});
    S("Does File/Folder Exist", {"THERE", "C:\\Windows\\System32\\Acme\\which.txt", "TRUE"});
    S("Write to Text File", {"C:\\Windows\\System32\\Acme\\which.txt", "written", "FALSE"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("WHICH"), x64 ? "64" : "32");
    EXPECT_EQ(Value("LIST"), "C:\\Windows\\System32\\Acme\\which.txt");
    EXPECT_EQ(Value("THERE"), "TRUE");
    EXPECT_TRUE(Files().ThreadRedirection()) << "the statement's mode was its own";
  }
  Files().SetThreadRedirection(false);
  EXPECT_EQ(Read("C:\\Windows\\System32\\Acme\\which.txt"), "64\r\nwritten\r\n");
  EXPECT_EQ(Read("C:\\Windows\\SysWOW64\\Acme\\which.txt"), "32\r\nwritten\r\n");
  Files().SetThreadRedirection(redirected);
}

}  // namespace
}  // namespace tovrin
