/*
 * Checks the component model's bookkeeping and the selection file it is saved to and loaded from.
 * Sizes arrive from the build as name and size pairs matched by whole names, and deleting or
 * redefining a component keeps its selection. The file tests fix the exact layout of sections
 * closed by "$" lines. They also check that a failed save leaves the old file and no temporary
 * file, and that awkward texts, the bitness and persistent variables survive a save and a load.
 * Merge and ReplaceKeepingSizes loads of short or unequal files are covered too.
 */
#include "script/ComponentModel.h"

#include <gtest/gtest.h>

#include "script/VariableManager.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

TEST(ComponentModel, SizesMatchOnlyNamesAndRedefinitionKeepsTheSelection) {
  ComponentModel model;
  // The build's sizes: a component called "1024" must not find the size line of "Core".
  model.SetSizes({"CORE", "1024", "1024", "7"});
  model.DefineComponent("Core", "", true);
  model.DefineComponent("0", "", true);
  EXPECT_EQ(model.ComponentSize("core"), 1024);
  EXPECT_EQ(model.ComponentSize("1024"), 7);
  // Component 0 is defined but has no size pair, so its size is 0 until SetComponentSpace sets
  // one; a name never defined is refused.
  EXPECT_EQ(model.ComponentSize("0"), 0);
  EXPECT_TRUE(model.SetComponentSpace("0", 5));
  EXPECT_EQ(model.ComponentSize("0"), 5);
  EXPECT_EQ(model.ComponentSize("CORE"), 1024) << "untouched by the new pair";
  EXPECT_FALSE(model.SetComponentSpace("missing", 5));

  // Redefining Core with false keeps its earlier selection. Deleting it makes it read as
  // unselected, and defining it again, in any case, restores the old selection.
  model.DefineComponent("Core", "again", false);
  EXPECT_TRUE(model.IsSelected("Core"));
  model.DeleteComponent("Core");
  EXPECT_FALSE(model.IsSelected("Core"));
  // RequiredSpace sums the selected components: Core is deleted, leaving 0's 5; with 3 occupied, 5
  // - 3 = 2.
  EXPECT_EQ(model.RequiredSpace(), 5);
  model.SetOccupiedSpace(3);
  EXPECT_EQ(model.RequiredSpace(), 2) << "what an earlier installation occupies is not needed";
  model.DefineComponent("CORE", "back", false);
  EXPECT_TRUE(model.IsSelected("Core")) << "a deleted component comes back as it was";
  // Defining CORE reuses Core's entry, so there are still only two names.
  EXPECT_EQ(model.Snapshot().names.size(), 2u);
}

class SelectionFileTest : public ::testing::Test {
 public:
  // Bundles the variables, the persistent list and the bitness that a save reads and a load fills.
  SelectionContext Context() { return {vars_, persistent_, mode_}; }
  // Maps a Windows path to its host file and reads the raw bytes written there.
  std::string Host(const std::string& windowsPath) {
    std::string host;
    machine_.files().HostPath(windowsPath, host);
    return test::ReadHostFile(host);
  }

  test::TestMachine machine_;
  TVariableManager vars_;
  std::vector<std::string> persistent_;
  Bitness mode_ = Bitness::Win32;
};

TEST_F(SelectionFileTest, TheLayoutOfTheFile) {
  ComponentModel model;
  model.DefineComponent("Core", "", true);
  model.DefineComponent("Docs", "", false);
  model.SetVisibility("Docs", false);
  vars_.SetValue("TARGETDIR", "C:\\Acme\\");
  vars_.SetValue("ALLUSERS", "TRUE");
  vars_.SetValue("STARTMENU", "Acme");
  vars_.SetValue("NATIVE_ENGINE", "TRUE");
  vars_.SetValue("KEEP", "kept");
  persistent_ = {"KEEP"};
  mode_ = Bitness::X64;
  ASSERT_EQ(SaveFeatureSelections(machine_.files(), machine_.platform().Codec(), "C:\\sel.dat",
                                  model, Context(), ""),
            kErrorSuccess);
  // Expected layout, in order: names; selections; a section left empty; the hidden Docs; the fixed
  // components, none here; name and size pairs. Then come TARGETDIR, ALLUSERS, STARTMENU and the
  // cache folder, empty here. Name and value pairs follow: the persistent KEEP, the bitness under
  // KUVO64WOW, OVERRIDECACHE and NATIVE_ENGINE.
  EXPECT_EQ(Host("C:\\sel.dat"),
            "Core\r\nDocs\r\n$\r\nTRUE\r\nFALSE\r\n$\r\n$\r\nDocs\r\n$\r\n$\r\n"
            "Core\r\n0\r\nDocs\r\n0\r\n$\r\nC:\\Acme\\\r\nTRUE\r\nAcme\r\n\r\n"
            "KEEP\r\nkept\r\nKUVO64WOW\r\nx64\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nTRUE\r\n");
  // Nothing of the write stays beside the file.
  std::vector<FileInfo> found;
  ASSERT_EQ(machine_.files().FindFiles("C:\\*.tmp", found), kErrorFileNotFound);
}

TEST_F(SelectionFileTest, AFailedWriteKeepsTheFileThatWasThere) {
  FileSystem& files = machine_.files();
  ASSERT_EQ(files.WriteFile("C:\\sel.dat", "earlier selections"), kErrorSuccess);
  // Another program holds the file and will not let it be replaced.
  std::unique_ptr<FileHandle> held;
  // Opening with read sharing only keeps any writer from replacing the file, so the save is
  // expected to fail.
  ASSERT_EQ(files.OpenFile("C:\\sel.dat", FileAccess::Read, FileShare::Read,
                           FileDisposition::OpenExisting, held),
            kErrorSuccess);
  ComponentModel model;
  model.DefineComponent("Core", "", true);
  EXPECT_NE(SaveFeatureSelections(files, machine_.platform().Codec(), "C:\\sel.dat", model,
                                  Context(), ""),
            kErrorSuccess);
  held.reset();
  EXPECT_EQ(Host("C:\\sel.dat"), "earlier selections");
  std::vector<FileInfo> found;
  EXPECT_EQ(files.FindFiles("C:\\*.tmp", found), kErrorFileNotFound) << "no half-written file";
}

TEST_F(SelectionFileTest, AwkwardTextsRoundTrip) {
  ComponentModel model;
  const std::vector<std::string> names = {
      "$", "$dollar", "KUVO64WOW", "a, \"quoted\", name", "Parent\\Child", "two\r\nlines"};
  // Every name is selected except "$", and these names include a line break, quotes, a backslash
  // and the bitness key.
  for (const std::string& name : names)
    model.DefineComponent(name, "", name != "$");
  // $dollar is the only component given SetChoice false, and the only one the load is expected to
  // mark fixed.
  model.SetChoice("$dollar", false);
  vars_.SetValue("TARGETDIR", "C:\\Two\r\nLines");
  const std::pair<const char*, const char*> persisted[] = {
      {"KUVO64WOW", "not the mode"},
      {"$X", "$"},
      {"PLAIN", "a, \"b\" $c$ one\r\ntwo\rthree\n"},
      {"EMPTY", ""},
  };
  for (const auto& [name, value] : persisted) {
    vars_.SetValue(name, value);
    persistent_.push_back(name);
  }
  mode_ = Bitness::Ia64;
  ASSERT_EQ(SaveFeatureSelections(machine_.files(), machine_.platform().Codec(), "C:\\sel.dat",
                                  model, Context(), ""),
            kErrorSuccess);

  // Another run: the same components, defined the other way round, and no variables.
  ComponentModel loaded;
  // The second run defines each component with the opposite selection, so every expected selection
  // must come from the file.
  for (const std::string& name : names)
    loaded.DefineComponent(name, "", name == "$");
  TVariableManager fresh;
  std::vector<std::string> persistent;
  Bitness mode = Bitness::Win32;
  ASSERT_TRUE(LoadFeatureSelections(machine_.files(), machine_.platform().Codec(), "C:\\sel.dat",
                                    SelectionLoadMode::Merge, loaded, {fresh, persistent, mode}));
  for (const std::string& name : names) {
    EXPECT_EQ(loaded.IsSelected(name), name != "$") << name;
  }
  EXPECT_TRUE(loaded.IsFixed("$dollar"));
  EXPECT_EQ(loaded.Snapshot().names, names) << "nothing was defined by the load";
  EXPECT_EQ(mode, Bitness::Ia64);
  // Line breaks in values come back as $NEWLINE$. A CR LF pair counts as one break, as does a lone
  // CR or LF.
  EXPECT_EQ(fresh.GetValue("TARGETDIR"), "C:\\Two$NEWLINE$Lines");
  // A persistent variable named like the bitness key keeps its own value, while the mode is still
  // read back as Ia64.
  EXPECT_EQ(fresh.GetValue("KUVO64WOW"), "not the mode");
  EXPECT_EQ(fresh.GetValue("$X"), "$");
  EXPECT_EQ(fresh.GetValue("PLAIN"), "a, \"b\" $c$ one$NEWLINE$two$NEWLINE$three$NEWLINE$");
  EXPECT_TRUE(fresh.Exists("EMPTY"));
  EXPECT_EQ(persistent, (std::vector<std::string>{"KUVO64WOW", "$X", "PLAIN", "EMPTY"}));
  // NATIVE_ENGINE is restored even though it is not in the persistent list.
  EXPECT_TRUE(fresh.Exists("NATIVE_ENGINE")) << "set, but not persistent";
}

TEST_F(SelectionFileTest, ReplaceModeAppendsAndATruncatedFileLoadsWhatItHas) {
  FileSystem& files = machine_.files();
  ASSERT_EQ(
      files.WriteFile("C:\\old.dat",
                      "Core\r\nDocs\r\n$\r\nTRUE\r\nFALSE\r\n$\r\n$\r\n$\r\nDocs\r\n$\r\n"
                      "Core\r\n77\r\n$\r\nC:\\Old\\\r\nFALSE\r\nOld\r\nC:\\PROGRA~3\\{R}\r\n"),
      kErrorSuccess);
  ComponentModel model;
  // ReplaceKeepingSizes keeps the predefined component first and adds the file's components after
  // it.
  model.DefineComponent(kPredefinedComponent, "", true);
  std::string cache;
  ASSERT_TRUE(LoadFeatureSelections(files, machine_.platform().Codec(), "C:\\old.dat",
                                    SelectionLoadMode::ReplaceKeepingSizes, model, Context(),
                                    &cache));
  EXPECT_EQ(model.Snapshot().names,
            (std::vector<std::string>{std::string(kPredefinedComponent), "Core", "Docs"}));
  EXPECT_TRUE(model.IsSelected("Core"));
  EXPECT_FALSE(model.IsSelected("Docs"));
  EXPECT_TRUE(model.IsFixed("Docs"));
  // Core's 77 comes from the file's size pairs, not from the model.
  EXPECT_EQ(model.ComponentSize("Core"), 77);
  EXPECT_EQ(vars_.GetValue("TARGETDIR"), "C:\\Old\\");
  EXPECT_EQ(cache, "C:\\PROGRA~3\\{R}");

  // Lists of unequal length, as a damaged file may hold, keep every state with its name and
  // every size with its name.
  ASSERT_EQ(files.WriteFile("C:\\odd.dat",
                            "A\r\nB\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\nA\r\n5\r\nB\r\n$\r\n"),
            kErrorSuccess);
  ASSERT_TRUE(LoadFeatureSelections(files, machine_.platform().Codec(), "C:\\odd.dat",
                                    SelectionLoadMode::ReplaceKeepingSizes, model, Context()));
  // C is defined after the load and gets its own selection and size, showing that the short lists
  // moved no value onto a later name.
  model.DefineComponent("C", "", true);
  ASSERT_TRUE(model.SetComponentSpace("C", 9));
  EXPECT_TRUE(model.IsSelected("A"));
  EXPECT_FALSE(model.IsSelected("B"));
  EXPECT_TRUE(model.IsSelected("C"));
  EXPECT_EQ(model.ComponentSize("A"), 5);
  EXPECT_EQ(model.ComponentSize("B"), 0);
  EXPECT_EQ(model.ComponentSize("C"), 9);

  // A file that stops after the selections still loads, and Merge applies Core's FALSE.
  ASSERT_EQ(files.WriteFile("C:\\cut.dat", "Core\r\n$\r\nFALSE\r\n"), kErrorSuccess);
  ASSERT_TRUE(LoadFeatureSelections(files, machine_.platform().Codec(), "C:\\cut.dat",
                                    SelectionLoadMode::Merge, model, Context()));
  EXPECT_FALSE(model.IsSelected("Core"));
  // A missing file makes the load return false.
  EXPECT_FALSE(LoadFeatureSelections(files, machine_.platform().Codec(), "C:\\none.dat",
                                     SelectionLoadMode::Merge, model, Context()));
}

}  // namespace
}  // namespace tovrin
