/*
 * Tests 8.3 short names. The pure helpers IsShortName, ShortNameStemOf and MakeShortName decide
 * what a valid short name is and how one is generated from a long name and a number. The sandbox
 * file system hands those names out per folder, keeps them while the entry lives, resolves short
 * components in every path it takes, and translates both ways with GetShortPathName and
 * GetLongPathName. Names are recorded in the machine database (the short_names table), so
 * platforms opened again on the same folder, even concurrently, see the same names. Older
 * databases gain the newer tables when they are opened.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/sandbox/MachineDb.h"
#include "platform/sandbox/ShortName.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::TestMachine;

// The name a long name gets when nothing else in its folder competes for it (or the n-th).
std::string Generated(std::string_view name, int n = 1) {
  // The stem comes from the long name alone, so this is the name with no sibling taken into
  // account; the file-system tests below show how siblings shift the number.
  return sandbox::MakeShortName(sandbox::ShortNameStemOf(name), n);
}

// A valid short name has at most eight characters, then optionally a dot and at most three more.
// Lowercase letters, digits and a tilde are allowed. Spaces, a second dot, any of + , ; = [ ],
// bytes outside ASCII, an empty base, "." and ".." are not.
TEST(ShortName, ValidShortNamesAreTheirOwn) {
  for (const char* name :
       {"FILE.TXT", "readme.txt", "x", "ABCDEFGH.ABC", "Windows", "a~1.b", "setup.c", "12345678"}) {
    EXPECT_TRUE(sandbox::IsShortName(name)) << name;
  }
  for (const char* name : {"Program Files", "a b.txt", "a.b.c", "abc.defg", "ABCDEFGHI", "a+b",
                           "x,y", "k;l", "a=b", "[x]", "caf\xC3\xA9", ".txt", ".", ".."}) {
    EXPECT_FALSE(sandbox::IsShortName(name)) << name;
  }
}

// Generated names are uppercase. Spaces and every dot but the last are dropped from the base, and
// each of + , ; = [ ] becomes "_". Example: "[x]=y;z,w" gives _X__Y_Z_W, cut to _X__Y_. The
// extension is the first three characters after the last dot, with spaces removed: "page.h tml"
// gives HTM. A leading dot is dropped, so ".profile" has no extension. The base is shortened so
// that base, tilde and number fit eight characters: ~10 leaves five, ~999999 leaves one, and
// ~1000000 leaves none, which gives an empty result.
TEST(ShortName, GeneratedNamesFollowWindows) {
  struct Case {
    const char* name;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"Program Files", 1, "PROGRA~1"},
      {"Program Files (x86)", 2, "PROGRA~2"},
      {"Common Files", 1, "COMMON~1"},
      {"setup.config", 1, "SETUP~1.CON"},
      {"a.b.c.txt", 1, "ABC~1.TXT"},
      {"abcdefghi.txt", 1, "ABCDEF~1.TXT"},
      {"my file.txt", 1, "MYFILE~1.TXT"},
      {"ab cd", 1, "ABCD~1"},
      {"a+b.txt", 1, "A_B~1.TXT"},
      {"[x]=y;z,w.doc", 1, "_X__Y_~1.DOC"},
      {"caf\xC3\xA9 au lait.txt", 1, "CAF_AU~1.TXT"},
      {"x.html", 1, "X~1.HTM"},
      {"archive.tar.gz", 1, "ARCHIV~1.GZ"},
      {"page.h tml", 1, "PAGE~1.HTM"},
      {".profile", 1, "PROFIL~1"},
      {"Program Files", 10, "PROGR~10"},
      {"Program Files", 100, "PROG~100"},
      {"Program Files", 999999, "P~999999"},
      {"Program Files", 1000000, ""},  // no room left for any of the base
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Generated(c.name, c.n), c.expected) << c.name << " ~" << c.n;
  }
}

// Every test starts on a fresh machine with an empty C:\Work.
class SandboxFileSystemShortNames : public ::testing::Test {
 protected:
  SandboxFileSystemShortNames() : fs_(machine_.files()) {
    EXPECT_EQ(fs_.CreateDirectories("C:\\Work"), kErrorSuccess);
  }
  // Returns "error N" instead of the path on failure, so a failed comparison shows the error code.
  std::string Short(std::string_view path) {
    std::string out;
    const WinError err = fs_.GetShortPathName(path, out);
    return err == kErrorSuccess ? out : "error " + std::to_string(err);
  }
  std::string Long(std::string_view path) {
    std::string out;
    const WinError err = fs_.GetLongPathName(path, out);
    return err == kErrorSuccess ? out : "error " + std::to_string(err);
  }
  // Makes a file and dates its creation, which orders the numbering of its siblings.
  void Make(const std::string& path, FileTime created) {
    // The file's content is its own path, which is enough to create it.
    ASSERT_EQ(fs_.WriteFile(path, path), kErrorSuccess);
    ASSERT_EQ(fs_.SetTimes(path, &created, nullptr, nullptr), kErrorSuccess);
  }

  // Only the order of these two creation times matters: kOld sorts before kNew.
  static constexpr FileTime kOld = 130000000000000000ull;
  static constexpr FileTime kNew = kOld + 1000;
  TestMachine machine_;
  sandbox::SandboxFileSystem& fs_;
};

// The numbers on a fresh machine are not alphabetical: Program Files (x86) has ~2 and ProgramData
// has ~3. Names that are already valid short names, such as Windows and System32, come back
// unchanged in their stored case. The root and a trailing backslash are kept.
TEST_F(SandboxFileSystemShortNames, AFreshMachineNumbersItsFoldersAsWindowsDoes) {
  EXPECT_EQ(Short("C:\\Program Files (x86)"), "C:\\PROGRA~2");
  EXPECT_EQ(Short("C:\\Program Files"), "C:\\PROGRA~1");
  EXPECT_EQ(Short("C:\\ProgramData"), "C:\\PROGRA~3");
  EXPECT_EQ(Short("c:\\program files\\common files"), "C:\\PROGRA~1\\COMMON~1");
  EXPECT_EQ(Short("C:\\Windows\\System32"), "C:\\Windows\\System32");
  EXPECT_EQ(Short("C:\\"), "C:\\");
  EXPECT_EQ(Short("C:\\Program Files\\"), "C:\\PROGRA~1\\");
  // Another process sees the same names.
  auto other = machine_.OpenAgain(false);
  std::string shortPath;
  // Reading through the second platform gives the same name, because the names come from the
  // shared database.
  ASSERT_EQ(other->Files().GetShortPathName("C:\\Program Files (x86)", shortPath), kErrorSuccess);
  EXPECT_EQ(shortPath, "C:\\PROGRA~2");
}

TEST_F(SandboxFileSystemShortNames, ANameOnceGivenStaysWhileTheFileLives) {
  Make("C:\\Work\\Long File.txt", kNew);
  EXPECT_EQ(Short("C:\\Work\\Long File.txt"), "C:\\Work\\LONGFI~1.TXT");
  // An older sibling that competes for the number does not take it away.
  Make("C:\\Work\\Long Filer.txt", kOld);
  EXPECT_EQ(Short("C:\\Work\\Long File.txt"), "C:\\Work\\LONGFI~1.TXT");
  EXPECT_EQ(Short("C:\\Work\\Long Filer.txt"), "C:\\Work\\LONGFI~2.TXT");
  // Nor does a sibling going away or a new one coming.
  ASSERT_EQ(fs_.DeleteFile("C:\\Work\\Long Filer.txt"), kErrorSuccess);
  // Deleting Long Filer.txt frees ~2, and the new Long Files.txt takes it while Long File.txt
  // keeps ~1.
  Make("C:\\Work\\Long Files.txt", kOld);
  EXPECT_EQ(Short("C:\\Work\\Long File.txt"), "C:\\Work\\LONGFI~1.TXT");
  EXPECT_EQ(Short("C:\\Work\\Long Files.txt"), "C:\\Work\\LONGFI~2.TXT");
}

TEST_F(SandboxFileSystemShortNames, SiblingsAreNumberedTogetherOldestFirst) {
  // A real name that no short name may shadow; made first, as afterwards the name would be the
  // short name of one of the others, as on Windows.
  Make("C:\\Work\\SETUPL~1.TXT", kNew);
  Make("C:\\Work\\Setup Log A.txt", kNew);
  Make("C:\\Work\\Setup Log B.txt", kOld);
  // Both files compete for the numbers left after the real SETUPL~1.TXT. B is older, so it gets ~2
  // and A gets ~3: siblings are numbered together on the first request, oldest first, skipping
  // names that exist.
  EXPECT_EQ(Short("C:\\Work\\Setup Log A.txt"), "C:\\Work\\SETUPL~3.TXT");
  EXPECT_EQ(Short("C:\\Work\\Setup Log B.txt"), "C:\\Work\\SETUPL~2.TXT");
  EXPECT_EQ(Short("C:\\Work\\SETUPL~1.TXT"), "C:\\Work\\SETUPL~1.TXT");
  // The same creation time: the names decide, ignoring case.
  Make("C:\\Work\\data file b", kOld);
  Make("C:\\Work\\Data File A", kOld);
  // With equal times, "Data File A" sorts before "data file b" ignoring case, so it gets ~1 even
  // though it was made second.
  EXPECT_EQ(Short("C:\\Work\\data file b"), "C:\\Work\\DATAFI~2");
  EXPECT_EQ(Short("C:\\Work\\Data File A"), "C:\\Work\\DATAFI~1");
}

TEST_F(SandboxFileSystemShortNames, ADeletedFileComesBackWithANewName) {
  Make("C:\\Work\\Report One.doc", kOld);
  Make("C:\\Work\\Report Two.doc", kNew);
  EXPECT_EQ(Short("C:\\Work\\Report One.doc"), "C:\\Work\\REPORT~1.DOC");
  EXPECT_EQ(Short("C:\\Work\\Report Two.doc"), "C:\\Work\\REPORT~2.DOC");
  // Deleting Report One frees ~1, and Report Three, asked for afterwards, takes it. Report One,
  // made again with its old time, then gets ~3, because ~2 is still held.
  ASSERT_EQ(fs_.DeleteFile("C:\\Work\\Report One.doc"), kErrorSuccess);
  Make("C:\\Work\\Report Three.doc", kNew + 1);
  EXPECT_EQ(Short("C:\\Work\\Report Three.doc"), "C:\\Work\\REPORT~1.DOC");
  Make("C:\\Work\\Report One.doc", kOld);
  EXPECT_EQ(Short("C:\\Work\\Report One.doc"), "C:\\Work\\REPORT~3.DOC");

  // A folder goes with the names of everything in it.
  ASSERT_EQ(fs_.CreateDirectories("C:\\Work\\Old Stuff\\Deep Inside"), kErrorSuccess);
  EXPECT_EQ(Short("C:\\Work\\Old Stuff\\Deep Inside"), "C:\\Work\\OLDSTU~1\\DEEPIN~1");
  // Removing the tree drops the folder's short name along with those of its contents, so the old
  // short path no longer resolves and the read fails with path not found.
  ASSERT_EQ(fs_.RemoveTree("C:\\Work\\Old Stuff"), kErrorSuccess);
  std::string contents;
  EXPECT_EQ(fs_.ReadFile("C:\\Work\\OLDSTU~1\\DEEPIN~1", contents), kErrorPathNotFound);
}

TEST_F(SandboxFileSystemShortNames, ARenamedEntryLosesItsNameAndWhatIsInsideKeepsTheirs) {
  ASSERT_EQ(fs_.CreateDirectories("C:\\Work\\Long Folder"), kErrorSuccess);
  Make("C:\\Work\\Long Folder\\Inner Long B.txt", kNew);
  EXPECT_EQ(Short("C:\\Work\\Long Folder\\Inner Long B.txt"), "C:\\Work\\LONGFO~1\\INNERL~1.TXT");
  Make("C:\\Work\\Long Folder\\Inner Long A.txt", kOld);
  EXPECT_EQ(Short("C:\\Work\\Long Folder\\Inner Long A.txt"), "C:\\Work\\LONGFO~1\\INNERL~2.TXT");

  // The moved folder gets a new short name from its new name, while the files inside keep ~1 and
  // ~2.
  ASSERT_EQ(fs_.MoveFile("C:\\Work\\Long Folder", "C:\\Work\\Zed Long Folder", 0), kErrorSuccess);
  EXPECT_EQ(Short("C:\\Work\\Zed Long Folder\\Inner Long B.txt"),
            "C:\\Work\\ZEDLON~1\\INNERL~1.TXT");
  EXPECT_EQ(Short("C:\\Work\\Zed Long Folder\\Inner Long A.txt"),
            "C:\\Work\\ZEDLON~1\\INNERL~2.TXT");
  uint32_t attributes = 0;
  EXPECT_EQ(fs_.GetAttributes("C:\\Work\\LONGFO~1", attributes), kErrorFileNotFound);

  // Renamed back, it is numbered anew.
  Make("C:\\Work\\Long Form.txt", kOld);
  EXPECT_EQ(Short("C:\\Work\\Long Form.txt"), "C:\\Work\\LONGFO~1.TXT");
  ASSERT_EQ(fs_.MoveFile("C:\\Work\\Long Form.txt", "C:\\Work\\Long Formula.txt", 0),
            kErrorSuccess);
  Make("C:\\Work\\Long Forms.txt", kOld);
  // After the rename, Long Formula.txt and Long Forms.txt are numbered anew with equal times.
  // "Long Forms" sorts before "Long Formula" because 's' comes before 'u', so Forms gets ~1 and
  // Formula gets ~2.
  EXPECT_EQ(Short("C:\\Work\\Long Formula.txt"), "C:\\Work\\LONGFO~2.TXT");
  EXPECT_EQ(Short("C:\\Work\\Long Forms.txt"), "C:\\Work\\LONGFO~1.TXT");
}

TEST_F(SandboxFileSystemShortNames, AShortPathWorksLikeTheLongOne) {
  ASSERT_EQ(fs_.CreateDirectories("C:\\Program Files\\Acme Tools"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\Program Files\\Acme Tools\\Read Me.txt", "hello"), kErrorSuccess);
  const std::string shortPath = Short("C:\\Program Files\\Acme Tools\\Read Me.txt");
  EXPECT_EQ(shortPath, "C:\\PROGRA~1\\ACMETO~1\\README~1.TXT");
  std::string contents;
  // Short components are matched ignoring case.
  ASSERT_EQ(fs_.ReadFile("c:\\progra~1\\acmeto~1\\readme~1.txt", contents), kErrorSuccess);
  EXPECT_EQ(contents, "hello");
  // A file written through a short path lands on the host under the long folder names.
  ASSERT_EQ(fs_.WriteFile("C:\\PROGRA~1\\ACMETO~1\\new.txt", "new"), kErrorSuccess);
  EXPECT_TRUE(test::HostExists(machine_.folder() + "/drive_c/Program Files/Acme Tools/new.txt"));
  FileInfo info;
  ASSERT_EQ(fs_.GetInfo("C:\\PROGRA~1\\ACMETO~1", info), kErrorSuccess);
  // GetInfo reached by a short path still reports the long name.
  EXPECT_EQ(info.name, "Acme Tools");
  std::vector<FileInfo> found;
  ASSERT_EQ(fs_.FindFiles("C:\\PROGRA~1\\ACMETO~1\\*.txt", found), kErrorSuccess);
  // The pattern matches Read Me.txt and new.txt.
  EXPECT_EQ(found.size(), 2u);
  // A short file name used as the pattern finds exactly the one file, reported under its long
  // name.
  ASSERT_EQ(fs_.FindFiles("C:\\PROGRA~1\\ACMETO~1\\README~1.TXT", found), kErrorSuccess);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Read Me.txt");
  // Another process finds the file by its short path too.
  auto other = machine_.OpenAgain(false);
  EXPECT_TRUE(other->Files().FileExists(shortPath));
}

TEST_F(SandboxFileSystemShortNames, AShortNameNobodyAskedForWorksInAPath) {
  // On Windows every name has its short name from the start.
  ASSERT_EQ(fs_.WriteFile("C:\\Program Files (x86)\\tool.txt", "x86"), kErrorSuccess);
  std::string contents;
  ASSERT_EQ(fs_.ReadFile("C:\\PROGRA~2\\tool.txt", contents), kErrorSuccess);
  EXPECT_EQ(contents, "x86");
  EXPECT_TRUE(fs_.DirectoryExists("c:\\progra~1"));
  EXPECT_EQ(Long("C:\\PROGRA~1"), "C:\\Program Files");
  // A number never handed out in that folder names nothing.
  EXPECT_FALSE(fs_.DirectoryExists("C:\\PROGRA~9"));
  EXPECT_FALSE(fs_.DirectoryExists("C:\\NOSUCH~1"));
}

TEST_F(SandboxFileSystemShortNames, TheLongFormIsTheNameAsStored) {
  ASSERT_EQ(fs_.CreateDirectories("C:\\Program Files\\Acme Tools"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\Program Files\\Acme Tools\\Read Me.txt", "x"), kErrorSuccess);
  // Each component comes back in its stored case, and the drive letter in uppercase.
  EXPECT_EQ(Long("c:\\PROGRAM FILES\\acme tools\\READ ME.TXT"),
            "C:\\Program Files\\Acme Tools\\Read Me.txt");
  ASSERT_EQ(Short("C:\\Program Files\\Acme Tools"), "C:\\PROGRA~1\\ACMETO~1");
  EXPECT_EQ(Long("c:\\progra~1\\ACMETO~1\\read me.txt"),
            "C:\\Program Files\\Acme Tools\\Read Me.txt");
  // Forward slashes are accepted, and the result uses backslashes with the trailing separator
  // kept.
  EXPECT_EQ(Long("C:/progra~1/acmeto~1/"), "C:\\Program Files\\Acme Tools\\");
  EXPECT_EQ(Long("c:\\"), "C:\\");
  EXPECT_EQ(Long("C:\\windows\\system32"), "C:\\Windows\\System32");
}

TEST_F(SandboxFileSystemShortNames, MissingPathsAreErrors) {
  // Starting with a non-empty value shows that a failed call clears out.
  std::string out = "untouched";
  EXPECT_EQ(fs_.GetShortPathName("C:\\Work\\No Such File.txt", out), kErrorFileNotFound);
  EXPECT_EQ(out, "");
  EXPECT_EQ(fs_.GetLongPathName("C:\\Work\\No Such File.txt", out), kErrorFileNotFound);
  // A missing file in an existing folder gives file-not-found; a missing folder on the way, or an
  // unknown drive, gives path-not-found.
  EXPECT_EQ(fs_.GetShortPathName("C:\\No Such Folder\\x.txt", out), kErrorPathNotFound);
  EXPECT_EQ(fs_.GetLongPathName("C:\\No Such Folder\\x.txt", out), kErrorPathNotFound);
  // A short name that was never handed out names nothing.
  EXPECT_EQ(fs_.GetLongPathName("C:\\Work\\NOSUCH~1.TXT", out), kErrorFileNotFound);
  EXPECT_EQ(fs_.GetLongPathName("Q:\\x", out), kErrorPathNotFound);
}

TEST(MachineShortNames, TwoProcessesNumberingOneFolderAgree) {
  TestMachine machine;
  ASSERT_EQ(machine.files().CreateDirectories("C:\\Crowd"), kErrorSuccess);
  constexpr int kFiles = 12;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back("C:\\Crowd\\Crowded Name " + std::to_string(i) + ".txt");
    ASSERT_EQ(machine.files().WriteFile(paths.back(), ""), kErrorSuccess);
  }
  auto a = machine.OpenAgain(false);
  auto b = machine.OpenAgain(false);
  std::vector<std::string> fromA(kFiles);
  std::vector<std::string> fromB(kFiles);
  // The threads walk the files in opposite orders, so each may be first to trigger numbering of
  // the folder. The return values are ignored; a failed call would leave an empty string, which
  // the last check catches.
  std::thread first([&] {
    for (int i = 0; i < kFiles; ++i) {
      a->Files().GetShortPathName(paths[i], fromA[i]);
    }
  });
  std::thread second([&] {
    for (int i = kFiles - 1; i >= 0; --i) {
      b->Files().GetShortPathName(paths[i], fromB[i]);
    }
  });
  first.join();
  second.join();
  EXPECT_EQ(fromA, fromB);
  const std::set<std::string> distinct(fromA.begin(), fromA.end());
  // Twelve files from the same stem need twelve different names, from ~1 up to numbers with two
  // digits.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kFiles));
  EXPECT_EQ(distinct.count(""), 0u);
}

TEST(MachineShortNames, AnOlderMachineGetsTheNewerTablesWhenOpened) {
  test::TempDir dir;
  const std::string path = dir.Sub("registry.db");
  {
    // Opening the database creates it at the current schema. Dropping the newer tables and setting
    // user_version to 1 then makes it look like an older machine.
    sandbox::MachineDb db(path);
    db.Exec(
        "DROP TABLE short_names; DROP TABLE journal; DROP TABLE services; DROP TABLE processes; "
        "DROP TABLE restart_requests; DROP TABLE windows; "
        "PRAGMA user_version=1;");
  }
  sandbox::MachineDb db(path);
  sandbox::Statement version = db.Prepare("PRAGMA user_version");
  ASSERT_TRUE(version.Step());
  // The second open migrates straight from schema 1 to 6.
  EXPECT_EQ(version.Int(0), 6);
  // These inserts can only succeed if short_names, journal and windows exist again with the
  // columns named.
  db.Exec(
      "INSERT INTO short_names(folder, name, short) VALUES('drive_c', 'Long Name', 'LONGNA~1')");
  db.Exec("INSERT INTO journal(time, kind, text) VALUES(0, 'program', 'x')");
  db.Exec("INSERT INTO windows(handle, pid, class, title, z) VALUES(1, 5000, 'C', 'T', 1)");
}

}  // namespace
}  // namespace tovrin
