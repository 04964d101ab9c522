/*
 * Tests the sandbox file system, which maps the machine's Windows paths onto host folders. It
 * covers lookup that ignores case but keeps it, Win32 error codes, attributes kept in the machine
 * beside host permissions, copies and moves, wildcards, share modes, positioned handle I/O, moves
 * held in the registry until restart, System32 redirection and links. The fixture builds a
 * TestMachine holding C:\Work\Sub and C:\Work\File.txt with "hello", and Host gives the host file
 * behind a path on drive C so tests can check what landed on disk. Several tests open the machine
 * again to show that state is shared between processes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "formats/WinPath.h"
#include "platform/RestartOperations.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::TestMachine;

class SandboxFileSystemTest : public ::testing::Test {
 protected:
  // fs_ binds to the machine's file system in the initializer list, so each test body starts with
  // the two fixture entries already made.
  SandboxFileSystemTest() : fs_(machine_.files()) {
    EXPECT_EQ(fs_.CreateDirectories("C:\\Work\\Sub"), kErrorSuccess);
    EXPECT_EQ(fs_.WriteFile("C:\\Work\\File.txt", "hello"), kErrorSuccess);
  }
  // "Work/File.txt" becomes <machine folder>/drive_c/Work/File.txt, the host file that
  // C:\Work\File.txt is kept in.
  std::string Host(const std::string& relative) {
    return machine_.folder() + "/drive_c/" + relative;
  }

  // Must stay declared before fs_: members are built in declaration order, and fs_ refers into
  // machine_.
  TestMachine machine_;
  sandbox::SandboxFileSystem& fs_;
};

TEST_F(SandboxFileSystemTest, NamesAreFoundIgnoringCaseAndKeepTheirCase) {
  std::string contents;
  // The path is given in the wrong case everywhere, yet the file is found. The host file keeps the
  // case it was made with.
  ASSERT_EQ(fs_.ReadFile("c:\\WORK\\file.TXT", contents), kErrorSuccess);
  EXPECT_EQ(contents, "hello");
  EXPECT_EQ(ReadHostFile(Host("Work/File.txt")), "hello");
  // The parent is named "work" but resolves to the existing Work. The new name is stored exactly
  // as given.
  ASSERT_EQ(fs_.WriteFile("c:\\work\\NewName.Dat", "x"), kErrorSuccess);
  EXPECT_TRUE(HostExists(Host("Work/NewName.Dat")));
  std::vector<FileInfo> found;
  // A search for the exact name in other case reports the stored case, "NewName.Dat".
  ASSERT_EQ(fs_.FindFiles("C:\\work\\newname.dat", found), kErrorSuccess);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "NewName.Dat");
  // A host path reads as the same place on Z:.
  ASSERT_EQ(fs_.ReadFile(Host("Work/File.txt"), contents), kErrorSuccess);
  // A host path inside drive_c maps back to C:, and any other host path maps onto Z:.
  EXPECT_EQ(fs_.WindowsPath(Host("Work/File.txt")), "C:\\Work\\File.txt");
  EXPECT_EQ(fs_.WindowsPath("/etc/hostname"), "Z:\\etc\\hostname");
}

TEST_F(SandboxFileSystemTest, ErrorsAreWin32Codes) {
  ASSERT_EQ(fs_.CreateDirectory("C:\\Work\\Full"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\Work\\Full\\x", ""), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\Work\\ReadOnly.txt", "r"), kErrorSuccess);
  ASSERT_EQ(fs_.SetAttributes("C:\\Work\\ReadOnly.txt", kAttrReadOnly), kErrorSuccess);
  uint32_t attrs = 0;
  std::unique_ptr<FileHandle> handle;
  // "C:\" plus 270 characters is 273 characters, beyond the 260-character MAX_PATH limit.
  const std::string longPath = "C:\\" + std::string(270, 'a');
  struct Case {
    const char* what;
    WinError got;
    WinError expected;
  };
  // Each call runs while the array is built, in order, and all are checked afterwards. Cases of
  // note: copying a file onto itself in other case is a sharing violation, and so is moving a
  // folder into its own subfolder. Removing the root is denied, and read-only files refuse delete,
  // overwrite and opens for writing.
  const Case cases[] = {
      {"missing file", fs_.GetAttributes("C:\\Work\\nope.txt", attrs), kErrorFileNotFound},
      {"missing folder", fs_.GetAttributes("C:\\Nope\\x.txt", attrs), kErrorPathNotFound},
      {"file used as a folder", fs_.GetAttributes("C:\\Work\\File.txt\\x", attrs),
       kErrorPathNotFound},
      {"bad character", fs_.GetAttributes("C:\\Work\\a<b", attrs), kErrorInvalidName},
      {"unmapped drive", fs_.GetAttributes("Q:\\x", attrs), kErrorPathNotFound},
      {"network path", fs_.GetAttributes("\\\\server\\share\\x", attrs), kErrorBadNetPath},
      {"too long", fs_.GetAttributes(longPath, attrs), kErrorFilenameExcedRange},
      {"make existing folder", fs_.CreateDirectory("C:\\Work\\Sub"), kErrorAlreadyExists},
      {"make folder over a file", fs_.CreateDirectory("C:\\Work\\File.txt"), kErrorAlreadyExists},
      {"make folder, no parent", fs_.CreateDirectory("C:\\Nope\\Deeper"), kErrorPathNotFound},
      {"remove full folder", fs_.RemoveDirectory("C:\\Work\\Full"), kErrorDirNotEmpty},
      {"remove a file as folder", fs_.RemoveDirectory("C:\\Work\\File.txt"), kErrorDirectory},
      {"remove missing folder", fs_.RemoveDirectory("C:\\Work\\Gone"), kErrorFileNotFound},
      {"remove the root", fs_.RemoveDirectory("C:\\"), kErrorAccessDenied},
      {"delete a folder", fs_.DeleteFile("C:\\Work\\Sub"), kErrorAccessDenied},
      {"delete read-only", fs_.DeleteFile("C:\\Work\\ReadOnly.txt"), kErrorAccessDenied},
      {"delete missing", fs_.DeleteFile("C:\\Work\\nope"), kErrorFileNotFound},
      {"copy onto existing", fs_.CopyFile("C:\\Work\\File.txt", "C:\\Work\\ReadOnly.txt", true),
       kErrorFileExists},
      {"copy onto read-only", fs_.CopyFile("C:\\Work\\File.txt", "C:\\Work\\ReadOnly.txt", false),
       kErrorAccessDenied},
      {"copy onto itself", fs_.CopyFile("C:\\Work\\File.txt", "c:\\work\\file.txt", false),
       kErrorSharingViolation},
      {"copy missing", fs_.CopyFile("C:\\Work\\nope", "C:\\Work\\x", false), kErrorFileNotFound},
      {"copy a folder", fs_.CopyFile("C:\\Work\\Sub", "C:\\Work\\x", false), kErrorAccessDenied},
      {"copy, no target folder", fs_.CopyFile("C:\\Work\\File.txt", "C:\\No\\x", false),
       kErrorPathNotFound},
      {"move onto existing", fs_.MoveFile("C:\\Work\\File.txt", "C:\\Work\\ReadOnly.txt", 0),
       kErrorAlreadyExists},
      {"move over read-only",
       fs_.MoveFile("C:\\Work\\File.txt", "C:\\Work\\ReadOnly.txt", kMoveReplaceExisting),
       kErrorAccessDenied},
      {"move folder into itself", fs_.MoveFile("C:\\Work", "C:\\Work\\Sub\\Inner", 0),
       kErrorSharingViolation},
      {"create new existing",
       fs_.OpenFile("C:\\Work\\File.txt", FileAccess::Write, FileShare::Read,
                    FileDisposition::CreateNew, handle),
       kErrorFileExists},
      {"open missing",
       fs_.OpenFile("C:\\Work\\nope", FileAccess::Read, FileShare::Read,
                    FileDisposition::OpenExisting, handle),
       kErrorFileNotFound},
      {"write read-only",
       fs_.OpenFile("C:\\Work\\ReadOnly.txt", FileAccess::Write, FileShare::Read,
                    FileDisposition::OpenExisting, handle),
       kErrorAccessDenied},
      {"open a folder",
       fs_.OpenFile("C:\\Work\\Sub", FileAccess::Read, FileShare::Read,
                    FileDisposition::OpenExisting, handle),
       kErrorAccessDenied},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.expected) << c.what;
  // Nothing that failed changed what was there.
  std::string contents;
  // Each failing call left the files as they were: the read-only file still holds "r", and
  // File.txt was not moved away.
  ASSERT_EQ(fs_.ReadFile("C:\\Work\\ReadOnly.txt", contents), kErrorSuccess);
  EXPECT_EQ(contents, "r");
  EXPECT_TRUE(fs_.FileExists("C:\\Work\\File.txt"));
}

TEST_F(SandboxFileSystemTest, AttributesTheHostCannotKeepLiveInTheMachine) {
  const std::string file = "C:\\Work\\File.txt";
  uint32_t attrs = 0;
  ASSERT_EQ(fs_.GetAttributes(file, attrs), kErrorSuccess);
  // A newly written file carries only the archive flag, and a folder only the directory flag.
  EXPECT_EQ(attrs, kAttrArchive);  // a new file is marked for backup
  ASSERT_EQ(fs_.GetAttributes("C:\\Work", attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrDirectory);

  ASSERT_EQ(fs_.SetAttributes(file, kAttrHidden | kAttrSystem | kAttrReadOnly), kErrorSuccess);
  ASSERT_EQ(fs_.GetAttributes(file, attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrHidden | kAttrSystem | kAttrReadOnly);
  struct stat st {};
  ASSERT_EQ(stat(Host("Work/File.txt").c_str(), &st), 0);
  // Hidden and system have no host form, but read-only does: the host file loses all three write
  // bits (0222).
  EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only is the host's write permission";
  // Another process sees the same attributes.
  auto other = machine_.OpenAgain(true);
  ASSERT_EQ(other->Files().GetAttributes("c:\\work\\file.txt", attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrHidden | kAttrSystem | kAttrReadOnly);

  // Setting kAttrNormal clears every flag, the archive flag included.
  ASSERT_EQ(fs_.SetAttributes(file, kAttrNormal), kErrorSuccess);
  ASSERT_EQ(fs_.GetAttributes(file, attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrNormal);
  // Writing marks the file for backup again.
  ASSERT_EQ(fs_.WriteFile(file, "changed"), kErrorSuccess);
  ASSERT_EQ(fs_.GetAttributes(file, attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrArchive);

  // A folder's read-only flag does not stop files being made in it.
  ASSERT_EQ(fs_.SetAttributes("C:\\Work\\Sub", kAttrReadOnly), kErrorSuccess);
  ASSERT_EQ(fs_.GetAttributes("C:\\Work\\Sub", attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrDirectory | kAttrReadOnly);
  EXPECT_EQ(fs_.WriteFile("C:\\Work\\Sub\\in.txt", "x"), kErrorSuccess);
  EXPECT_EQ(fs_.DeleteFile("C:\\Work\\Sub\\in.txt"), kErrorSuccess);
  EXPECT_EQ(fs_.RemoveDirectory("C:\\Work\\Sub"), kErrorAccessDenied);
}

TEST_F(SandboxFileSystemTest, AttributesFollowMovesAndLeaveWithDeletes) {
  ASSERT_EQ(fs_.CreateDirectories("C:\\Tree\\Inner"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\Tree\\Inner\\h.txt", "h"), kErrorSuccess);
  ASSERT_EQ(fs_.SetAttributes("C:\\Tree\\Inner\\h.txt", kAttrHidden), kErrorSuccess);
  // Moving the whole tree carries the stored flag of the file nested inside it to the file's new
  // path.
  ASSERT_EQ(fs_.MoveFile("C:\\Tree", "C:\\Moved", 0), kErrorSuccess);
  uint32_t attrs = 0;
  ASSERT_EQ(fs_.GetAttributes("C:\\Moved\\Inner\\h.txt", attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrHidden);
  // A hidden file is only replaced by a copy that is hidden too.
  EXPECT_EQ(fs_.CopyFile("C:\\Work\\File.txt", "C:\\Moved\\Inner\\h.txt", false),
            kErrorAccessDenied);
  // Deleting the file drops its stored flags, so the hidden flag does not come back with the new
  // file of the same name.
  ASSERT_EQ(fs_.DeleteFile("C:\\Moved\\Inner\\h.txt"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\Moved\\Inner\\h.txt", "new"), kErrorSuccess);
  ASSERT_EQ(fs_.GetAttributes("C:\\Moved\\Inner\\h.txt", attrs), kErrorSuccess);
  EXPECT_EQ(attrs, kAttrArchive) << "a new file of the same name starts afresh";
}

TEST_F(SandboxFileSystemTest, CopyMoveAndRenameKeepWhatWindowsKeeps) {
  const FileTime written = 132000000000000000ull;  // 2019
  // Sets creation and last-write time and passes null for the middle time, which leaves it
  // unchanged.
  ASSERT_EQ(fs_.SetTimes("C:\\Work\\File.txt", &written, nullptr, &written), kErrorSuccess);
  ASSERT_EQ(fs_.CopyFile("C:\\Work\\File.txt", "C:\\Work\\Sub\\Copy.txt", true), kErrorSuccess);
  FileInfo info;
  // The copy keeps the size (5 bytes of "hello") and the source's last-write time. The next check
  // reads the creation time back from the source.
  ASSERT_EQ(fs_.GetInfo("C:\\Work\\Sub\\Copy.txt", info), kErrorSuccess);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.lastWriteTime, written);
  ASSERT_EQ(fs_.GetInfo("C:\\Work\\File.txt", info), kErrorSuccess);
  EXPECT_EQ(info.creationTime, written);

  ASSERT_EQ(fs_.MoveFile("C:\\Work\\Sub\\Copy.txt", "C:\\Work\\Sub\\Moved.txt", 0), kErrorSuccess);
  EXPECT_FALSE(fs_.Exists("C:\\Work\\Sub\\Copy.txt"));
  // Replacing is allowed here because File.txt is not read-only.
  ASSERT_EQ(fs_.MoveFile("C:\\Work\\Sub\\Moved.txt", "C:\\Work\\File.txt", kMoveReplaceExisting),
            kErrorSuccess);
  // Changing only the case of a name is a rename, not a clash.
  ASSERT_EQ(fs_.MoveFile("C:\\Work\\File.txt", "C:\\Work\\FILE.TXT", 0), kErrorSuccess);
  std::vector<FileInfo> found;
  ASSERT_EQ(fs_.FindFiles("C:\\Work\\file.txt", found), kErrorSuccess);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "FILE.TXT");
}

TEST_F(SandboxFileSystemTest, ALargeCopyReportsProgressAndACancelLeavesNoTarget) {
  // Three slices of the kernel's copy and a bit.
  const std::string big(size_t{50} << 20, 'x');
  ASSERT_EQ(fs_.WriteFile("C:\\Work\\Big.bin", big), kErrorSuccess);
  std::vector<uint64_t> reported;
  ASSERT_EQ(fs_.CopyFile("C:\\Work\\Big.bin", "C:\\Work\\Sub\\Big.bin", true,
                         [&](uint64_t copied) {
                           reported.push_back(copied);
                           return true;
                         }),
            kErrorSuccess);
  // At least two reports, each no lower than the one before, and the last equal to the full size.
  ASSERT_GE(reported.size(), 2u);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(reported.back(), big.size());
  EXPECT_EQ(ReadHostFile(Host("Work/Sub/Big.bin")), big);

  int calls = 0;
  // The callback returns false on its second call, which aborts the copy with kErrorRequestAborted
  // and removes the part already written.
  EXPECT_EQ(fs_.CopyFile("C:\\Work\\Big.bin", "C:\\Work\\Sub\\Cut.bin", true,
                         [&](uint64_t) { return ++calls < 2; }),
            kErrorRequestAborted);
  EXPECT_FALSE(fs_.Exists("C:\\Work\\Sub\\Cut.bin"));
}

// The file system remembers where it found folders; what happens to them behind its back must
// not lead it astray.
TEST_F(SandboxFileSystemTest, FoldersChangedOnTheHostAreFoundWhereTheyAreNow) {
  ASSERT_EQ(fs_.WriteFile("C:\\Work\\Sub\\x.txt", "old"), kErrorSuccess);
  std::string contents;
  ASSERT_EQ(fs_.ReadFile("c:\\work\\sub\\X.TXT", contents), kErrorSuccess);
  // Renamed away, and another folder of the same name in other case put there.
  ASSERT_EQ(rename(Host("Work/Sub").c_str(), Host("Work/Old").c_str()), 0);
  ASSERT_EQ(mkdir(Host("Work/SUB").c_str(), 0755), 0);
  ASSERT_EQ(fs_.WriteFile("C:\\Work\\SUB\\x.txt", "new"), kErrorSuccess);
  // "sub" now resolves to the new SUB, not to the folder seen before it moved, which still holds
  // "old".
  ASSERT_EQ(fs_.ReadFile("c:\\work\\sub\\x.txt", contents), kErrorSuccess);
  EXPECT_EQ(contents, "new");
  EXPECT_EQ(ReadHostFile(Host("Work/Old/x.txt")), "old");
  // Replaced by a file: the path below it is not there.
  ASSERT_EQ(fs_.ReadFile("c:\\work\\sub\\x.txt", contents), kErrorSuccess);
  ASSERT_EQ(unlink(Host("Work/SUB/x.txt").c_str()), 0);
  ASSERT_EQ(rmdir(Host("Work/SUB").c_str()), 0);
  // Sub is now a plain file, so a path below it is a missing path, not a folder remembered from
  // before.
  ASSERT_EQ(fs_.WriteFile("C:\\Work\\Sub", "a file now"), kErrorSuccess);
  EXPECT_EQ(fs_.ReadFile("c:\\work\\sub\\x.txt", contents), kErrorPathNotFound);
}

TEST_F(SandboxFileSystemTest, FindUsesWindowsWildcardsAndSortsByName) {
  for (const char* name : {"b.txt", "A.TXT", "c.log", "README", "d.txt.bak"}) {
    ASSERT_EQ(fs_.WriteFile(std::string("C:\\Work\\Sub\\") + name, name), kErrorSuccess);
  }
  // The hidden flag does not hide c.log from FindFiles: "*.*" and "?.log" still list it.
  ASSERT_EQ(fs_.SetAttributes("C:\\Work\\Sub\\c.log", kAttrHidden), kErrorSuccess);
  const auto names = [&](const std::string& pattern) {
    std::vector<FileInfo> found;
    const WinError err = fs_.FindFiles(pattern, found);
    std::string out = err == kErrorSuccess ? "" : "error " + std::to_string(err);
    for (const FileInfo& f : found)
      out += (out.empty() ? "" : " ") + f.name;
    return out;
  };
  // Names are sorted ignoring case, so A.TXT comes before b.txt. "*.txt" does not match d.txt.bak.
  EXPECT_EQ(names("C:\\Work\\Sub\\*.txt"), "A.TXT b.txt");
  // As on Windows, "*.*" also matches a name without a dot, such as README.
  EXPECT_EQ(names("C:\\Work\\Sub\\*.*"), "A.TXT b.txt c.log d.txt.bak README");
  // "*." matches only names that have no dot.
  EXPECT_EQ(names("C:\\Work\\Sub\\*."), "README");
  EXPECT_EQ(names("C:\\Work\\Sub\\?.log"), "c.log");
  // The Win32 codes: 2 when nothing matches, 3 when the folder is missing, 123 when the pattern
  // holds a character no name may contain.
  EXPECT_EQ(names("C:\\Work\\Sub\\*.none"), "error 2");
  EXPECT_EQ(names("C:\\Work\\Nope\\*"), "error 3");
  EXPECT_EQ(names("C:\\Work\\Sub\\a|b*"), "error 123");
  ASSERT_EQ(fs_.SetCurrentDirectory("C:\\Work\\Sub"), kErrorSuccess);
  // A relative pattern is resolved against the current directory.
  EXPECT_EQ(names("*.log"), "c.log");
  // The current directory cannot be removed while it is current.
  EXPECT_EQ(fs_.RemoveDirectory("C:\\Work\\Sub"), kErrorSharingViolation);
}

TEST_F(SandboxFileSystemTest, AnExclusiveOpenShutsOutOtherOpeners) {
  std::unique_ptr<FileHandle> exclusive;
  ASSERT_EQ(fs_.OpenFile("C:\\Work\\File.txt", FileAccess::ReadWrite, FileShare::None,
                         FileDisposition::OpenExisting, exclusive),
            kErrorSuccess);
  auto other = machine_.OpenAgain(false);
  std::string contents;
  std::unique_ptr<FileHandle> second;
  // A handle that shares nothing blocks a read from another process, a second open in this process
  // even with full sharing, and delete, copy and move.
  EXPECT_EQ(other->Files().ReadFile("C:\\Work\\File.txt", contents), kErrorSharingViolation);
  EXPECT_EQ(fs_.OpenFile("C:\\Work\\File.txt", FileAccess::Read, FileShare::ReadWrite,
                         FileDisposition::OpenExisting, second),
            kErrorSharingViolation);
  EXPECT_EQ(fs_.DeleteFile("C:\\Work\\File.txt"), kErrorSharingViolation);
  EXPECT_EQ(fs_.CopyFile("C:\\Work\\File.txt", "C:\\Work\\c.txt", false), kErrorSharingViolation);
  EXPECT_EQ(fs_.MoveFile("C:\\Work\\File.txt", "C:\\Work\\m.txt", 0), kErrorSharingViolation);
  // Closing the handle releases the file at once.
  exclusive.reset();
  EXPECT_EQ(other->Files().ReadFile("C:\\Work\\File.txt", contents), kErrorSuccess);

  // Shared readers do not shut each other out, but they do shut out an exclusive opener.
  std::unique_ptr<FileHandle> reader;
  ASSERT_EQ(fs_.OpenFile("C:\\Work\\File.txt", FileAccess::Read, FileShare::Read,
                         FileDisposition::OpenExisting, reader),
            kErrorSuccess);
  EXPECT_EQ(other->Files().ReadFile("C:\\Work\\File.txt", contents), kErrorSuccess);
  // The reader shares reading only, so a writer from another process is refused while a plain read
  // gets through.
  EXPECT_EQ(other->Files().WriteFile("C:\\Work\\File.txt", "x"), kErrorSharingViolation);
}

TEST_F(SandboxFileSystemTest, HandlesReadAndWriteAtPositions) {
  std::unique_ptr<FileHandle> h;
  ASSERT_EQ(fs_.OpenFile("C:\\Work\\data.bin", FileAccess::ReadWrite, FileShare::Read,
                         FileDisposition::CreateAlways, h),
            kErrorSuccess);
  // After both writes the file holds "0123ab6789". The read from offset 2 asks for 16 bytes and
  // gets the 8 that remain.
  ASSERT_EQ(h->Write(0, "0123456789", 10), kErrorSuccess);
  ASSERT_EQ(h->Write(4, "ab", 2), kErrorSuccess);
  char buffer[16] = {};
  size_t read = 0;
  ASSERT_EQ(h->Read(2, buffer, 16, read), kErrorSuccess);
  EXPECT_EQ(std::string(buffer, read), "23ab6789");
  // SetSize(3) cuts the file to "012".
  ASSERT_EQ(h->SetSize(3), kErrorSuccess);
  uint64_t size = 0;
  ASSERT_EQ(h->GetSize(size), kErrorSuccess);
  EXPECT_EQ(size, 3u);
  h.reset();
  std::unique_ptr<FileHandle> t;
  // TruncateExisting opens the existing file and empties it.
  ASSERT_EQ(fs_.OpenFile("C:\\Work\\data.bin", FileAccess::Write, FileShare::Read,
                         FileDisposition::TruncateExisting, t),
            kErrorSuccess);
  ASSERT_EQ(t->GetSize(size), kErrorSuccess);
  EXPECT_EQ(size, 0u);
}

TEST_F(SandboxFileSystemTest, DiskSpaceIsTheHostVolumes) {
  DiskSpace space;
  // The figures come from the host volume, so only their consistency is checked.
  ASSERT_EQ(fs_.GetDiskSpace("C:\\", space), kErrorSuccess);
  EXPECT_GT(space.totalBytes, 0u);
  EXPECT_LE(space.freeBytes, space.totalBytes);
  EXPECT_EQ(fs_.GetDiskSpace("C:\\Nope", space), kErrorPathNotFound);
}

TEST_F(SandboxFileSystemTest, MovesAtRestartWaitInTheRegistryUntilTheRestart) {
  ASSERT_EQ(fs_.CreateDirectory("C:\\App"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\App\\new.dll", "new"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\App\\app.dll", "old"), kErrorSuccess);
  ASSERT_EQ(fs_.WriteFile("C:\\App\\gone.dll", "x"), kErrorSuccess);
  // An empty target means delete at restart. Neither operation touches the files yet.
  ASSERT_EQ(fs_.MoveFileAtRestart("C:\\App\\new.dll", "C:\\App\\app.dll"), kErrorSuccess);
  ASSERT_EQ(fs_.MoveFileAtRestart("C:\\App\\gone.dll", ""), kErrorSuccess);
  Registry& reg = machine_.platform().Reg();
  // The pending list keeps the order the moves were asked for.
  const std::vector<RestartOperation> pending = PendingRestartOperations(reg);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].source, "C:\\App\\new.dll");
  EXPECT_EQ(pending[0].target, "C:\\App\\app.dll");
  EXPECT_EQ(pending[1].target, "") << "a delete";
  EXPECT_TRUE(fs_.FileExists("C:\\App\\gone.dll")) << "nothing happens before the restart";

  // The test expects an empty result once both operations are carried out: new.dll replaces
  // app.dll, gone.dll is deleted, and the pending list is cleared.
  EXPECT_TRUE(CarryOutRestartOperations(reg, fs_).empty());
  std::string bytes;
  EXPECT_EQ(fs_.ReadFile("C:\\App\\app.dll", bytes), kErrorSuccess);
  EXPECT_EQ(bytes, "new");
  EXPECT_FALSE(fs_.FileExists("C:\\App\\new.dll"));
  EXPECT_FALSE(fs_.FileExists("C:\\App\\gone.dll"));
  EXPECT_TRUE(PendingRestartOperations(reg).empty());
}

TEST(SandboxRedirection, System32IsSysWow64ForA32BitProcess) {
  TestMachine machine;  // the engine's view: a 32-bit process
  sandbox::SandboxFileSystem& fs = machine.files();
  const std::string host = machine.folder() + "/drive_c/Windows/";
  // In a 32-bit process on this machine, System32 is stored in SysWOW64 on the host, and Sysnative
  // reaches the real System32.
  ASSERT_EQ(fs.WriteFile("C:\\Windows\\System32\\lib32.dll", "32"), kErrorSuccess);
  EXPECT_TRUE(HostExists(host + "SysWOW64/lib32.dll"));
  ASSERT_EQ(fs.WriteFile("C:\\Windows\\Sysnative\\lib64.dll", "64"), kErrorSuccess);
  EXPECT_TRUE(HostExists(host + "System32/lib64.dll"));
  // drivers\etc stays in the real System32 even when reached through System32.
  ASSERT_EQ(fs.WriteFile("C:\\Windows\\System32\\drivers\\etc\\hosts", "h"), kErrorSuccess);
  EXPECT_TRUE(HostExists(host + "System32/drivers/etc/hosts")) << "exempt from redirection";

  // Redirection is switched per thread.
  EXPECT_TRUE(fs.SetThreadRedirection(false));
  ASSERT_EQ(fs.WriteFile("C:\\Windows\\System32\\native.dll", "n"), kErrorSuccess);
  EXPECT_TRUE(HostExists(host + "System32/native.dll"));
  EXPECT_FALSE(fs.SetThreadRedirection(true));
  // With redirection on again, System32 means SysWOW64, where native.dll was never written.
  EXPECT_FALSE(fs.FileExists("C:\\Windows\\System32\\native.dll"));

  // A 64-bit process and a 32-bit machine see System32 as it is.
  auto native = machine.OpenAgain(true);
  EXPECT_TRUE(native->Files().FileExists("C:\\Windows\\System32\\native.dll"));
  // On an x86 machine System32 is used as it is, and no SysWOW64 folder is created.
  TestMachine x86({false, ProcessorArchitecture::X86, nullptr, nullptr});
  ASSERT_EQ(x86.files().WriteFile("C:\\Windows\\System32\\a.dll", "a"), kErrorSuccess);
  EXPECT_TRUE(HostExists(x86.folder() + "/drive_c/Windows/System32/a.dll"));
  EXPECT_FALSE(HostExists(x86.folder() + "/drive_c/Windows/SysWOW64"));
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST(SandboxSharing, OpenersMeetAsWindowsShareModesSay) {
  test::TestMachine machine;
  sandbox::SandboxFileSystem& fs = machine.files();
  ASSERT_EQ(fs.WriteFile("C:\\shared.txt", "x"), kErrorSuccess);
  struct Open {
    FileAccess access;
    FileShare share;
  };
  struct Case {
    Open first;
    Open second;
    bool secondOpens;
  };
  const FileAccess R = FileAccess::Read;
  const FileAccess W = FileAccess::Write;
  const FileAccess RW = FileAccess::ReadWrite;
  // The second open succeeds only when the first handle shares the access the second asks for and
  // the second shares the access the first holds. With W/Read first, R/ReadWrite is allowed, but
  // R/Read is not, because it refuses the existing writer.
  const Case cases[] = {
      {{R, FileShare::Read}, {R, FileShare::Read}, true},
      {{R, FileShare::Read}, {W, FileShare::Read}, false},  // the first refuses writers
      {{W, FileShare::Read}, {W, FileShare::Read}, false},  // two writers sharing reads
      {{W, FileShare::Read}, {W, FileShare::All}, false},
      {{W, FileShare::Read}, {R, FileShare::ReadWrite}, true},
      {{W, FileShare::Read}, {R, FileShare::Read}, false},  // the second refuses writers
      {{RW, FileShare::ReadWrite}, {RW, FileShare::ReadWrite}, true},
      {{R, FileShare::None}, {R, FileShare::All}, false},
      {{R, FileShare::All}, {R, FileShare::None}, false},
      {{W, FileShare::ReadWrite}, {R, FileShare::ReadWrite}, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FileHandle> first;
    std::unique_ptr<FileHandle> second;
    ASSERT_EQ(fs.OpenFile("C:\\shared.txt", c.first.access, c.first.share,
                          FileDisposition::OpenExisting, first),
              kErrorSuccess);
    const WinError err = fs.OpenFile("C:\\shared.txt", c.second.access, c.second.share,
                                     FileDisposition::OpenExisting, second);
    EXPECT_EQ(err, c.secondOpens ? kErrorSuccess : kErrorSharingViolation)
        << static_cast<int>(c.first.access) << "/" << static_cast<int>(c.first.share) << " then "
        << static_cast<int>(c.second.access) << "/" << static_cast<int>(c.second.share);
  }
  // A handle that shares delete access lets the file go; one that does not, does not.
  std::unique_ptr<FileHandle> deletable;
  // FileShare::All includes delete, so the file can be moved while this handle stays open.
  ASSERT_EQ(
      fs.OpenFile("C:\\shared.txt", R, FileShare::All, FileDisposition::OpenExisting, deletable),
      kErrorSuccess);
  EXPECT_EQ(fs.MoveFile("C:\\shared.txt", "C:\\moved.txt", 0), kErrorSuccess);
  std::unique_ptr<FileHandle> holding;
  ASSERT_EQ(
      fs.OpenFile("C:\\moved.txt", R, FileShare::ReadWrite, FileDisposition::OpenExisting, holding),
      kErrorSuccess);
  // This handle shares reading and writing but not deletion, so the delete is refused.
  EXPECT_EQ(fs.DeleteFile("C:\\moved.txt"), kErrorSharingViolation);
}

TEST(SandboxLinks, ALinkIsReportedAsItselfAndNeverFollowedOutOfTheMachine) {
  test::TestMachine machine;
  sandbox::SandboxFileSystem& fs = machine.files();
  test::TempDir outside;
  test::WriteHostFile(outside.Sub("keep.txt"), "precious");
  ASSERT_EQ(fs.CreateDirectories("C:\\Junk"), kErrorSuccess);
  std::string junk;
  ASSERT_EQ(fs.HostPath("C:\\Junk", junk), kErrorSuccess);
  // A host link inside the machine points at a folder outside it.
  ASSERT_EQ(symlink(outside.path().c_str(), (junk + "/link").c_str()), 0);
  std::vector<FileInfo> found;
  ASSERT_EQ(fs.FindFiles("C:\\Junk\\*", found), kErrorSuccess);
  ASSERT_EQ(found.size(), 1u);
  // A search reports the link as a folder that is a reparse point.
  EXPECT_EQ(found[0].attributes, kAttrDirectory | kAttrReparsePoint);
  // Through the link its folder can be used, as a junction can.
  std::string contents;
  EXPECT_EQ(fs.ReadFile("C:\\Junk\\link\\keep.txt", contents), kErrorSuccess);
  // Removing the folder link removes the link alone.
  EXPECT_EQ(fs.RemoveDirectory("C:\\Junk\\link"), kErrorSuccess);
  EXPECT_EQ(test::ReadHostFile(outside.Sub("keep.txt")), "precious");
  EXPECT_FALSE(fs.Exists("C:\\Junk\\link"));
}

TEST(SandboxMetadata, TwoProcessesChangingOneFilesRecordLoseNothing) {
  test::TestMachine machine;
  ASSERT_EQ(machine.files().WriteFile("C:\\meta.txt", "m"), kErrorSuccess);
  auto a = machine.OpenAgain(false);
  auto b = machine.OpenAgain(false);
  constexpr int kRounds = 150;
  const FileTime base = 130000000000000000ull;
  // Two other processes change different fields of one file's record, 150 times each and at the
  // same time.
  std::thread attributes([&] {
    for (int i = 0; i < kRounds; ++i) {
      a->Files().SetAttributes("C:\\meta.txt", i % 2 ? kAttrHidden : kAttrSystem);
    }
  });
  std::thread times([&] {
    for (int i = 0; i < kRounds; ++i) {
      const FileTime t = base + static_cast<FileTime>(i);
      b->Files().SetTimes("C:\\meta.txt", &t, nullptr, nullptr);
    }
  });
  attributes.join();
  times.join();
  FileInfo info;
  ASSERT_EQ(machine.files().GetInfo("C:\\meta.txt", info), kErrorSuccess);
  // Neither change is lost: the last round (i = 149, odd) left Hidden, and the creation time is
  // base + 149.
  EXPECT_EQ(info.attributes, kAttrHidden);
  EXPECT_EQ(info.creationTime, base + kRounds - 1);
}

TEST(SandboxRedirection, EachThreadHasItsOwnSwitch) {
  test::TestMachine machine;
  sandbox::SandboxFileSystem& fs = machine.files();
  fs.SetThreadRedirection(false);
  bool otherThreadRedirects = false;
  // A new thread starts with redirection on, whatever this thread has set.
  std::thread other([&] { otherThreadRedirects = fs.ThreadRedirection(); });
  other.join();
  EXPECT_TRUE(otherThreadRedirects);
  EXPECT_FALSE(fs.ThreadRedirection());
  // Switched back so this thread ends the test as it started.
  fs.SetThreadRedirection(true);
}

}  // namespace
}  // namespace tovrin
