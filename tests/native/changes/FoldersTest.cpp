// Folders created by a script on a machine, and the installation logs that undo them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/NativeFixture.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;
using FoldersTest = test::NativeScriptFixture;

TEST_F(FoldersTest, FoldersAreCreatedAndLoggedOnlyWhereTheyWereMissing) {
  trace_.SetPath("C:\\trace.log");
  // C:\Apps exists before the run, so only Acme and Data are new.
  ASSERT_EQ(machine_.files().CreateDirectories("C:\\Apps"), kErrorSuccess);
  ScriptBuilder b;
  // With DELAYUNTIL_APPLYCHANGES the folders are made when Apply Changes runs. Creating C:\Apps,
  // which is already there, adds nothing to the logs.
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Set Variable", {"DELAYUNTIL_APPLYCHANGES", "TRUE"})
      .Add("Create Folder", {"C:\\Apps\\Acme\\Data"})
      .Add("Create Folder", {"C:\\Apps"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  EXPECT_TRUE(machine_.files().DirectoryExists("C:\\Apps\\Acme\\Data"));
  // One Delete Folder element covers both new folders. Its data lists them deepest first, so
  // undoing removes Data before its parent Acme, and the existing C:\Apps is left out.
  EXPECT_EQ(Lines(native::kElementsSuffix), std::vector<std::string>{"Delete Folder"});
  EXPECT_EQ(Lines(native::kDataSuffix),
            std::vector<std::string>{"C:\\Apps\\Acme\\Data,C:\\Apps\\Acme"});
  EXPECT_EQ(Lines(native::kWeightSuffix), std::vector<std::string>{"2048"});
  EXPECT_EQ(Lines(native::kBitnessSuffix), std::vector<std::string>{"Win32"});
  EXPECT_NE(Trace().find("        < C:\\Apps\\Acme\\Data >"), std::string::npos);
}

}  // namespace
}  // namespace tovrin
