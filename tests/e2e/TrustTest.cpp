// What an uninstall takes from its installation logs is data, not commands: logs changed after
// the setup wrote them, logs that name a place off the machine, a journal nobody began and a
// folder of the product that became a link make the uninstall delete nothing that is not the
// product's.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "formats/Text.h"
#include "tests/e2e/SetupTest.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

constexpr const char* kLedgerKey = "SOFTWARE\\Dravik\\Tovrin\\Logs";
constexpr int kFailed = 1603 & 0xFF;

class TrustTest : public test::SetupTest {
 protected:
  TrustTest() {
    WriteHostFile(dir_.Sub("src/files/app.txt"), "app");
    WriteHostFile(dir_.Sub("src/files/docs/readme.txt"), "readme");
    setup_ = Build(
        "If MAINTENANCE equals TRUE\n"
        "  If REMOVE equals TRUE\n"
        "    Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
        "    If RESULT not equals COMPLETE\n      Terminate with Exit Code 1603\n    End\n"
        "    Terminate with Exit Code 0\n"
        "  End\n"
        "End\n"
        "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n" +
        std::string(test::kFilesAndValue) +
        "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
        "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n");
    // What is not the product's: a file of the host, files of the machine's system and of
    // another product.
    WriteHostFile(dir_.Sub("victim.txt"), "the user's");
    Machine().Files().CreateDirectories("C:\\Other Product");
    Machine().Files().WriteFile("C:\\Other Product\\keep.txt", "another product's");
    Machine().Files().WriteFile("C:\\Windows\\victim.dll", "the system's");
  }
  int Uninstall() { return Run(setup_, "/s REMOVE=TRUE MODIFY=FALSE"); }
  void ExpectNothingForeignDeleted() {
    platform_.reset();
    EXPECT_TRUE(HostExists(dir_.Sub("victim.txt")));
    EXPECT_TRUE(Machine().Files().FileExists("C:\\Other Product\\keep.txt"));
    EXPECT_TRUE(Machine().Files().FileExists("C:\\Windows\\victim.dll"));
  }
  // Puts a link in place of the product's docs folder, to the user's folder elsewhere holding a
  // file of the same name as the product's; gives the link's host path.
  std::string LinkDocsToTheUsersFolder() {
    const std::string docs = dir_.Sub("machine/drive_c/Install Test/docs");
    WriteHostFile(dir_.Sub("users-docs/readme.txt"), "the user's readme");
    std::filesystem::remove_all(docs);
    EXPECT_TRUE(test::MakeHostSymlink(dir_.Sub("users-docs"), docs));
    return docs;
  }
  // Adds an element to the four logs at base, as one who edits them would.
  void Append(const std::string& base, const std::string& action, const std::string& data) {
    const std::pair<const char*, std::string> lines[] = {{".native.elements.log", action},
                                                         {".native.data.log", data},
                                                         {".native.weight.log", "1024"},
                                                         {".native.bitness.log", "Win32"}};
    for (const auto& [suffix, line] : lines) {
      std::string bytes;
      Machine().Files().ReadFile(base + suffix, bytes);
      Machine().Files().WriteFile(base + suffix, bytes + line + "\r\n");
    }
  }
  std::string HostAsMachinePath(const std::string& host) {
    std::string path = "Z:" + host;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  std::string setup_;
};

TEST_F(TrustTest, ChangedLogsAreRefusedAndDeleteNothing) {
  const std::string victim = dir_.Sub("victim.txt");
  const struct {
    std::string forged;  // the file a forged "Delete File" names
    bool unbound;        // the logs' digest is gone too (logs of a setup that kept none)
    const char* told;
  } cases[] = {
      {HostAsMachinePath(victim), false, "are not as the setup wrote them"},
      {"\\\\?\\" + HostAsMachinePath(victim), false, "are not as the setup wrote them"},
      {victim, false, "are not as the setup wrote them"},
      {"C:\\Windows\\victim.dll", false, "are not as the setup wrote them"},
      {"C:\\Other Product\\keep.txt", false, "are not as the setup wrote them"},
      // Logs the ledger keeps nothing for are taken as they are, but never off the machine.
      {HostAsMachinePath(victim), true, "name a place outside the machine"},
      {"\\\\?\\" + HostAsMachinePath(victim), true, "name a place outside the machine"},
      {victim, true, "name a place outside the machine"},
      {"\\\\server\\share\\victim.txt", true, "name a place outside the machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forged);
    ASSERT_EQ(Run(setup_), 0) << err();
    platform_.reset();
    const std::string base = LogBase();
    ASSERT_FALSE(base.empty());
    RegValue digest;
    ASSERT_EQ(Machine().Reg().ReadValue(RegRoot::LocalMachine, kLedgerKey, base, digest),
              kErrorSuccess);
    std::string elements;
    Machine().Files().ReadFile(base + ".native.elements.log", elements);
    std::string data;
    Machine().Files().ReadFile(base + ".native.data.log", data);
    Append(base, "Delete File", c.forged);
    if (c.unbound) Machine().Reg().RemoveValue(RegRoot::LocalMachine, kLedgerKey, base);
    platform_.reset();

    EXPECT_EQ(Uninstall(), kFailed);
    EXPECT_NE(err().find(c.told), std::string::npos) << err();
    ExpectNothingForeignDeleted();
    EXPECT_TRUE(Machine().Files().FileExists("C:\\Install Test\\app.txt"))
        << "refused logs undo nothing at all";
    EXPECT_NE(Tool("products").find("Install Test"), std::string::npos) << "still listed";

    // The logs as the setup wrote them: the uninstall goes through.
    for (const auto& [suffix, bytes] :
         {std::pair<const char*, std::string>{".native.elements.log", elements},
          {".native.data.log", data}}) {
      Machine().Files().WriteFile(base + suffix, bytes);
    }
    for (const char* suffix : {".native.weight.log", ".native.bitness.log"}) {
      std::string bytes;
      Machine().Files().ReadFile(base + suffix, bytes);
      bytes.resize(bytes.rfind('\n', bytes.size() - 2) + 1);  // the forged line goes
      Machine().Files().WriteFile(base + suffix, bytes);
    }
    platform_.reset();
    EXPECT_EQ(Uninstall(), 0) << err();
    ExpectNothingForeignDeleted();
    EXPECT_FALSE(Machine().Files().Exists("C:\\Install Test"));
    EXPECT_FALSE(Machine().Reg().KeyExists(RegRoot::LocalMachine, kLedgerKey))
        << "the digest goes with the logs";
  }
}

TEST_F(TrustTest, AJournalNoRunBeganIsNotUndone) {
  ASSERT_EQ(Run(setup_), 0) << err();
  platform_.reset();
  const std::string base = LogBase();
  // Laid beside the logs as a run cut off would have left it: the logs' length, then one
  // element.
  const size_t length = Lines(base + ".native.elements.log");
  Machine().Files().WriteFile(
      base + ".native.journal.log",
      std::to_string(length) + "\r\n\"Delete File\",\"C:\\Windows\\victim.dll\",1024,Win32\r\n");
  platform_.reset();
  EXPECT_EQ(Uninstall(), kFailed);
  EXPECT_NE(err().find("was not begun by a run of the setup"), std::string::npos) << err();
  ExpectNothingForeignDeleted();
  EXPECT_TRUE(Machine().Files().FileExists("C:\\Install Test\\app.txt"));

  // As the message says: without it the uninstall goes through.
  Machine().Files().DeleteFile(base + ".native.journal.log");
  platform_.reset();
  EXPECT_EQ(Uninstall(), 0) << err();
  ExpectNothingForeignDeleted();
  EXPECT_FALSE(Machine().Files().Exists("C:\\Install Test"));
}

TEST_F(TrustTest, AFolderOfTheProductThatBecameALinkIsRemovedAsALink) {
  ASSERT_EQ(Run(setup_), 0) << err();
  const std::string docs = LinkDocsToTheUsersFolder();
  EXPECT_EQ(Uninstall(), 0) << err();
  EXPECT_EQ(ReadHostFile(dir_.Sub("users-docs/readme.txt")), "the user's readme");
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::symlink_status(docs, ec).type() ==
               std::filesystem::file_type::symlink)
      << "the link goes";
  platform_.reset();
  EXPECT_FALSE(Machine().Files().Exists("C:\\Install Test"));
  ExpectNothingForeignDeleted();
}

// The same with a folder that was there before the product, and so is not the product's to
// remove: the link stays, and nothing behind it is deleted.
TEST_F(TrustTest, NothingIsDeletedThroughALinkInAFolderThatWasThereBefore) {
  ASSERT_EQ(Machine().Files().CreateDirectories("C:\\Install Test\\docs"), kErrorSuccess);
  platform_.reset();
  ASSERT_EQ(Run(setup_), 0) << err();
  const std::string docs = LinkDocsToTheUsersFolder();
  EXPECT_EQ(Uninstall(), 0) << err();
  EXPECT_EQ(ReadHostFile(dir_.Sub("users-docs/readme.txt")), "the user's readme");
  EXPECT_TRUE(HostExists(docs));
  ExpectNothingForeignDeleted();
}

// A setup whose script was altered after it was built runs none of it: a byte of the name of
// its last statement, and the run would end 0 where the author wrote 3.
TEST_F(TrustTest, AnAlteredSetupIsRefusedBeforeItsFirstStatement) {
  const std::string setup = Build("Set Variable A 1\nTerminate with Exit Code 3\n", "altered");
  EXPECT_EQ(Run(setup), 3) << err();
  std::string bytes = ReadHostFile(setup);
  // Without its checksum it is the setup an earlier build made, which runs as it did.
  const size_t seal = bytes.rfind("SCRIPTDIGEST\r\n");
  ASSERT_NE(seal, std::string::npos);
  WriteHostFile(setup, bytes.substr(0, seal) + bytes.substr(seal + 14 + 64 + 2));
  EXPECT_EQ(Run(setup), 3) << err();
  EXPECT_EQ(ReadHostFile(setup).rfind("SCRIPTDIGEST\r\n"), std::string::npos);
  const size_t name = bytes.rfind("Terminate with Exit Code");
  ASSERT_NE(name, std::string::npos);
  bytes[name] = 't';
  WriteHostFile(setup, bytes);
  const std::set<std::string> before = Snapshot();
  EXPECT_EQ(Run(setup), 11) << err();
  EXPECT_NE(err().find("The setup script is damaged: it is not the script this setup was built "
                       "with (its checksum does not match)"),
            std::string::npos)
      << err();
  EXPECT_EQ(test::Differences(before, Snapshot()), "");
}

// A machine whose registry is no tree (here a loop through HKLM) is not run on: walking it would
// never end. The setup ends at its start with the damage named and changes nothing.
TEST_F(TrustTest, ASetupDoesNotRunOnAMachineWhoseRegistryIsDamaged) {
  const std::string setup = Build("Set Variable A 1\n", "damaged");
  std::unique_ptr<RegKey> key;
  ASSERT_EQ(
      Machine().Reg().CreateKey(RegRoot::LocalMachine, "SOFTWARE\\Acme", RegView::View64, key),
      kErrorSuccess);
  key.reset();
  Machine().machine().db().Exec(
      "UPDATE reg_keys SET parent = (SELECT id FROM reg_keys WHERE fold = 'ACME') WHERE id = 1");
  const auto drive = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Sub("machine")))
      names.insert(entry.path().string());
    return names;
  };
  const std::set<std::string> files = drive();
  EXPECT_EQ(Run(setup), 11) << err();
  EXPECT_NE(err().find("The registry of the machine at "), std::string::npos) << err();
  EXPECT_NE(err().find(" is damaged: the keys HKEY_LOCAL_MACHINE\\"), std::string::npos) << err();
  EXPECT_NE(err().find(" form a loop: Acme is the parent of HKEY_LOCAL_MACHINE"), std::string::npos)
      << err();
  EXPECT_EQ(drive(), files);
}

}  // namespace
}  // namespace tovrin
