/*
 * Tests the sandbox machine kept in a host folder. It is made with a default profile on first open
 * and found again after that, and its folder comes from the environment. Threads racing to open a
 * new folder make it only once. Profile INI entries are either parsed or refused with the entry
 * named. Known folders and registry contents follow the profile's Windows and the caller's view. A
 * registry whose stored keys do not form a tree is refused on open, or ends a walk with an error.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/sandbox/KnownFolders.h"
#include "platform/sandbox/Machine.h"
#include "platform/sandbox/SandboxRegistry.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using sandbox::Machine;
using sandbox::MachineProfile;
using test::HostExists;
using test::TempDir;
using test::TestMachine;

TEST(Machine, IsMadeOnFirstUseWithTheDefaultProfile) {
  TempDir dir;
  // The parent fresh/ does not exist either; constructing the platform makes the whole path and
  // the machine inside it.
  const std::string folder = dir.Sub("fresh/machine");
  EXPECT_FALSE(Machine::Exists(folder));
  sandbox::SandboxOptions options;
  options.machineFolder = folder;
  sandbox::SandboxPlatform platform(options);
  EXPECT_TRUE(Machine::Exists(folder));
  EXPECT_TRUE(HostExists(folder + "/registry.db"));
  // These are the default profile's facts: Windows 10 build 19045 on x64, seen from a 32-bit
  // process, for an elevated administrator named user.
  const SystemInfo& sys = platform.System();
  EXPECT_EQ(sys.Version().major, 10u);
  EXPECT_EQ(sys.Version().build, 19045u);
  EXPECT_EQ(sys.NativeArchitecture(), ProcessorArchitecture::X64);
  EXPECT_TRUE(sys.IsWow64Process());
  EXPECT_EQ(sys.UserName(), "user");
  EXPECT_EQ(sys.ComputerName(), "TOVRIN-PC");
  EXPECT_EQ(sys.AnsiCodePage(), 1252u);
  EXPECT_EQ(sys.OemCodePage(), 437u);
  EXPECT_EQ(sys.UiLanguage(), 1033);
  EXPECT_TRUE(sys.IsAdministrator());
  EXPECT_TRUE(sys.IsElevated());
  // Only the SID's prefix is fixed. The second open below must return the same SID, which shows it
  // is stored rather than made again.
  EXPECT_EQ(sys.UserSid().rfind("S-1-5-21-", 0), 0u);
  EXPECT_TRUE(sys.DesktopComposition());
  // Opening it again finds the same machine.
  sandbox::SandboxPlatform again(options);
  EXPECT_EQ(again.System().UserSid(), sys.UserSid());
  // Create refuses a folder that already holds a machine.
  EXPECT_THROW(Machine::Create(folder, MachineProfile::Default()), std::runtime_error);
}

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
 public:
  // Replays each saved entry, setting the variable to its recorded value, or unsetting it where
  // nullopt was recorded.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  }
  // Records the variable's current value, or nullopt when it is unset, before changing it; a null
  // value unsets the variable.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? setenv(name, value, 1) : unsetenv(name);
  }

 private:
  // Holds one entry per Set call, in call order.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Machine, TheDefaultFolderComesFromTheEnvironment) {
  TempDir dir;
  ScopedEnvironment env;
  env.Set("TOVRIN_MACHINE", dir.Sub("env").c_str());
  env.Set("XDG_DATA_HOME", dir.Sub("xdg").c_str());
  env.Set("HOME", dir.Sub("home").c_str());
  // The folder is chosen in this order: TOVRIN_MACHINE as given, then
  // XDG_DATA_HOME/tovrin/machine, then HOME/.local/share/tovrin/machine. With none of them set,
  // DefaultFolder throws.
  EXPECT_EQ(Machine::DefaultFolder(), dir.Sub("env"));
  env.Set("TOVRIN_MACHINE", nullptr);
  EXPECT_EQ(Machine::DefaultFolder(), dir.Sub("xdg/tovrin/machine"));
  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(Machine::DefaultFolder(), dir.Sub("home/.local/share/tovrin/machine"));
  env.Set("HOME", nullptr);
  EXPECT_THROW(Machine::DefaultFolder(), std::runtime_error);
}

TEST(Machine, OpenersOfANewMachineMakeItOnce) {
  TempDir dir;
  const std::string folder = dir.Sub("race");
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  // Four threads open the same missing folder at once, each writing any exception text into its
  // own slot, so the slots need no lock.
  for (size_t i = 0; i < failures.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        sandbox::SandboxOptions options;
        options.machineFolder = folder;
        sandbox::SandboxPlatform platform(options);
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  // An empty slot means that thread's open succeeded.
  for (const std::string& failure : failures)
    EXPECT_EQ(failure, "");
  // Made once: the user hives a new machine has, no more, and no profile left half written.
  sandbox::SandboxOptions options;
  options.machineFolder = folder;
  sandbox::SandboxPlatform platform(options);
  std::unique_ptr<RegKey> users;
  ASSERT_EQ(platform.Reg().OpenKey(RegRoot::Users, "", RegView::Default, users), kErrorSuccess);
  std::vector<std::string> hives;
  ASSERT_EQ(users->EnumKeys(hives), kErrorSuccess);
  // Reopening after the race must see the hive count of a single creation.
  EXPECT_EQ(hives.size(), 5u);
  std::vector<FileInfo> leftovers;
  // FindFiles reports file-not-found when nothing matches, which shows that no temporary file was
  // left in the folder.
  EXPECT_EQ(platform.Files().FindFiles(folder + "/*.tmp*", leftovers), kErrorFileNotFound);
}

TEST(Machine, ProfileErrorsNameTheEntry) {
  struct Case {
    const char* ini;
    const char* message;
  };
  const Case cases[] = {
      {"[Windows]\nArchitecture=arm\n", "[Windows] Architecture=arm"},
      {"[Windows]\nBuild=abc\n", "[Windows] Build=abc is not a number"},
      {"[Windows]\nVersion=ten\n", "[Windows] Version=ten"},
      {"[Identity]\nElevated=maybe\n", "Elevated=maybe is not yes or no"},
      {"[Drives]\nZ=/\n", "every machine needs drive C:"},
  };
  // Each malformed INI must throw a runtime_error whose message contains the given text, and a
  // profile that parses counts as a failure.
  for (const Case& c : cases) {
    try {
      MachineProfile::FromIni(c.ini);
      ADD_FAILURE() << "accepted " << c.ini;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // In this valid profile, Version=6.1 gives minor 1, ServicePack=1 becomes the text Service Pack
  // 1, and x86 is not 64-bit. With no [DriveTypes] section, driveTypes stays empty.
  const MachineProfile p = MachineProfile::FromIni(
      "[Windows]\nVersion=6.1\nBuild=7601\nServicePack=1\nArchitecture=x86\n[Identity]\n"
      "UserName=Jane\nElevated=no\n[Drives]\nC=drive_c\nD=/srv/data\n[Facts]\nCustom=42\n");
  EXPECT_EQ(p.version.minor, 1u);
  EXPECT_EQ(p.version.servicePack, "Service Pack 1");
  EXPECT_FALSE(p.Is64Bit());
  EXPECT_FALSE(p.elevated);
  EXPECT_EQ(p.drives.at('D'), "/srv/data");
  EXPECT_TRUE(p.driveTypes.empty());
  const MachineProfile typed =
      MachineProfile::FromIni("[Drives]\nC=drive_c\nE=/media/usb\n[DriveTypes]\nE=removable\n");
  EXPECT_EQ(typed.driveTypes.at('E'), DriveType::Removable);
  // A drive type outside the known names is refused like the other bad entries.
  EXPECT_THROW(MachineProfile::FromIni("[DriveTypes]\nE=floppy\n"), std::runtime_error);
  // Fact names match regardless of case, since [Facts] wrote Custom.
  EXPECT_EQ(p.Fact("custom"), "42");
  EXPECT_EQ(p.Fact("SystemRestore"), "yes");  // the default facts stand where none is given
  // The written profile reads back as the same machine.
  const MachineProfile round = MachineProfile::FromIni(p.ToIni());
  EXPECT_EQ(round.version.build, 7601u);
  EXPECT_EQ(round.userName, "Jane");
  EXPECT_EQ(round.userSid, p.userSid);
}

TEST(Machine, KnownFoldersFollowTheVersionAndTheCaller) {
  TestMachine machine;  // Windows 10 x64, seen by a 32-bit process
  const SystemInfo& sys = machine.platform().System();
  // From the 32-bit view, ProgramFiles resolves to the x86 folder, while ProgramFilesX64 names the
  // 64-bit one.
  EXPECT_EQ(sys.KnownFolderPath(KnownFolder::ProgramFiles), "C:\\Program Files (x86)");
  EXPECT_EQ(sys.KnownFolderPath(KnownFolder::ProgramFilesX64), "C:\\Program Files");
  EXPECT_EQ(sys.KnownFolderPath(KnownFolder::AppData), "C:\\Users\\user\\AppData\\Roaming");
  EXPECT_EQ(sys.KnownFolderPath(KnownFolder::CommonPrograms),
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(sys.KnownFolderPath(KnownFolder::Temp), "C:\\Users\\user\\AppData\\Local\\Temp");
  // Opened again with true, ProgramFiles is the 64-bit folder; the known-folder loop below goes
  // through this opening.
  auto native = machine.OpenAgain(true);
  EXPECT_EQ(native->System().KnownFolderPath(KnownFolder::ProgramFiles), "C:\\Program Files");
  EXPECT_EQ(machine.files().GetDriveType("C:\\Windows"), DriveType::Fixed);
  // Q: is not a drive of the machine, and a UNC path counts as remote.
  EXPECT_EQ(machine.files().GetDriveType("Q:\\"), DriveType::NoRoot);
  EXPECT_EQ(machine.files().GetDriveType("\\\\server\\share"), DriveType::Remote);
  // Every known folder exists on a new machine.
  for (KnownFolder f : sandbox::kAllKnownFolders) {
    const std::string path = native->System().KnownFolderPath(f);
    // An empty path means the folder has no location on this machine, so it is skipped.
    if (!path.empty()) {
      EXPECT_TRUE(native->Files().DirectoryExists(path)) << path;
    }
  }

  // KnownFolderFor works from a profile alone. Version 5.1 gives the Documents and Settings
  // layout, and an x86 profile has no 64-bit Program Files, which comes back as an empty string.
  MachineProfile xp = MachineProfile::Default(ProcessorArchitecture::X86);
  xp.version.major = 5;
  xp.version.minor = 1;
  EXPECT_EQ(sandbox::KnownFolderFor(xp, KnownFolder::AppData, false),
            "C:\\Documents and Settings\\user\\Application Data");
  EXPECT_EQ(sandbox::KnownFolderFor(xp, KnownFolder::CommonDesktop, false),
            "C:\\Documents and Settings\\All Users\\Desktop");
  EXPECT_EQ(sandbox::KnownFolderFor(xp, KnownFolder::ProgramFilesX64, false), "");
}

TEST(Machine, ANewMachineHasTheRegistryOfAFreshWindows) {
  TestMachine machine({true, ProcessorArchitecture::X64, nullptr, nullptr});
  Registry& reg = machine.reg();
  // Returns ? when the read fails, so a missing value shows up in the failure message instead of
  // as an empty string.
  const auto read = [&](RegRoot root, const char* key, const char* name, RegView view) {
    RegValue v;
    return reg.ReadValue(root, key, name, v, view) == kErrorSuccess ? v.AsString() : "?";
  };
  const char* cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  // ProgramFilesDir holds different values in the 64-bit and 32-bit views of the same key.
  EXPECT_EQ(read(RegRoot::LocalMachine, cv, "ProgramFilesDir", RegView::View64),
            "C:\\Program Files");
  EXPECT_EQ(read(RegRoot::LocalMachine, cv, "ProgramFilesDir", RegView::View32),
            "C:\\Program Files (x86)");
  EXPECT_EQ(read(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                 "RegisteredOwner", RegView::View32),
            "user");
  EXPECT_EQ(read(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                 "CurrentBuild", RegView::View64),
            "19045");
  // TEMP keeps its unexpanded %USERPROFILE% form.
  EXPECT_EQ(read(RegRoot::CurrentUser, "Environment", "TEMP", RegView::View64),
            "%USERPROFILE%\\AppData\\Local\\Temp");
  EXPECT_EQ(
      read(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
           "ComputerName", RegView::View32),
      "TOVRIN-PC");
  RegValue release;
  ASSERT_EQ(reg.ReadValue(RegRoot::LocalMachine,
                          "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", "Release",
                          release, RegView::View32),
            kErrorSuccess);
  EXPECT_EQ(release.AsDword(), 528372u);
  // The root of CurrentConfig is present as well.
  EXPECT_TRUE(reg.KeyExists(RegRoot::CurrentConfig, "", RegView::View64));
}

// The stored keys of a registry must form a tree: a key without a name, a loop or a key that
// reaches no root would send every walk of it round for ever. Such a machine is refused when it
// is opened, with what is wrong and where.
TEST(Machine, ADamagedRegistryIsRefusedWithWhatIsWrong) {
  // Below HKLM\SOFTWARE: made first, then damaged.
  constexpr const char* kSoftware =
      "(SELECT id FROM reg_keys WHERE parent = 1 AND fold = 'SOFTWARE')";
  // This subquery finds the id of SOFTWARE\Acme; fold holds each name in upper case, and lookups
  // compare against it.
  const std::string acme =
      std::string("(SELECT id FROM reg_keys WHERE parent = ") + kSoftware + " AND fold = 'ACME')";
  struct Case {
    std::string damage;
    std::string told;  // what the message says after "is damaged: "
  };
  // Each damage is raw SQL on reg_keys: a nameless key, a name with a backslash, id 1 given Acme
  // as parent so the chain loops, Acme as its own parent, Acme under an id no key has, and the row
  // with id 2 removed.
  const std::vector<Case> cases = {
      {std::string("INSERT INTO reg_keys(parent, name, fold) SELECT ") + kSoftware + ", '', ''",
       "has no name"},
      {std::string("INSERT INTO reg_keys(parent, name, fold) SELECT ") + kSoftware +
           ", 'A\\B', 'A\\B'",
       "holds a backslash: A\\B"},
      {std::string("UPDATE reg_keys SET parent = ") + acme + " WHERE id = 1", "form a loop"},
      {"UPDATE reg_keys SET parent = id WHERE fold = 'ACME'", "is its own parent"},
      {"UPDATE reg_keys SET parent = 999999 WHERE fold = 'ACME'", "does not exist"},
      {"DELETE FROM reg_keys WHERE id = 2", "HKEY_USERS is missing"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh machine with SoftwareAcme created, so the damage SQL finds its rows
    // and one case's damage cannot affect another.
    TestMachine machine({true, ProcessorArchitecture::X64, nullptr, nullptr});
    std::unique_ptr<RegKey> key;
    ASSERT_EQ(
        machine.reg().CreateKey(RegRoot::LocalMachine, "SOFTWARE\\Acme", RegView::View64, key),
        kErrorSuccess);
    // The key handle is released before the database is changed underneath it.
    key.reset();
    machine.platform().machine().db().Exec(c.damage.c_str());
    try {
      // Opening the folder again must throw RegistryDamaged. Its message starts with the machine
      // folder and names registry.db along with the fault.
      Machine::Open(machine.folder());
      ADD_FAILURE() << c.damage << ": opened";
    } catch (const sandbox::RegistryDamaged& e) {
      const std::string message = e.what();
      EXPECT_EQ(
          message.rfind("The registry of the machine at " + machine.folder() + " is damaged: ", 0),
          0u)
          << message;
      EXPECT_NE(message.find(c.told), std::string::npos) << c.damage << ": " << message;
      EXPECT_NE(message.find("registry.db"), std::string::npos) << message;
    }
  }
}

// Keys whose ids are out of the usual order (a parent made after its child) are still a tree.
TEST(Machine, ARegistryWhoseKeysWereMadeInAnotherOrderOpens) {
  TestMachine machine({true, ProcessorArchitecture::X64, nullptr, nullptr});
  std::unique_ptr<RegKey> key;
  ASSERT_EQ(machine.reg().CreateKey(RegRoot::LocalMachine, "SOFTWARE\\Old", RegView::View64, key),
            kErrorSuccess);
  ASSERT_EQ(machine.reg().CreateKey(RegRoot::LocalMachine, "SOFTWARE\\New", RegView::View64, key),
            kErrorSuccess);
  key.reset();
  // Old was created before New, so its id is smaller; making New its parent gives a parent whose
  // id is above its child's.
  machine.platform().machine().db().Exec(
      "UPDATE reg_keys SET parent = (SELECT id FROM reg_keys WHERE fold = 'NEW') "
      "WHERE fold = 'OLD'");
  auto again = machine.OpenAgain(true);
  // The moved key is found by the path through its new parent.
  EXPECT_TRUE(again->Reg().KeyExists(RegRoot::LocalMachine, "SOFTWARE\\New\\Old", RegView::View64));
}

// Damage done while a machine is open ends a walk with 1015 instead of taking it round a loop.
TEST(Machine, AWalkOfARegistryDamagedSinceItWasOpenedEnds) {
  // One handle is shared by the cases and reset before each damage.
  std::unique_ptr<RegKey> key;
  // The first damage gives Deep a child with no name. The second makes the key with id 1 a child
  // of Deep, so walking down from the root leads back to it.
  const std::vector<std::string> damages = {
      "INSERT INTO reg_keys(parent, name, fold) SELECT id, '', '' FROM reg_keys "
      "WHERE fold = 'DEEP'",
      "UPDATE reg_keys SET parent = (SELECT id FROM reg_keys WHERE fold = 'DEEP') WHERE id = 1",
  };
  for (const std::string& damage : damages) {
    // Each damage is made after the machine is open, so the open-time check never sees it.
    TestMachine damaged({true, ProcessorArchitecture::X64, nullptr, nullptr});
    ASSERT_EQ(damaged.reg().CreateKey(RegRoot::LocalMachine, "SOFTWARE\\Acme\\Deep",
                                      RegView::View64, key),
              kErrorSuccess);
    key.reset();
    damaged.platform().machine().db().Exec(damage.c_str());
    size_t visited = 0;
    const WinError err =
        WalkRegKeyTree(damaged.reg(), RegRoot::LocalMachine, "", RegView::View64,
                       [&](const std::string&, RegKey&, std::vector<std::string>&) {
                         // After 100000 keys the callback stops the walk with a different error,
                         // so a looping walk ends instead of hanging; the walk itself must report
                         // kErrorRegistryCorrupt.
                         ++visited;
                         return visited < 100000 ? kErrorSuccess : kErrorTooManyOpenFiles;
                       });
    EXPECT_EQ(err, kErrorRegistryCorrupt) << damage << " after " << visited << " keys";
  }
}

}  // namespace
}  // namespace tovrin
