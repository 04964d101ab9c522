/*
 * Pins down the Windows path helpers with literal expectations. They cover resolving a path
 * against a current directory and classifying its kind, taking paths apart and putting them
 * together, and comparing paths and checking containment. They also cover matching names against
 * wildcards and checking names that Windows accepts or reserves. FullPath returns an empty string
 * for anything it cannot make absolute, and the tables rely on that.
 */
#include "formats/WinPath.h"

#include <gtest/gtest.h>

namespace tovrin::winpath {
namespace {

TEST(WinPath, FullPathTable) {
  struct Case {
    std::string path;
    const char* current;
    const char* full;
  };
  // Slashes become backslashes, the drive letter is uppercased, a trailing separator goes, and
  // ".." never climbs above the root.
  const Case cases[] = {
      {"C:\\Windows\\System32", "", "C:\\Windows\\System32"},
      {"c:/windows/system32/", "", "C:\\windows\\system32"},
      {"C:\\a\\\\b\\.\\c\\..\\d", "", "C:\\a\\b\\d"},
      {"C:\\..\\..\\x", "", "C:\\x"},
      {"C:\\", "", "C:\\"},
      {"C:", "D:\\work", "C:\\"},
      {"C:", "C:\\work", "C:\\work"},
      {"C:sub", "C:\\work", "C:\\work\\sub"},
      {"D:sub", "C:\\work", "D:\\sub"},
      {"\\top", "D:\\work\\x", "D:\\top"},
      {"rel\\file.txt", "C:\\base", "C:\\base\\rel\\file.txt"},
      {"..\\up", "C:\\base\\inner", "C:\\base\\up"},
      {".", "C:\\base", "C:\\base"},
      {"C:\\dir\\file.  ", "", "C:\\dir\\file"},
      {"C:\\dir.\\file", "", "C:\\dir\\file"},
      // A folder name loses a single trailing dot and nothing else; the last name loses its
      // trailing dots and blanks unless a separator follows it.
      {"C:\\a \\b", "", "C:\\a \\b"},
      {"C:\\a..\\b", "", "C:\\a..\\b"},
      {"C:\\a\\...\\b", "", "C:\\a\\...\\b"},
      {"C:\\a\\dir \\", "", "C:\\a\\dir "},
      {"file", "C:\\dir ", "C:\\dir \\file"},
      {"\\\\server\\share\\dir\\..\\..\\x", "", "\\\\server\\share\\x"},
      {"\\\\server\\share", "", "\\\\server\\share"},
      {"\\\\?\\C:\\long\\path", "", "C:\\long\\path"},
      {"\\\\?\\UNC\\srv\\sh\\f", "", "\\\\srv\\sh\\f"},
      // What cannot be made absolute.
      {"", "C:\\", ""},
      {"relative", "", ""},
      {"\\\\server", "", ""},
      {"\\\\.\\PhysicalDrive0", "", ""},
      {"C:\\" + std::string(40000, 'x'), "", ""},  // longer than Windows takes
  };
  // An empty current directory means none is known, so relative forms resolve to "".
  for (const Case& c : cases) {
    EXPECT_EQ(FullPath(c.path, c.current), c.full)
        << "path \"" << c.path << "\" in \"" << c.current << "\"";
  }
}

TEST(WinPath, Classify) {
  EXPECT_EQ(Classify("C:\\x"), PathKind::DriveAbsolute);
  EXPECT_EQ(Classify("C:x"), PathKind::DriveRelative);
  EXPECT_EQ(Classify("\\x"), PathKind::Rooted);
  EXPECT_EQ(Classify("x\\y"), PathKind::Relative);
  EXPECT_EQ(Classify("\\\\s\\sh"), PathKind::Unc);
  EXPECT_EQ(Classify("\\\\.\\COM1"), PathKind::Device);
  // The long-path prefix is removed before the kind is decided.
  EXPECT_EQ(Classify("\\\\?\\C:\\x"), PathKind::DriveAbsolute);
  EXPECT_EQ(Classify(""), PathKind::Empty);
  // Only one long-path prefix is taken off: piles of them cost nothing.
  std::string pile;
  for (int i = 0; i < 20000; ++i)
    pile += "\\\\?\\";
  // Only the first of the 20000 prefixes is removed, so what remains still starts with two
  // backslashes and counts as UNC, and it cannot be made absolute.
  EXPECT_EQ(Classify(pile + "C:\\x"), PathKind::Unc);
  EXPECT_EQ(FullPath(pile + "C:\\x"), "");
}

TEST(WinPath, Pieces) {
  EXPECT_EQ(FileName("C:\\dir\\file.tar.gz"), "file.tar.gz");
  // A trailing backslash is ignored, and a drive-relative name loses its drive.
  EXPECT_EQ(FileName("C:\\dir\\"), "dir");
  EXPECT_EQ(FileName("C:file"), "file");
  EXPECT_EQ(Extension("C:\\dir\\file.tar.gz"), ".gz");
  // Only the last name counts, and a name that begins with its only dot has no extension.
  EXPECT_EQ(Extension("C:\\dir.d\\file"), "");
  EXPECT_EQ(Extension(".profile"), "");
  EXPECT_EQ(Parent("C:\\a\\b"), "C:\\a");
  EXPECT_EQ(Parent("C:\\a"), "C:\\");
  // The parent of a drive root is empty, while a child of the root keeps the root's backslash.
  EXPECT_EQ(Parent("C:\\"), "");
  EXPECT_EQ(Parent("\\\\s\\sh\\x"), "\\\\s\\sh");
  // Exactly one backslash joins the two parts even when both bring one.
  EXPECT_EQ(Combine("C:\\a\\", "\\b"), "C:\\a\\b");
  EXPECT_EQ(AddTrailingBackslash("C:\\a"), "C:\\a\\");
  EXPECT_EQ(AddTrailingBackslash("C:\\a\\"), "C:\\a\\");
  // Every trailing backslash goes except the one that makes a drive root.
  EXPECT_EQ(RemoveTrailingBackslash("C:\\a\\\\"), "C:\\a");
  EXPECT_EQ(RemoveTrailingBackslash("C:\\"), "C:\\");
  EXPECT_TRUE(IsRoot("C:\\"));
  EXPECT_FALSE(IsRoot("C:\\a"));
  EXPECT_EQ(DriveLetter("z:\\x"), 'Z');
}

TEST(WinPath, EqualityAndContainment) {
  EXPECT_TRUE(Equals("C:\\Program Files\\App\\", "c:/program files/app"));
  // Both sides are normalised first, so ".." is resolved and case is ignored.
  EXPECT_TRUE(Equals("C:\\a\\..\\b", "C:\\B"));
  EXPECT_FALSE(Equals("C:\\a", "D:\\a"));
  EXPECT_TRUE(IsSameOrUnder("C:\\App\\bin\\x.dll", "c:\\app"));
  EXPECT_TRUE(IsSameOrUnder("C:\\App", "C:\\app\\"));
  // Containment goes by whole names, so a longer sibling name is not inside.
  EXPECT_FALSE(IsSameOrUnder("C:\\Application", "C:\\App"));
  EXPECT_TRUE(IsSameOrUnder("C:\\x", "C:\\"));
}

TEST(WinPath, WildcardsMatchLikeTheWindowsSearch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.txt", true},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.txt", "notes.TXT", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", "a.b.txt", true},
      {"*.", "README", true},
      {"*.", "readme.md", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"file?.txt", "file.txt", true},
      {"file?.txt", "file1.txt", true},
      {"file?.txt", "file12.txt", false},
      {"ab??", "ab", true},
      {"ab??", "abcde", false},
      {"*b*", "abc", true},
      {"*b*", "ac", false},
      {"data.*", "data", true},
      {"data.*", "data.bin", true},
      {"data.*", "database", false},
      {"setup.exe", "SETUP.EXE", true},
      {"setup.exe", "setup.ex", false},
      {"ÄÖ*", "äöü", true},
      {"*x", "", false},
      {"*.x*.", "f.xyz", true},
      {"*.x*.", "f.xyz.w", false},
  };
  // "*.*" also matches names with no dot, and "*." matches only names with no extension. A "?"
  // matches nothing just before a dot or at the end of the pattern ("file.txt", "ab"), but not in
  // the middle ("ac").
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
  EXPECT_TRUE(HasWildcards("a*"));
  EXPECT_FALSE(HasWildcards("abc"));
}

TEST(WinPath, NamesWindowsAccepts) {
  for (const char* good : {"file.txt", "My App", "ä", "a.b.c", "con_x"}) {
    EXPECT_TRUE(IsValidName(good)) << good;
  }
  for (const char* bad :
       {"", "a<b", "a>b", "a:b", "a\"b", "a/b", "a\\b", "a|b", "a?", "a*", "\t"}) {
    EXPECT_FALSE(IsValidName(bad)) << bad;
  }
  // Device names are matched without regard to case, and adding an extension does not free them.
  for (const char* device : {"CON", "nul.txt", "COM1", "lpt9.log", "aux"}) {
    EXPECT_TRUE(IsReservedDeviceName(device)) << device;
  }
  // Only device numbers 1 to 9 are reserved, and longer names that start with a device name are
  // not.
  for (const char* plain : {"CONSOLE", "COM0", "COM10", "nullable"}) {
    EXPECT_FALSE(IsReservedDeviceName(plain)) << plain;
  }
}

}  // namespace
}  // namespace tovrin::winpath
