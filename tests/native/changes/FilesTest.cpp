// Files placed, copied, moved and deleted by scripts on a machine: what the machine holds after
// the run, and what the installation logs record for undoing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sandbox/MachineDb.h"
#include "tests/support/NativeFixture.h"
#include "tests/support/TestImage.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;
using FilesTest = test::NativeScriptFixture;

TEST_F(FilesTest, DeleteFilesRemovesMatchesAndRefusesWhatLeadsOut) {
  // The trace goes to this path so that Trace() can search its text for the refusal messages
  // below.
  trace_.SetPath("C:\\trace.log");
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\Data\\sub");
  for (const char* f : {"C:\\Data\\a.txt", "C:\\Data\\b.txt", "C:\\Data\\c.log",
                        "C:\\Data\\sub\\d.txt", "C:\\keep.txt"}) {
    files.WriteFile(f, "x");
  }
  // A read-only file is matched like any other; the checks below expect it to be deleted too.
  files.SetAttributes("C:\\Data\\a.txt", kAttrReadOnly);
  ScriptBuilder b;
  // IGNORE lets the run go on past each refused step, so every refusal is written to the trace
  // before the last entry ends the run.
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Set Variable", {"NATIVE_ERROR", "IGNORE"})
      .Add("Delete Files", {"C:\\Data", "*.txt", "TRUE", "FALSE"})
      .Add("Delete Files", {"C:\\", "keep.txt", "TRUE", "FALSE"})
      .Add("Delete Files", {"C:\\Data\\..", "keep.txt", "TRUE", "FALSE"})
      .Add("Delete Files", {"C:\\Data", "..\\keep.txt", "TRUE", "FALSE"})
      // No folder, or one of the host: not the setup's to delete in, the run ends there.
      .Add("Delete Files", {"", "*.txt", "TRUE", "FALSE"});
  Run(b);
  EXPECT_FALSE(files.FileExists("C:\\Data\\a.txt")) << "read-only goes too";
  EXPECT_FALSE(files.FileExists("C:\\Data\\b.txt"));
  EXPECT_TRUE(files.FileExists("C:\\Data\\c.log"));
  EXPECT_TRUE(files.FileExists("C:\\Data\\sub\\d.txt")) << "this folder only";
  EXPECT_TRUE(files.FileExists("C:\\keep.txt"));
  const std::string trace = Trace();
  EXPECT_NE(trace.find("the folder is the root of a drive"), std::string::npos);
  size_t outside = 0;
  for (size_t at = trace.find("leads out of its folder"); at != std::string::npos;
       at = trace.find("leads out of its folder", at + 1)) {
    ++outside;
  }
  EXPECT_EQ(outside, 2u) << trace;
  // Deletion writes no elements-log lines, so an uninstall has nothing to put back.
  EXPECT_EQ(Lines(native::kElementsSuffix).size(), 0u) << "deleting is not undone";
}

TEST_F(FilesTest, SharedFilesCountTheirInstallations) {
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\Media\\OFFLINE\\0000ABCD");
  // media_ names both files relative to C:\Media\OFFLINE, where the install step takes them from.
  files.WriteFile("C:\\Media\\OFFLINE\\0000ABCD\\lib.dll", "lib");
  files.WriteFile("C:\\Media\\OFFLINE\\0000ABCD\\own.dll", "own");
  files.CreateDirectories("C:\\Common");
  // own.dll already sits in the target with no SharedDlls count, so installing over it counts that
  // earlier copy as one owner and the new one as another, which gives 2.
  files.WriteFile("C:\\Common\\own.dll", "an unshared copy");
  media_ = {"0000ABCD\\lib.dll", "", "0000ABCD\\own.dll", ""};
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Set Variable", {"NATIVE_OVERWRITE", "ALWAYS"})
      .Add("Set Variable", {"NATIVE_OVERWRITE_OLDER", "TRUE"})
      .Add("Install Files", {"", "", "C:\\Common", "FALSE", "FALSE", "FALSE", "FALSE", "", "FALSE",
                             "TRUE", "FALSE", "FALSE"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  // Reads the DWORD count stored under the file's full path in SharedDlls, in the 32-bit registry
  // view.
  const auto count = [&](const char* file) {
    RegValue v;
    machine_.reg().ReadValue(RegRoot::LocalMachine,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", file, v,
                             RegView::View32);
    return v.AsDword();
  };
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  EXPECT_EQ(count("C:\\Common\\lib.dll"), 1u) << "first installation";
  EXPECT_EQ(count("C:\\Common\\own.dll"), 2u) << "a copy was there before: two owners";
  // Each shared file logs an Unshare File element for undoing rather than a Delete File, so an
  // uninstall lowers the count instead of removing the file.
  std::vector<std::string> actions = Lines(native::kElementsSuffix);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Unshare File"), 2);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Delete File"), 0) << "shared: not deleted";
  // Running the same script again adds one more installation to each count, taking lib.dll from 1
  // to 2.
  Run(b);
  EXPECT_EQ(count("C:\\Common\\lib.dll"), 2u) << "second installation";
}

TEST_F(FilesTest, SelfRegisteringFilesAreRegisteredAndLogged) {
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\Media\\OFFLINE\\0000ABCD");
  files.WriteFile("C:\\Media\\OFFLINE\\0000ABCD\\com.dll", test::VersionedImage());
  media_ = {"0000ABCD\\com.dll", ""};
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Install Files", {"", "", "C:\\App", "FALSE", "FALSE", "FALSE", "FALSE", "", "TRUE",
                             "FALSE", "FALSE", "FALSE"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  std::vector<std::string> started;
  // Programs the machine was asked to start are recorded in its database journal with kind
  // 'program'. Exactly one is expected: regsvr32 with /s on the installed path, run in the file's
  // folder.
  sandbox::Statement q =
      machine_.platform().machine().db().Prepare("SELECT text FROM journal WHERE kind='program'");
  while (q.Step())
    started.push_back(q.Text(0));
  EXPECT_EQ(started, std::vector<std::string>{"\"C:\\Windows\\System32\\regsvr32.exe\" "
                                              "\"C:\\App\\com.dll\" /s (in C:\\App\\)"});
  // Undoing the install must first unregister the file and then remove it, one element each.
  const std::vector<std::string> actions = Lines(native::kElementsSuffix);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Unregister File"), 1);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Delete File"), 1);
}

TEST_F(FilesTest, CopyAndMoveLocalFilesPlaceAndLogTheirTargets) {
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\In\\s");
  for (const char* f : {"C:\\In\\a.txt", "C:\\In\\s\\b.txt", "C:\\In\\c.log"})
    files.WriteFile(f, f);
  ScriptBuilder b;
  // The first entry copies *.txt from C:\In and from its subfolder s. The name one.txt is not used
  // because the pattern matches more than one file. The second entry moves c.log under the new
  // name d.log.
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Copy/Move Local Files", {"C:\\In", "*.txt", "C:\\Out", "one.txt", "TRUE", "x|TRUE"})
      .Add("Copy/Move Local Files", {"C:\\In", "c.log", "C:\\Out", "d.log", "FALSE", "x"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  // C:\In\a.txt still being there shows that the first entry copied rather than moved.
  for (const char* f : {"C:\\Out\\a.txt", "C:\\Out\\s\\b.txt", "C:\\Out\\d.log", "C:\\In\\a.txt"})
    EXPECT_TRUE(files.FileExists(f)) << f;
  EXPECT_FALSE(files.FileExists("C:\\Out\\one.txt")) << "a name for many files is dropped";
  EXPECT_FALSE(files.FileExists("C:\\In\\c.log")) << "moved";
  // The data log records each placed target, including the one in the subfolder and the renamed
  // d.log.
  const std::vector<std::string> data = Lines(native::kDataSuffix);
  for (const char* f : {"C:\\Out\\a.txt", "C:\\Out\\s\\b.txt", "C:\\Out\\d.log"})
    EXPECT_NE(std::find(data.begin(), data.end(), f), data.end()) << f;
}

}  // namespace
}  // namespace tovrin
