// The file commands that act while the script runs: existence, versions, the file list, the
// recursive delete, text files read and written, INI values, XML read and edited. Run in
// scripts on a machine.
#include <gtest/gtest.h>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/ScriptRun.h"
#include "script/CommaText.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestImage.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;

// Builds scripts statement by statement with S and runs them with Run, on one TestMachine per
// test. Files written by the helpers or by an earlier Run stay visible to later runs in the same
// test; variables do not.
class FileCommandsTest : public ::testing::Test {
 public:
  // Every run gets this temp folder through services.facts.
  FileCommandsTest() { facts_.tempFolder = "C:\\Users\\user\\AppData\\Local\\Temp\\"; }

  // Statements collect in builder_ until the next Run, so a test can queue several and run them as
  // one script.
  FileCommandsTest& S(const std::string& name, const std::vector<std::string>& params = {}) {
    builder_.Add(name, params);
    return *this;
  }
  // Runs what was built on a fresh store; returns the exit code.
  uint32_t Run() {
    // Resetting builder_ and clearing vars_ makes each Run start an empty script with no values
    // left from the last one. A "before" value that a case checks is therefore always set in the
    // same run.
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
    // ASSERT inside a void helper returns only from the helper, so a failed write marks the test
    // failed but the caller carries on.
    ASSERT_EQ(Files().CreateDirectories(std::string(winpath::Parent(path))), kErrorSuccess);
    ASSERT_EQ(Files().WriteFile(path, bytes), kErrorSuccess) << path;
  }
  std::string Read(const std::string& path) {
    std::string bytes;
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; a failed read gives the empty text.
    EXPECT_EQ(Files().ReadFile(path, bytes), kErrorSuccess) << path;
    return bytes;
  }
  // A host link at a path of the machine to another path of the machine.
  void Link(const std::string& link, const std::string& target) {
    std::string hostLink;
    std::string hostTarget;
    // Both machine paths are mapped to host paths and the link is made on the host, so the
    // machine's own file code meets a link it never created.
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

// The third parameter of Does File/Folder Exist picks the kind: TRUE wants a file and FALSE a
// folder. So acme.exe asked as a folder and C:\Acme asked as a file both give FALSE.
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
    // The empty fourth parameter makes the fifth, a version text, the comparison.
    S("Check File Version", {"NEWER", "C:\\Acme\\acme.exe", "FALSE", "", c.text});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("NEWER"), c.greater);
  }
  S("Check File Version", {"NEWER", "C:\\Acme\\acme.exe", "FALSE", "", "1.x.3"});
  EXPECT_EQ(Run(), 11u) << "a number before a dot must be one";
}

// Entries are joined by "|", and a path with a blank is wrapped in quotes. With recursion, each
// subfolder's entries come before the folder's own files, deepest first, and when folders are
// listed a folder follows its contents. The links Loop and Out are listed as folders but never
// descended into, so o.txt and a second pass over C:\Data never appear.
TEST_F(FileCommandsTest, TheFileListPutsAFolderAfterItsContentsAndFilesAfterSubfolders) {
  for (const char* file : {"C:\\Data\\b.txt", "C:\\Data\\A.TXT", "C:\\Data\\_x.txt",
                           "C:\\Data\\notes.doc", "C:\\Data\\noext", "C:\\Data\\Sub Dir\\c.txt",
                           "C:\\Data\\Sub Dir\\Deep\\d.txt", "C:\\Data\\Sub Dir\\Deep\\e.doc"}) {
    Write(file, "x");
  }
  Write("C:\\Outside\\o.txt", "o");
  Link("C:\\Data\\Loop", "C:\\Data");    // back to an ancestor
  Link("C:\\Data\\Out", "C:\\Outside");  // to a folder outside the mask
  // sub starts with the opening quote; each entry under it closes its quote before the "|".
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
    // FOUND starts as "before", so the empty results prove the list is stored even when nothing
    // matches.
    S("Set Variable", {"FOUND", "before"});
    S("Find All Files", {c.mask, c.recurse, c.folders, "FOUND"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("FOUND"), c.list);
  }
}

// KUVO_IsCancelled set before the search stands for a cancel. With ABORTONERROR FALSE the run goes
// on with exit 0, FOUND keeps "before" and ABORTEDONERROR is set. With ABORTONERROR TRUE the run
// stops before AFTER is set.
TEST_F(FileCommandsTest, ACancelledSearchStoresNoPartOfItsList) {
  Write("C:\\Data\\a.txt", "x");
  S("Set Variable", {"FOUND", "before"});
  S("Set Variable", {"ABORTONERROR", "FALSE"});
  S("Set Variable", {"KUVO_IsCancelled", "TRUE"});  // the user cancelled as the search began
  S("Find All Files", {"C:\\Data\\*.*", "TRUE", "TRUE", "FOUND"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("FOUND"), "before");
  EXPECT_EQ(Value("ABORTEDONERROR"), "TRUE");
  S("Set Variable", {"ABORTONERROR", "TRUE"});
  S("Set Variable", {"KUVO_IsCancelled", "TRUE"});
  S("Find All Files", {"C:\\Data\\*.*", "TRUE", "TRUE", "FOUND"});
  S("Set Variable", {"AFTER", "reached"});
  EXPECT_NE(Run(), 0u) << "the cancel ends the run";
  EXPECT_NE(Value("AFTER"), "reached");
}

// Every *.txt under the folder is deleted, read-only ones too, and each folder left empty is
// removed, down an 80-level chain. Links are removed, not followed, so o.txt outside stays.
// C:\Data and Mixed stay because they still hold .doc files.
TEST_F(FileCommandsTest, TheRecursiveDeleteTakesTheMatchingFilesAndTheFoldersTheyEmptied) {
  for (const char* file :
       {"C:\\Data\\a.txt", "C:\\Data\\keep.doc", "C:\\Data\\Only\\b.txt",
        "C:\\Data\\Only\\Deeper\\c.txt", "C:\\Data\\Mixed\\d.txt", "C:\\Data\\Mixed\\e.doc"}) {
    Write(file, "x");
  }
  ASSERT_EQ(Files().SetAttributes("C:\\Data\\Only\\b.txt", kAttrReadOnly), kErrorSuccess);
  Write("C:\\Outside\\o.txt", "o");
  Link("C:\\Data\\Out", "C:\\Outside");
  // A link back to C:\Data inside Only; following it would reach the whole tree again, yet Only
  // must still vanish.
  Link("C:\\Data\\Only\\Up", "C:\\Data");
  ASSERT_EQ(Files().SetAttributes("C:\\Data\\Mixed", kAttrHidden), kErrorSuccess);
  // Eighty nested "\d" folders make a path of 173 characters. Each level must be emptied and
  // removed once bottom.txt is gone.
  std::string deep = "C:\\Data\\Chain";
  for (int i = 0; i < 80; ++i)
    deep += "\\d";
  Write(deep + "\\bottom.txt", "x");
  // The mask reaches the command through a variable, expanded before it is checked.
  S("Set Variable", {"APP", "C:\\Data"});
  S("Delete Files Recursive", {"$APP$\\*.txt"});
  ASSERT_EQ(Run(), 0u) << (ui_.boxes.empty() ? "" : ui_.boxes.back());
  for (const char* gone : {"C:\\Data\\a.txt", "C:\\Data\\Only", "C:\\Data\\Out",
                           "C:\\Data\\Mixed\\d.txt", "C:\\Data\\Chain"}) {
    EXPECT_FALSE(Files().Exists(gone)) << gone;
  }
  for (const char* kept :
       {"C:\\Data", "C:\\Data\\keep.doc", "C:\\Data\\Mixed\\e.doc", "C:\\Outside\\o.txt"}) {
    EXPECT_TRUE(Files().Exists(kept)) << kept;
  }
  uint32_t attributes = 0;
  ASSERT_EQ(Files().GetAttributes("C:\\Data\\Mixed", attributes), kErrorSuccess);
  EXPECT_TRUE(attributes & kAttrHidden) << "a folder that stays keeps its attributes";

  // Masks that could reach far beyond a setup's files stop the run and delete nothing.
  Write("C:\\Data\\x\\a.txt", "x");
  // Relative, drive-relative, root, UNC and prefixed masks, and any with "." or ".." segments, end
  // the run with the same exit code. This holds even when a mask would resolve inside C:\Data, and
  // a.txt under x must remain.
  for (const char* mask : {"*.*", "\\*.*", "x\\*.*", "C:x\\*.*", "\\x\\*.*", "C:\\*.*", "C:\\",
                           "\\\\server\\share\\*.*", "\\\\?\\UNC\\server\\share\\*.*",
                           "\\\\?\\C:\\*.*", "C:\\Data\\..\\Data\\*.*", "C:\\Data\\.\\x\\*.*"}) {
    SCOPED_TRACE(mask);
    S("Set Variable", {"EMPTY", ""});
    S("Delete Files Recursive", {mask});
    EXPECT_EQ(Run(), 11u);
    EXPECT_TRUE(Files().Exists("C:\\Data\\x\\a.txt"));
  }
  S("Set Variable", {"EMPTY", ""});
  // $EMPTY$ expands to nothing, leaving "\*.*", which is refused like the other root masks.
  S("Delete Files Recursive", {"$EMPTY$\\*.*"});
  EXPECT_EQ(Run(), 11u) << "an empty variable names no folder";
  EXPECT_TRUE(Files().Exists("C:\\Data\\keep.doc"));
}

// Each call of reads runs one script in which every Read statement is followed by appending
// "LINE/END " to SEEN. The returned text traces every read in order, and each call starts with no
// file open.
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
  // The "#READALL\\" prefix makes one read take every line still unread.
  const std::string all = "#READALL\\" + lines;
  // The three line breaks; a break at the end starts no empty line.
  for (const char* text : {"one\r\ntwo\r\nthree", "one\ntwo\nthree\n", "one\rtwo\rthree\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    Write(lines, text);
    // After the third read sets END to TRUE, a fourth starts over at the top.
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
  // Switching to OTHER.TXT and back restarts lines.txt at "one". The lower-case path is then taken
  // as the same open file, so the next read with the original spelling continues with "two".
  EXPECT_EQ(reads({lines, "C:\\Data\\OTHER.TXT", "c:\\data\\lines.txt", lines}),
            "one/FALSE first/FALSE one/FALSE two/FALSE ")
      << "another file starts from its top; the same path is the same, ignoring case";
  // For the missing file, LINE keeps "one" from the read before and END turns TRUE.
  EXPECT_EQ(reads({lines, "C:\\Data\\none.txt", lines}), "one/FALSE one/TRUE one/FALSE ")
      << "a missing file leaves the line and ends";
  // The bytes 0xE9 and 0x81 each come back as two UTF-8 bytes.
  EXPECT_EQ(reads({"C:\\Data\\ansi.txt"}), "caf\xC3\xA9 \xC2\x81/TRUE ")
      << "the ANSI code page, every byte a character";
  // LINE is never set, so the Set Variable leaves "$LINE$" as written.
  EXPECT_EQ(reads({"C:\\Data\\empty.txt"}), "$LINE$/TRUE ") << "nothing to read";

  // A write to the file being read closes it: the next read starts at the top.
  S("Set Variable", {"SEEN", ""});
  S("Read from Text File", {lines, "LINE", "END"});
  S("Read from Text File", {lines, "LINE", "END"});
  S("Write to Text File", {lines, "four", "FALSE"});
  S("Read from Text File", {lines, "LINE", "END"});
  S("Read from Text File", {all, "REST", "END"});
  ASSERT_EQ(Run(), 0u);
  // The read after the write gives "one" again. REST keeps the $NEWLINE$ markers because no Set
  // Variable expands it, and the "four" at its end shows the write appended.
  EXPECT_EQ(Value("LINE"), "one");
  EXPECT_EQ(Value("REST"), "two$NEWLINE$three$NEWLINE$four");
}

// Each case starts without the file or with the given bytes. In every case the result ends each
// line with CRLF, old lines rewritten too, and "$NEWLINE$" in the text splits it into two lines.
// TRUE as the third parameter puts the new line first.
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
    // The delete fails when no file is there; its result is ignored.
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
  // The handle opens with no sharing and stays open during the run, so the command cannot read the
  // file; the run still exits 0.
  ASSERT_EQ(Files().OpenFile(file, FileAccess::ReadWrite, FileShare::None,
                             FileDisposition::OpenExisting, held),
            kErrorSuccess);
  S("Write to Text File", {file, "c", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  // The handle is dropped before Read, which would otherwise fail on the same file.
  held.reset();
  EXPECT_EQ(Read(file), "a\r\nb\r\n");
  std::vector<FileInfo> left;
  Files().FindFiles("C:\\Data\\*", left);
  EXPECT_EQ(left.size(), 1u) << "no staging file is left";
}

// Sections and keys match regardless of case, and the first match wins: "Key" before "key=second",
// the first [Main] before [main]. Blanks around a value are trimmed and one pair of matching
// single or double quotes is removed, while an unmatched quote stays. A value over the limit is
// cut to 25999 characters. A bare file name is looked up in C:\Windows.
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
  // The UTF-16LE byte order mark, then the text in UTF-16LE; its value comes back as UTF-8.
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
    // VALUE starts as "before", so the empty results show the variable is overwritten when nothing
    // is found.
    S("Set Variable", {"VALUE", "before"});
    S("Get INI File Settings", {"VALUE", c.file, c.section, c.key});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("VALUE"), c.value);
  }
}

// The helpers write with redirection off, so System32 and SysWOW64 are each filled as named.
// Without Set 64 Bit Mode, a path under System32 reaches the SysWOW64 files, for every command in
// the run. With it, the same path reaches the System32 ones.
TEST_F(FileCommandsTest, TheSixtyFourBitModeChoosesTheSystemFolder) {
  // SetThreadRedirection returns the earlier setting, which is put back after writing and at the
  // end.
  const bool redirected = Files().SetThreadRedirection(false);
  Write("C:\\Windows\\System32\\Acme\\which.txt", "64\r\n");
  Write("C:\\Windows\\SysWOW64\\Acme\\which.txt", "32\r\n");
  Write("C:\\Windows\\System32\\Acme\\only64.txt", "");
  Write("C:\\Windows\\SysWOW64\\Acme\\only32.txt", "");
  Write("C:\\Windows\\System32\\Acme\\acme.xml", "<acme bits=\"64\"/>");
  Write("C:\\Windows\\SysWOW64\\Acme\\acme.xml", "<acme bits=\"32\"/>");
  Files().SetThreadRedirection(redirected);
  for (const bool x64 : {false, true}) {
    SCOPED_TRACE(x64 ? "x64" : "Win32");
    // Only the x64 pass sets the mode; the Win32 pass shows where System32 paths go by default.
    if (x64) S("Set 64 Bit Mode", {"FALSE", "FALSE", "TRUE"});
    S("Read from Text File", {"C:\\Windows\\System32\\Acme\\which.txt", "WHICH", ""});
    S("Find All Files", {"C:\\Windows\\System32\\Acme\\*.*", "FALSE", "FALSE", "LIST"});
    S("Does File/Folder Exist", {"THERE", "C:\\Windows\\System32\\Acme\\only64.txt", "TRUE"});
    S("Write to Text File", {"C:\\Windows\\System32\\Acme\\which.txt", "written", "FALSE"});
    S("Edit XML File", {"C:\\Windows\\System32\\Acme\\acme.xml", "", "0", "acme\\seen", "", "", "0",
                        "FALSE", "FALSE", "FALSE"});
    S("Get XML File Settings", {"BITS", "C:\\Windows\\System32\\Acme\\acme.xml", "acme", "bits"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("BITS"), x64 ? "64" : "32");
    EXPECT_EQ(Value("WHICH"), x64 ? "64" : "32");
    EXPECT_EQ(Value("LIST"), std::string("C:\\Windows\\System32\\Acme\\acme.xml|"
                                         "C:\\Windows\\System32\\Acme\\") +
                                 (x64 ? "only64.txt" : "only32.txt") +
                                 "|C:\\Windows\\System32\\Acme\\which.txt");
    EXPECT_EQ(Value("THERE"), x64 ? "TRUE" : "FALSE");
    EXPECT_TRUE(Files().ThreadRedirection()) << "the statement's mode was its own";
  }
  Files().SetThreadRedirection(false);
  // Each folder got one "written" line and one <seen/>, one from each pass.
  EXPECT_EQ(Read("C:\\Windows\\System32\\Acme\\which.txt"), "64\r\nwritten\r\n");
  EXPECT_EQ(Read("C:\\Windows\\SysWOW64\\Acme\\which.txt"), "32\r\nwritten\r\n");
  EXPECT_EQ(Read("C:\\Windows\\System32\\Acme\\acme.xml"), "<acme bits=\"64\"><seen/></acme>");
  EXPECT_EQ(Read("C:\\Windows\\SysWOW64\\Acme\\acme.xml"), "<acme bits=\"32\"><seen/></acme>");
  Files().SetThreadRedirection(redirected);
}

// A document with a document type that declares entities, one of them external.
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
    "<!DOCTYPE root [ <!ENTITY secret SYSTEM \"file:///etc/passwd\"> "
    "<!ENTITY nested \"&secret;&secret;\"> ]>\r\n"
    "<root version=\"2\">\r\n"
    "  <a><b id=\"1\">first</b><b id=\"2\">second\r\nline</b><c>x<![CDATA[<y>]]>z</c></a>\r\n"
    "  <a><b>other</b></a>\r\n"
    "  <d>caf\xE9 &amp; &secret; &nested;</d>\r\n"
    "</root>\r\n";

// Matches are listed last-first and joined by $NEWLINE$, and a line break inside a text becomes
// $NEWLINE$ too. Only the b elements under the first a are listed, and attributes are read by
// name. Entities are left as written, and a byte in the declared code page comes back as UTF-8. A
// missing or empty file gives "", but a malformed one leaves VALUE as it was.
TEST_F(FileCommandsTest, XmlValuesByElementPath) {
  Write("C:\\Data\\doc.xml", kXml);
  Write("C:\\Data\\bad.xml", "<root><a></root>");
  Write("C:\\Data\\empty.xml", "<?xml version=\"1.0\"?>");
  const struct {
    const char* file;
    const char* path;
    const char* attribute;
    const char* value;
  } cases[] = {
      {"doc.xml", "root\\a\\b", "", "second$NEWLINE$line$NEWLINE$first"},  // the last one first
      {"doc.xml", "root\\a\\b", "id", "2$NEWLINE$1"},
      {"doc.xml", "root\\a\\b", "none", ""},
      {"doc.xml", "root", "version", "2"},
      {"doc.xml", "root\\a\\c", "", "x<y>z"},                         // text and CDATA below it
      {"doc.xml", "root\\d", "", "caf\xC3\xA9 & &secret; &nested;"},  // no entity expanded
      {"doc.xml", "Root\\a\\b", "", ""},                              // names are compared exactly
      {"doc.xml", "root\\x\\b", "", ""},
      {"none.xml", "root", "", ""},
      {"empty.xml", "root", "", ""},
      {"bad.xml", "root", "", "before"},  // a parser's error: the value stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.path + " " + c.attribute);
    S("Set Variable", {"VALUE", "before"});
    S("Get XML File Settings", {"VALUE", std::string("C:\\Data\\") + c.file, c.path, c.attribute});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("VALUE"), c.value);
  }
}

TEST_F(FileCommandsTest, ADeeplyNestedFileIsReadAndEdited) {
  std::string deep = "<root>";
  // 200000 nested a elements, which must be read and edited all the same.
  for (int i = 0; i < 200000; ++i)
    deep += "<a>";
  deep += "x";
  for (int i = 0; i < 200000; ++i)
    deep += "</a>";
  deep += "</root>";
  Write("C:\\Data\\deep.xml", deep);
  S("Get XML File Settings", {"TEXT", "C:\\Data\\deep.xml", "root", ""});
  S("Evaluate XPath Query", {"C:\\Data\\deep.xml", "/root", "FOUND", "3"});
  S("Edit XML File",
    {"C:\\Data\\deep.xml", "", "0", "root\\b", "y", "", "0", "FALSE", "FALSE", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  // Both the element path and the XPath query give the text "x" of the deepest element.
  EXPECT_EQ(Value("TEXT"), "x");
  EXPECT_EQ(Value("FOUND"), "x");
  // The expected file drops the last 7 characters, "</root>", and ends with the new b before a
  // fresh "</root>", so the added element is the root's last child.
  EXPECT_EQ(Read("C:\\Data\\deep.xml"), deep.substr(0, deep.size() - 7) + "<b>y</b></root>");
}

// The kind picks what is stored: in these rows 3 gives text, 1 names, 2 values and 0 markup.
// Results are joined by $NEWLINE$ in document order, and a line break inside a text comes back as
// "\n", as the parser normalizes line ends. A relative query starts at the root element, and " + "
// runs each step from the first node the step before found. A result that is no node set, a query
// that does not parse or a kind that is no number leaves VALUE; a missing file stores "".
TEST_F(FileCommandsTest, XPathQueriesGiveMarkupNamesValuesOrText) {
  Write("C:\\Data\\doc.xml", kXml);
  const struct {
    const char* query;
    const char* kind;
    const char* value;
  } cases[] = {
      {"/root/a/b", "3", "first$NEWLINE$second\nline$NEWLINE$other"},
      {"/root/a/b", "1", "b$NEWLINE$b$NEWLINE$b"},
      {"/root/a/b", "2", "$NEWLINE$$NEWLINE$"},  // elements have no value
      {"/root/a/b/@id", "0", "id=\"1\"$NEWLINE$id=\"2\""},
      {"/root/a/b/@id", "1", "id$NEWLINE$id"},
      {"/root/a/b/@id", "2", "1$NEWLINE$2"},
      {"a/b[1]", "0", "<b id=\"1\">first</b>$NEWLINE$<b>other</b>"},  // from the root element
      {"//c/node()", "1", "#text$NEWLINE$#cdata-section$NEWLINE$#text"},
      {"a + b", "3", "first$NEWLINE$second\nline"},  // each step from the last one's first node
      {" a + b/@id + .. ", "1", "b"},
      {"x + b", "3", ""},  // no node to go on from
      {"//d", "3", "caf\xC3\xA9 & &secret; &nested;"},
      {"//none", "3", ""},
      {"count(//b)", "3", "before"},  // no node set
      {"/root/[", "3", "before"},
      {"/root", "x", "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " " + c.kind);
    S("Set Variable", {"VALUE", "before"});
    S("Evaluate XPath Query", {"C:\\Data\\doc.xml", c.query, "VALUE", c.kind});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Value("VALUE"), c.value);
  }
  S("Set Variable", {"VALUE", "before"});
  S("Evaluate XPath Query", {"C:\\Data\\none.xml", "/root", "VALUE", "3"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Value("VALUE"), "");
}

// The attributes parameter: a comma text of name and value pairs.
std::string Attributes(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Each pair is first made a two-item comma text, and those items are joined into one more comma
  // text, so the parameter is a comma text of comma texts.
  std::vector<std::string> items;
  for (const auto& [name, value] : pairs)
    items.push_back(ToCommaText({name, value}));
  return ToCommaText(items);
}

// Parameters are file, encoding, format, element path, text, attributes, action and all, then the
// white-space and backup flags. The case names give the actions: add or update (0), update only
// (1), add (2), delete (3) and remove attributes (4). With all FALSE a delete takes the last match
// only, and an add where an equal element exists adds one anyway; with all TRUE that add leaves
// the file alone. Empty names in the path are skipped, and $NEWLINE$ in the text is written as
// CRLF.
TEST_F(FileCommandsTest, EditXmlAddsUpdatesAndRemovesElements) {
  const std::string file = "C:\\Data\\edit.xml";
  const std::string declaration = "<?xml version=\"1.0\"?>";
  const std::string two =
      declaration + "<root><a><b k=\"v\">t</b><b>u</b><b k=\"v\">t</b><c/></a></root>";
  const std::string twoAs = declaration + "<root><a><b/></a><a><b/></a></root>";
  const struct {
    const char* name;
    std::string before;  // empty: no file
    std::string path;
    std::string text;
    std::string attributes;
    const char* action;
    const char* all;
    std::string after;
  } cases[] = {
      {"a new file", "", "root\\a\\b", "t", Attributes({{"k", "v"}}), "0", "FALSE",
       declaration + "<root><a><b k=\"v\">t</b></a></root>"},
      {"update the last b", two, "root\\a\\b", "new", Attributes({{"k", "w"}, {"n", "1"}}), "0",
       "FALSE",
       declaration + "<root><a><b k=\"v\">t</b><b>u</b><b k=\"w\" n=\"1\">new</b><c/></a></root>"},
      {"update every b", two, "root\\a\\b", "", Attributes({{"k", "w"}}), "1", "TRUE",
       declaration + "<root><a><b k=\"w\">t</b><b>u</b><b k=\"w\">t</b><c/></a></root>"},
      {"update only: nothing to update", two, "root\\a\\x", "new", "", "1", "FALSE", two},
      {"add one that exists", two, "root\\a\\b", "t", Attributes({{"k", "v"}}), "2", "TRUE", two},
      {"add a new one anyway", two, "root\\a\\b", "t", Attributes({{"k", "v"}}), "2", "FALSE",
       declaration +
           "<root><a><b k=\"v\">t</b><b>u</b><b k=\"v\">t</b><c/><b k=\"v\">t</b></a></root>"},
      {"delete the last match", two, "root\\a\\b", "t", Attributes({{"k", "v"}}), "3", "FALSE",
       declaration + "<root><a><b k=\"v\">t</b><b>u</b><c/></a></root>"},
      {"delete every match", two, "root\\a\\b", "t", Attributes({{"k", "v"}}), "3", "TRUE",
       declaration + "<root><a><b>u</b><c/></a></root>"},
      {"delete none that differs", two, "root\\a\\b", "t", "", "3", "TRUE", two},
      {"remove the root", two, "root", "", "", "3", "FALSE", declaration},
      {"remove one attribute", two, "root\\a\\b", "", Attributes({{"k", ""}}), "4", "TRUE",
       declaration + "<root><a><b>t</b><b>u</b><b>t</b><c/></a></root>"},
      {"remove every attribute", declaration + "<root><a x=\"1\" y=\"2\"/></root>", "root\\a", "",
       "", "4", "FALSE", declaration + "<root><a/></root>"},
      {"path with empty names", two, "\\root\\\\a\\c\\", "deep", "", "0", "FALSE",
       declaration + "<root><a><b k=\"v\">t</b><b>u</b><b k=\"v\">t</b><c>deep</c></a></root>"},
      // Above the last name, the last element of a name is taken; with all matches, the first.
      {"the last a", twoAs, "root\\a\\b", "x", "", "0", "FALSE",
       declaration + "<root><a><b/></a><a><b>x</b></a></root>"},
      {"the first a when all match", twoAs, "root\\a\\b", "x", "", "0", "TRUE",
       declaration + "<root><a><b>x</b></a><a><b/></a></root>"},
      {"a text of lines", declaration + "<root/>", "root\\p", "one$NEWLINE$two", "", "0", "FALSE",
       declaration + "<root><p>one\r\ntwo</p></root>"},
      {"a document type stays", "<!DOCTYPE root><root/>", "root\\a", "", "", "0", "FALSE",
       "<!DOCTYPE root><root><a/></root>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own file, or from none when before is empty.
    Files().DeleteFile(file);
    Files().CreateDirectories("C:\\Data");
    if (!c.before.empty()) Write(file, c.before);
    S("Edit XML File",
      {file, "", "0", c.path, c.text, c.attributes, c.action, c.all, "FALSE", "FALSE"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Read(file), c.after);
  }
}

// In every case the file must stay byte for byte as it was, no backup may appear, and the run
// still exits 0. The causes are a strict parse failure, another root name, an invalid element or
// attribute name, an action or format that is no number, or nothing to update. Each run sets
// 64-bit mode and asks for a backup, so the test also checks that redirection is back as before.
TEST_F(FileCommandsTest, EditXmlLeavesAFileItCannotTakeAsItIs) {
  const std::string file = "C:\\Data\\keep.xml";
  const struct {
    const char* name;
    std::string before;
    std::string path;
    std::string attributes;
    const char* action;
    const char* format;
  } cases[] = {
      {"malformed", "<root><a></root>", "root\\a", "", "0", "0"},
      {"another root", "<other><a/></other>", "root\\a", "", "0", "0"},
      {"another root, adding", "<other/>", "root\\a", "", "2", "0"},
      {"another root, deleting", "<other/>", "root", "", "3", "0"},
      {"declared entities", kXml, "root\\a", "", "0", "0"},
      {"an element name that is none", "<root/>", "root\\1a", "", "0", "0"},
      {"an attribute name that is none", "<root/>", "root\\a", Attributes({{"a b", "1"}}), "0",
       "0"},
      {"an action that is no number", "<root/>", "root\\a", "", "add", "0"},
      {"a format that is no number", "<root/>", "root\\a", "", "0", "flat"},
      {"no root to update", "<?xml version=\"1.0\"?>", "root\\a", "", "1", "0"},
      // What a lenient parser lets through would not be written back as it was.
      {"no XML", "hello world", "root\\a", "", "0", "0"},
      {"only a comment", "<!-- nothing -->", "root\\a", "", "0", "0"},
      {"text after the root", "<root/>junk", "root\\a", "", "0", "0"},
      {"text before the root", "junk<root/>", "root\\a", "", "0", "0"},
      {"two roots", "<root/><root/>", "root\\a", "", "0", "0"},
      {"an attribute twice", "<root x='1' x='2'/>", "root\\a", "", "0", "0"},
      {"a bare ampersand", "<root>x & y</root>", "root\\a", "", "0", "0"},
      {"a < in an attribute", "<root x='<'/>", "root\\a", "", "0", "0"},
  };
  // Taken once before the loop; every run must end with this same setting.
  const bool redirected = Files().ThreadRedirection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(file, c.before);
    S("Set 64 Bit Mode", {"FALSE", "FALSE", "TRUE"});
    S("Edit XML File",
      {file, "", c.format, c.path, "x", c.attributes, c.action, "FALSE", "FALSE", "TRUE"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Read(file), c.before);
    EXPECT_FALSE(Files().Exists(file + ".backup. 0")) << "no backup of a file left alone";
    EXPECT_EQ(Files().ThreadRedirection(), redirected) << "as it was";
  }
}

// The declared windows-1252 is kept: the euro sign is written as its byte 0x80, and "ł", which the
// code page lacks, as the reference &#322;.
TEST_F(FileCommandsTest, EditXmlKeepsTheEncodingFormatsAndBacksUp) {
  const std::string file = "C:\\Data\\enc.xml";
  // The declared code page, with what it cannot hold as character references.
  Write(file, "<?xml version=\"1.0\" encoding=\"windows-1252\"?><root>caf\xE9</root>");
  S("Edit XML File",
    {file, "", "0", "root\\a", "\xE2\x82\xAC \xC5\x82", "", "0", "FALSE", "FALSE", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(
      Read(file),
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><root>caf\xE9<a>\x80 &#322;</a></root>");
  // UTF-16 with its byte order mark stays so.
  const std::string wide = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><root/>";
  Write(file, std::string("\xFF\xFE", 2) + Utf8ToUtf16LeBytes(wide));
  // The file is UTF-16LE with its mark, and the edited document is written back in the same form.
  S("Edit XML File",
    {file, "", "0", "root\\a", "\xE2\x82\xAC", "", "0", "FALSE", "FALSE", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Read(file), std::string("\xFF\xFE", 2) +
                            Utf8ToUtf16LeBytes("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                               "<root><a>\xE2\x82\xAC</a></root>"));
  // A new file's declaration names the encoding asked for, and is written in it.
  Files().DeleteFile(file);
  // The second parameter names the encoding for a new file, in which é is written as the byte
  // 0xE9.
  S("Edit XML File",
    {file, "ISO-8859-1", "0", "root", "\xC3\xA9", "", "0", "FALSE", "FALSE", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Read(file), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root>\xE9</root>");
  Files().DeleteFile(file);
  S("Edit XML File", {file, "UTF-16", "0", "root", "", "", "0", "FALSE", "FALSE", "FALSE"});
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Read(file),
            std::string("\xFF\xFE", 2) +
                Utf8ToUtf16LeBytes("<?xml version=\"1.0\" encoding=\"UTF-16\"?><root/>"))
      << "UTF-16 with its byte order mark";

  // Formats: one node a line, indented; the white space of the old layout does not stay.
  const std::string laidOut = "<root>\n   <a>x</a>\n      <b/>\n</root>";
  // Format 1 writes one node a line without indent and format 2 indents with tabs, both writing
  // empty elements with " />". Format 0 with the white-space flag TRUE keeps the old spacing and
  // adds <c/> with none.
  const struct {
    const char* format;
    const char* preserve;
    std::string after;
  } formats[] = {
      {"1", "FALSE", "<root>\n<a>x</a>\n<b />\n<c />\n</root>\n"},
      {"2", "FALSE", "<root>\n\t<a>x</a>\n\t<b />\n\t<c />\n</root>\n"},
      {"0", "TRUE", "<root>\n   <a>x</a>\n      <b/>\n<c/></root>"},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(std::string(f.format) + " " + f.preserve);
    Write(file, laidOut);
    S("Edit XML File", {file, "", f.format, "root\\c", "", "", "0", "FALSE", f.preserve, "FALSE"});
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(Read(file), f.after);
  }

  // Backups take the first free number and never replace one.
  Write(file, "<root/>");
  // ".backup. 0" already exists, so the first run backs up to 1 and the second, finding 1 taken
  // too, to 2. Each backup holds the file as it was before that run.
  Write(file + ".backup. 0", "older");
  for (int i = 0; i < 2; ++i) {
    // Action 2 with all FALSE adds one a on each run, so the second backup holds the first run's
    // result.
    S("Edit XML File", {file, "", "0", "root\\a", "", "", "2", "FALSE", "FALSE", "TRUE"});
    ASSERT_EQ(Run(), 0u);
  }
  EXPECT_EQ(Read(file + ".backup. 0"), "older");
  EXPECT_EQ(Read(file + ".backup. 1"), "<root/>");
  EXPECT_EQ(Read(file + ".backup. 2"), "<root><a/></root>");
}

}  // namespace
}  // namespace tovrin
