// The machinery shared by the kinds of change that place files: the component file list's
// blocks.
#include <gtest/gtest.h>

#include "native/FileOperations.h"
#include "script/CompiledScript.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

TEST(ComponentBlockTest, FilesThatLeadOutOfTheirFoldersAreADamagedSetup) {
  CompiledScript script;
  script.componentFiles = {"H1", "NEWHEADER", "A\\a.txt", "sub\\deeper",
                           "H2", "NEWHEADER", "..\\x",    "",
                           "H3", "NEWHEADER", "A\\b",     "..\\..\\Windows",
                           "H4", "NEWHEADER", "A\\c",     "C:\\x",
                           "H5", "NEWHEADER", "A\\d",     "\\x"};
  using native::BlockSecond;
  using native::ComponentBlock;
  EXPECT_EQ(ComponentBlock(script, "H1").size(), 1u);
  for (const char* header : {"H2", "H3", "H4", "H5"}) {
    EXPECT_THROW(ComponentBlock(script, header), EngineError) << header;
  }
  // An assembly's display name is no path; a driver's setup file is a name in its folder.
  EXPECT_EQ(ComponentBlock(script, "H3", BlockSecond::Name).size(), 1u);
  EXPECT_THROW(ComponentBlock(script, "H1", BlockSecond::FileName), EngineError);
}

}  // namespace
}  // namespace tovrin
