// The examples and the cookbook's recipes, built as their pages say (with --werror: a recipe
// teaches no warning) and run as the pages promise.
#include <cstdlib>

#include "formats/Text.h"
#include "tests/e2e/SetupTest.h"

namespace tovrin::test {
namespace {

// 1605, "the product is not installed", as a host parent sees it: its low eight bits.
constexpr int kNotInstalled = 1605 % 256;

// Adds building examples with the real build tool and quick queries of the machine.
class ExamplesTest : public SetupTest {
 protected:
  // Builds examples/SOURCE into a folder of its own; returns the setup.
  std::string BuildExample(const std::string& source) {
    // The stem names the output folder, so "acme/acme.tvs" builds into out-acme.
    const std::string name = std::filesystem::path(source).stem().string();
    // --werror turns any warning into a failed build; all output goes to build.txt, shown when the
    // build fails.
    const std::string command = std::string("'") + TOVRIN_BUILD + "' '" + TOVRIN_EXAMPLES + "/" +
                                source + "' --werror -o '" + dir_.Sub("out-" + name) + "' >'" +
                                dir_.Sub("build.txt") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadHostFile(dir_.Sub("build.txt"));
    // The setup is a regular file with no extension in the output folder; if there are several,
    // the last one listed is taken, and if none, the stem is used.
    std::string output = name;
    for (const std::filesystem::directory_entry& e :
         std::filesystem::directory_iterator(dir_.Sub("out-" + name))) {
      if (e.is_regular_file() && e.path().extension().empty()) output = e.path().filename();
    }
    return dir_.Sub("out-" + name + "/" + output);
  }
  bool Exists(const std::string& path) {
    platform_.reset();
    return Machine().Files().FileExists(path);
  }
  // The key is single-quoted for the tool's command line.
  std::string Query(const std::string& key) { return Tool("reg query '" + key + "'"); }
};

// Ends in a backslash, so file and folder names are appended directly.
constexpr const char* kAcme = "C:\\Program Files (x86)\\Acme Writer\\";

TEST_F(ExamplesTest, AcmeInstallsEverythingSilentlyAndItsRemovalLeavesNoTrace) {
  const std::string setup = BuildExample("acme/acme.tvs");
  Tool("info");
  const std::set<std::string> before = Snapshot();
  // Asked to remove a product that is not there: nothing happens.
  EXPECT_EQ(Run(setup, "/s REMOVE=TRUE"), kNotInstalled) << err();
  EXPECT_EQ(Differences(before, Snapshot()), "");

  ASSERT_EQ(Run(setup), 0) << err();
  size_t files = 0;
  // Counts files only, directories excluded, across the three folders of the product.
  for (const char* folder : {"bin", "docs", "samples"}) {
    std::vector<FileInfo> found;
    Machine().Files().FindFiles(std::string(kAcme) + folder + "\\*", found);
    for (const FileInfo& f : found)
      files += (f.attributes & kAttrDirectory) ? 0 : 1;
  }
  EXPECT_EQ(files, 20u);
  EXPECT_NE(Tool("services").find("AcmeSync  RUNNING  auto"), std::string::npos);
  EXPECT_NE(Query("HKCR\\.acme").find("Acme.Document"), std::string::npos);
  EXPECT_NE(Query("HKCR\\Acme.Document\\Shell\\open\\Command")
                .find(std::string("\"") + kAcme + "bin\\acme.exe\" %1"),
            std::string::npos);
  const std::string values = Query("HKLM\\Software\\WOW6432Node\\Acme\\Writer");
  EXPECT_NE(values.find("FirstRun    REG_DWORD    0x1"), std::string::npos) << values;
  EXPECT_NE(Tool(std::string("cat '") + kAcme + "bin\\acme-defaults.ini'")
                .find(std::string("Documents=") + kAcme + "samples"),
            std::string::npos);
  // The product's bin folder was appended to PATH after a semicolon.
  EXPECT_NE(Tool("env").find(std::string(";") + kAcme + "bin"), std::string::npos);
  EXPECT_TRUE(Exists("C:\\Users\\Public\\Desktop\\Acme Writer.lnk"));
  EXPECT_TRUE(Exists(
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme\\Acme Writer Guide.lnk"));

  // The entry in the list of programs: the product's size, Change and Repair (its script has a
  // Maintenance page), and no empty texts.
  const std::string entry = Query(
      "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme "
      "Writer");
  EXPECT_NE(entry.find("EstimatedSize    REG_DWORD    0x"), std::string::npos) << entry;
  // An entry that still has Change and Repair carries neither NoModify nor NoRepair, and texts
  // left empty are not written.
  for (const char* absent : {"NoModify", "NoRepair", "Contact", "Comments"})
    EXPECT_EQ(entry.find(absent), std::string::npos) << absent << "\n" << entry;
  // Its engine cache: what maintenance runs need, the programs without their debugging data.
  std::string cache;
  std::vector<FileInfo> found;
  // Exactly one folder whose name starts with a brace holds the engine cache.
  Machine().Files().FindFiles("C:\\ProgramData\\{*", found);
  ASSERT_EQ(found.size(), 1u);
  cache = "C:\\ProgramData\\" + found[0].name + "\\";
  std::vector<FileInfo> cached;
  Machine().Files().FindFiles(cache + "*", cached);
  std::set<std::string> names;
  for (const FileInfo& f : cached)
    names.insert(f.name.find("native.") != std::string::npos ? "logs" : f.name);
  EXPECT_EQ(names, (std::set<std::string>{"acme-setup", "acme-setup.dat", "acme-setup.lnk",
                                          "acme-setup.par", "acme-setup.res", "instance.dat",
                                          "kaz.lib", "logs", "tovrin-qt.lib"}));
  for (const char* program : {"acme-setup", "kaz.lib", "tovrin-qt.lib"}) {
    std::string bytes;
    Machine().Files().ReadFile(cache + program, bytes);
    // .debug_info is the section that holds debugging data; none of the cached programs may
    // contain it.
    EXPECT_EQ(bytes.find(".debug_info"), std::string::npos) << program << " carries its debug data";
  }

  // A repair from the list of programs, then the removal. The repaired product is as large.
  EXPECT_EQ(Run(setup, "/s REPAIR=TRUE"), 0) << err();
  const auto estimated = [](const std::string& text) {
    const size_t at = text.find("EstimatedSize");
    // Returns the EstimatedSize line without its newline, or an empty string when the entry has
    // none; if no newline follows, find gives npos and the rest of the text is kept.
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(estimated(Query(
                "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme "
                "Writer")),
            estimated(entry));
  // Guards the comparison above: two empty sizes would also compare equal.
  EXPECT_NE(estimated(entry), "EstimatedSize    REG_DWORD    0x0") << entry;
  // Removed the way the list of programs removes it; afterwards the machine matches the snapshot
  // before the install.
  const std::string removed = Tool("uninstall 'Acme Writer'");
  EXPECT_NE(removed.find("exit code 0"), std::string::npos) << removed;
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(ExamplesTest, AcmeWithTheWizardInstallsWhatTheUserChose) {
  const std::string setup = BuildExample("acme/acme.tvs");
  const std::string answers = std::string(TOVRIN_EXAMPLES) + "/acme/answers.txt";
  // Without answers and without a display the wizard cannot go on and the run ends with 11.
  EXPECT_EQ(Run(setup, ""), 11) << "without answers, a run with no display cannot go on";
  // The answers file stands in for the user's choices; Env() comes first so the run uses this
  // test's machine.
  EXPECT_EQ(std::system((Env() + "TOVRIN_ANSWERS='" + answers + "' '" + setup + "' 2>'" +
                         dir_.Sub("err") + "'")
                            .c_str()),
            0)
      << err();
  EXPECT_TRUE(Exists("C:\\Tools\\Acme Writer\\bin\\acme.exe"));
  // The answers chose another folder and left the samples out.
  EXPECT_FALSE(Exists("C:\\Tools\\Acme Writer\\samples\\sample1.acme")) << "left out";
}

TEST_F(ExamplesTest, CookbookComponentsFollowTheCommandLine) {
  const std::string setup = BuildExample("cookbook/components.tvs");
  const std::string target = "C:\\Program Files (x86)\\Cookbook Components\\";
  // HELP=FALSE leaves the help out, as checked further down.
  ASSERT_EQ(Run(setup, "/s HELP=FALSE"), 0) << err();
  EXPECT_TRUE(Exists(target + "tool.exe"));
  // Started again, this script removes the product: the list of programs offers no Change and
  // no Repair.
  const std::string entry = Query(
      "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Cookbook "
      "Components");
  EXPECT_NE(entry.find("NoModify    REG_DWORD    0x1"), std::string::npos) << entry;
  EXPECT_NE(entry.find("NoRepair    REG_DWORD    0x1"), std::string::npos) << entry;
  EXPECT_FALSE(Exists(target + "help\\index.txt"));
  // Removing first, because a second start of this script removes the product; the plain run after
  // it installs again, now with the defaults.
  ASSERT_EQ(Run(setup, "/s REMOVE=TRUE"), 0) << err();
  ASSERT_EQ(Run(setup, "/s"), 0) << err();
  EXPECT_TRUE(Exists(target + "help\\index.txt")) << "chosen by default";
}

TEST_F(ExamplesTest, CookbookSilentDeploymentTakesItsFolderAndEndsWithItsCodes) {
  const std::string setup = BuildExample("cookbook/silent.tvs");
  Tool("info");
  const std::set<std::string> before = Snapshot();
  EXPECT_EQ(Run(setup, "/s REMOVE=TRUE"), kNotInstalled);
  // Quoted for the shell because the folder name ends in a backslash.
  ASSERT_EQ(Run(setup, "/s 'INSTALLDIR=C:\\Tools\\Silent\\'"), 0) << err();
  EXPECT_TRUE(Exists("C:\\Tools\\Silent\\tool.exe"));
  // Run again without INSTALLDIR: 0, with nothing changed.
  EXPECT_EQ(Run(setup, "/s"), 0) << "a second deployment changes nothing";
  EXPECT_EQ(Run(setup, "/s REMOVE=TRUE"), 0) << err();
  // The removal returns the machine to its state before the first run.
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

TEST_F(ExamplesTest, CookbookUpgradeReplacesTheEarlierBuild) {
  const std::string first = BuildExample("cookbook/upgrade-1.tvs");
  const std::string second = BuildExample("cookbook/upgrade-2.tvs");
  const std::string target = "C:\\Program Files (x86)\\Cookbook Upgrade\\";
  ASSERT_EQ(Run(first), 0) << err();
  EXPECT_TRUE(Exists(target + "old-notes.txt"));
  // Installing build 2 over build 1 removes what only build 1 installed.
  ASSERT_EQ(Run(second), 0) << err();
  EXPECT_FALSE(Exists(target + "old-notes.txt")) << "build 1 is undone";
  EXPECT_TRUE(Exists(target + "whatsnew.txt"));
  const std::string products = Tool("products");
  // The list of products holds only the new build.
  EXPECT_NE(products.find("Cookbook Upgrade  2.0"), std::string::npos) << products;
  EXPECT_EQ(products.find("Cookbook Upgrade  1.0"), std::string::npos) << products;
}

TEST_F(ExamplesTest, CookbookServiceIsRepairedAndRemoved) {
  const std::string setup = BuildExample("cookbook/service.tvs");
  ASSERT_EQ(Run(setup), 0) << err();
  EXPECT_NE(Tool("services").find("CookbookSvc  RUNNING"), std::string::npos);
  const std::string program = "C:\\Program Files (x86)\\Cookbook Service\\cookbooksvc.exe";
  // Deleting the service's program leaves a broken install for the repair to mend.
  Tool("rm '" + program + "'");
  EXPECT_EQ(Run(setup, "/s REPAIR=TRUE"), 0) << err();
  EXPECT_TRUE(Exists(program)) << "the repair puts the service's program back";
  EXPECT_EQ(Run(setup, "/s REMOVE=TRUE"), 0) << err();
  EXPECT_EQ(Tool("services").find("CookbookSvc"), std::string::npos);
}

TEST_F(ExamplesTest, CookbookPerUserInstallsForTheUserOrForEverybody) {
  const std::string setup = BuildExample("cookbook/per-user.tvs");
  // ALLUSERS=FALSE installs for the current user: its registry hive and its own Start menu.
  ASSERT_EQ(Run(setup, "/s ALLUSERS=FALSE"), 0) << err();
  const std::string mine = Query("HKCU\\Software\\Cookbook\\PerUser");
  EXPECT_NE(mine.find("C:\\Users\\user\\AppData\\Local\\Programs\\Cookbook Per User\\"),
            std::string::npos)
      << mine;
  EXPECT_TRUE(Exists(
      "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Cookbook "
      "Tool.lnk"));
  ASSERT_EQ(Run(setup, "/s REMOVE=TRUE"), 0) << err();
  // After the removal, a plain run installs for everybody: the machine's registry and the shared
  // Start menu.
  ASSERT_EQ(Run(setup, "/s"), 0) << err();
  EXPECT_NE(Query("HKLM\\Software\\WOW6432Node\\Cookbook\\PerUser").find("InstallDir"),
            std::string::npos);
  EXPECT_TRUE(
      Exists("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Cookbook Tool.lnk"));
}

}  // namespace
}  // namespace tovrin::test
