/*
 * Tests SzwListArchive and SzwExtractArchive against archives written on the host side of a test
 * machine and read through its Windows file system. The fixture loads the archive library for each
 * test and creates C:\Media, which Archive fills before a call and Read checks afterwards. The
 * tests cover listing and extraction of 7z and zip, the texts and codes given on failure, refusal
 * of entries that lead out of the destination, the switches, callbacks and entry list that steer
 * an extraction, and passwords.
 */
#include "media/SzwArchive.h"

#include <gtest/gtest.h>

#include "tests/support/TestArchive.h"
#include "tests/support/TestMachine.h"
#include "tools/build/ArchiveWriter.h"

namespace tovrin {
namespace {

using test::ArchiveFormat;
using test::WriteTestArchive;

class SzwArchiveTest : public ::testing::Test {
 protected:
  SzwArchiveTest() {
    WinError err = kErrorSuccess;
    // Load fills err, and it is turned into text only for the failure message of the expectation
    // below.
    library_ = ArchiveLibrary::Load(machine_.platform().CurrentProcess(), TOVRIN_KAZ_LIB, err);
    EXPECT_NE(library_, nullptr) << WinErrorMessage(err);
    machine_.files().CreateDirectories("C:\\Media");
  }
  // Writes an archive into C:\Media of the machine and gives its Windows path.
  std::string Archive(const std::string& name, ArchiveFormat format,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string host;
    // The test writer works on host files, so the Windows path is first mapped to the host path
    // behind it, while the Windows path is what the archive functions are given.
    machine_.files().HostPath("C:\\Media\\" + name, host);
    WriteTestArchive(host, format, entries);
    return "C:\\Media\\" + name;
  }
  std::string Read(const std::string& path) {
    std::string contents;
    // A failed read yields "<missing>" rather than an empty string, so a file that was never
    // written cannot pass for one with empty contents.
    return machine_.files().ReadFile(path, contents) == kErrorSuccess ? contents : "<missing>";
  }

  test::TestMachine machine_;
  std::unique_ptr<ArchiveLibrary> library_;
};

TEST_F(SzwArchiveTest, ListsAndExtracts7zAndZip) {
  for (ArchiveFormat format : {ArchiveFormat::SevenZip, ArchiveFormat::Zip}) {
    const std::string archive = Archive(
        format == ArchiveFormat::Zip ? "a.zip" : "a.7z", format,
        {{"Dialogs/", ""}, {"Dialogs/Welcome.dfm", "object Welcome"}, {"readme.txt", "hi"}});
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(SzwListArchive(*library_, machine_.files(), archive, "", error, names)) << error;
    EXPECT_EQ(names.size(), 3u);
    const std::string target = format == ArchiveFormat::Zip ? "C:\\Out\\Zip\\" : "C:\\Out\\7z\\";
    std::vector<std::string> progress;
    ArchiveCallbacks callbacks;
    // Records every report as "name done/total"; returning true lets the extraction go on.
    callbacks.progress = [&](const std::string& file, uint64_t done, uint64_t total) {
      progress.push_back(file + " " + std::to_string(done) + "/" + std::to_string(total));
      return true;
    };
    // The two trailing flags are overwrite and keep paths, in that order, as the C:\Flat calls in
    // a later test show; both are on here.
    ASSERT_TRUE(SzwExtractArchive(*library_, machine_.files(), archive, "", target, callbacks,
                                  nullptr, error, true, true))
        << error;
    EXPECT_EQ(Read(target + "Dialogs\\Welcome.dfm"), "object Welcome");
    EXPECT_EQ(Read(target + "readme.txt"), "hi");
    // The counts are bytes: "object Welcome" is 14 and "hi" is 2, so the last report, for
    // readme.txt, reads 16/16.
    EXPECT_EQ(progress.back(), "readme.txt 16/16");
  }
}

TEST_F(SzwArchiveTest, FailuresGiveTheEnginesTexts) {
  std::vector<std::string> names;
  std::string error;
  EXPECT_FALSE(SzwListArchive(*library_, machine_.files(), "C:\\Media\\none.7z", "", error, names));
  EXPECT_EQ(error, "The archive file was not found");
  machine_.files().WriteFile("C:\\Media\\text.7z", "not an archive at all");
  EXPECT_FALSE(SzwListArchive(*library_, machine_.files(), "C:\\Media\\text.7z", "", error, names));
  EXPECT_EQ(error, "The archive cannot be opened: unsupported archive or incorrect password");
  // Without a listing to stand on, an extraction reports the listing's text.
  EXPECT_FALSE(SzwExtractArchive(*library_, machine_.files(), "C:\\Media\\text.7z", "", "C:\\Out",
                                 {}, nullptr, error, true, true));
  EXPECT_EQ(error, "The archive cannot be opened: unsupported archive or incorrect password");
  // With one, the library's number.
  const std::vector<std::string> list = {"x"};
  EXPECT_FALSE(SzwExtractArchive(*library_, machine_.files(), "C:\\Media\\text.7z", "", "C:\\Out",
                                 {}, &list, error, true, true));
  EXPECT_EQ(error, "#1003");
}

TEST_F(SzwArchiveTest, EntriesOutsideTheDestinationAreRefusedBeforeAnythingIsWritten) {
  // Parent steps in either slash form, a climb past the destination after a descent, a rooted
  // path, a drive path and a UNC path.
  const char* hostile[] = {"../evil.txt",   "..\\evil.txt", "a/../../evil.txt",
                           "/abs/evil.txt", "C:\\evil.txt", "\\\\server\\share\\evil.txt"};
  for (const char* name : hostile) {
    const std::string archive =
        Archive("bad.zip", ArchiveFormat::Zip, {{"good.txt", "fine"}, {name, "evil"}});
    std::string error;
    // good.txt comes first in each archive, yet it is expected to be absent afterwards, so every
    // name must be checked before any file is written.
    EXPECT_FALSE(SzwExtractArchive(*library_, machine_.files(), archive, "", "C:\\Target\\Inner",
                                   {}, nullptr, error, true, true))
        << name;
    EXPECT_EQ(error, "#1004") << name;
    EXPECT_FALSE(machine_.files().Exists("C:\\Target\\Inner\\good.txt")) << name;
  }
  std::vector<FileInfo> found;
  // a/../../evil.txt from C:\Target\Inner would resolve to C:\Target\evil.txt; path-not-found
  // shows that not even C:\Target was made.
  EXPECT_EQ(machine_.files().FindFiles("C:\\Target\\evil.txt", found), kErrorPathNotFound);
  // Nor is a file written through a link that leads out of the destination.
  test::TempDir outside;
  std::string target;
  machine_.files().CreateDirectories("C:\\Linked");
  machine_.files().HostPath("C:\\Linked", target);
  // C:\Linked\sub becomes a host symlink to a temporary folder outside the machine's tree, so
  // sub/evil.txt looks inside the destination by name but would land outside it.
  ASSERT_TRUE(test::MakeHostSymlink(outside.path(), target + "/sub"));
  const std::string archive = Archive("link.zip", ArchiveFormat::Zip, {{"sub/evil.txt", "evil"}});
  std::string error;
  EXPECT_FALSE(SzwExtractArchive(*library_, machine_.files(), archive, "", "C:\\Linked", {},
                                 nullptr, error, true, true));
  EXPECT_FALSE(test::HostExists(outside.Sub("evil.txt")));
}

TEST_F(SzwArchiveTest, SwitchesAndCallbacksSteerTheExtraction) {
  const std::string archive =
      Archive("s.zip", ArchiveFormat::Zip, {{"deep/inner/a.txt", "new"}, {"b.txt", "new b"}});
  std::string error;
  machine_.files().CreateDirectories("C:\\Flat");
  // a.txt exists beforehand so the two runs below show whether overwrite replaced it.
  machine_.files().WriteFile("C:\\Flat\\a.txt", "old");
  // Without paths the entries land flat; without overwrite existing files stay.
  ASSERT_TRUE(SzwExtractArchive(*library_, machine_.files(), archive, "", "C:\\Flat", {}, nullptr,
                                error, false, false))
      << error;
  EXPECT_EQ(Read("C:\\Flat\\a.txt"), "old");
  EXPECT_EQ(Read("C:\\Flat\\b.txt"), "new b");
  EXPECT_FALSE(machine_.files().Exists("C:\\Flat\\deep"));
  // Overwrite on but paths still off: a.txt is written flat again and this time replaces "old".
  ASSERT_TRUE(SzwExtractArchive(*library_, machine_.files(), archive, "", "C:\\Flat", {}, nullptr,
                                error, true, false));
  EXPECT_EQ(Read("C:\\Flat\\a.txt"), "new");
  // A progress callback that says stop stops the extraction, leaving no half-written file.
  ArchiveCallbacks stop;
  stop.progress = [](const std::string&, uint64_t, uint64_t) { return false; };
  EXPECT_FALSE(SzwExtractArchive(*library_, machine_.files(), archive, "", "C:\\Stopped", stop,
                                 nullptr, error, true, true));
  EXPECT_EQ(error, "#1006");
  // deep/inner/a.txt is the archive's first entry, so its absence shows the stop came before
  // anything stayed on disk.
  EXPECT_FALSE(machine_.files().Exists("C:\\Stopped\\deep\\inner\\a.txt"));
  // Only the entries asked for come out.
  const std::vector<std::string> only = {"b.txt"};
  ASSERT_TRUE(SzwExtractArchive(*library_, machine_.files(), archive, "", "C:\\Only", {}, &only,
                                error, true, true));
  EXPECT_TRUE(machine_.files().Exists("C:\\Only\\b.txt"));
  EXPECT_FALSE(machine_.files().Exists("C:\\Only\\deep"));
  // A wildcard in the archive's path is refused.
  std::vector<std::string> names;
  EXPECT_FALSE(SzwListArchive(*library_, machine_.files(), "C:\\Media\\*.zip", "", error, names));
  EXPECT_EQ(error, "Illegal path used in a wildcard expression");
}

TEST_F(SzwArchiveTest, APasswordProtectedArchiveOpensWithItsPassword) {
  std::string host;
  machine_.files().HostPath("C:\\Media\\locked.7zip", host);
  // Written with the build tool's writer, which takes a password, instead of the test writer used
  // above.
  build::WriteArchive(host, build::ArchiveKind::SevenZip, {{"web/secret.txt", "", "hidden"}},
                      "s3cret");
  std::string error;
  // A missing password and a wrong one must both fail before the right one is tried.
  EXPECT_FALSE(SzwExtractArchive(*library_, machine_.files(), "C:\\Media\\locked.7zip", "",
                                 "C:\\NoPassword", {}, nullptr, error, true, true));
  EXPECT_FALSE(SzwExtractArchive(*library_, machine_.files(), "C:\\Media\\locked.7zip", "wrong",
                                 "C:\\Wrong", {}, nullptr, error, true, true));
  ASSERT_TRUE(SzwExtractArchive(*library_, machine_.files(), "C:\\Media\\locked.7zip", "s3cret",
                                "C:\\Open", {}, nullptr, error, true, true))
      << error;
  EXPECT_EQ(Read("C:\\Open\\web\\secret.txt"), "hidden");
  // The password can also come from the caller when the library asks for it.
  ArchiveCallbacks asked;
  asked.password = [] { return std::string("s3cret"); };
  // The password argument is empty here, so success rests on the answer of this callback.
  EXPECT_TRUE(SzwExtractArchive(*library_, machine_.files(), "C:\\Media\\locked.7zip", "",
                                "C:\\Asked", asked, nullptr, error, true, true))
      << error;
}

}  // namespace
}  // namespace tovrin
