// The service control manager of the sandbox machine: states and failures as Windows reports
// them, the registry as Windows leaves it, and no trace of an account's password.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <thread>

#include "platform/sandbox/MachineDb.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

// Registry path of the services; every service is one subkey under it, read and written here in
// the 64-bit view of HKEY_LOCAL_MACHINE.
constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services";

// Builds a valid program service from its name alone: the display name is the name plus " Service"
// and the image path is an exe under Program Files named after it. The journal expectations below
// rely on that, e.g. Svc("Web") starts as "start Web: C:\Program Files\Acme\Web.exe".
ServiceConfig Svc(const std::string& name, uint32_t startType = kServiceDemandStart,
                  std::vector<std::string> dependencies = {}) {
  ServiceConfig c;
  c.name = name;
  c.displayName = name + " Service";
  c.startType = startType;
  c.imagePath = "C:\\Program Files\\Acme\\" + name + ".exe";
  c.dependencies = std::move(dependencies);
  return c;
}

// Reads only the rows of kind 'service', ordered by id, from the machine's database, so a test
// sees the starts and stops in the order they happened. Platforms opened again on the same folder
// write to that same table.
std::vector<std::string> ServiceJournal(test::TestMachine& machine) {
  std::vector<std::string> rows;
  sandbox::Statement q = machine.platform().machine().db().Prepare(
      "SELECT text FROM journal WHERE kind = 'service' ORDER BY id");
  while (q.Step())
    rows.push_back(q.Text(0));
  return rows;
}

// UTF-16LE with a NUL after each string, and one more for a list: how the registry holds them,
// written out independently of the code under test.
std::string Utf16(const std::vector<std::string>& items, bool list) {
  std::string out;
  // Each character becomes itself plus a zero byte, which is right only for ASCII text. Example:
  // {"ab"} gives "a\0b\0\0\0"; with list true, two more zero bytes close the list.
  for (const std::string& item : items) {
    for (char c : item)
      out += std::string{c, '\0'};
    out += std::string(2, '\0');
  }
  if (list) out += std::string(2, '\0');
  return out;
}

// One operation run against the shared ServiceManager, with the WinError it must return.
struct Step {
  std::string what;
  std::function<WinError(ServiceManager&)> run;
  WinError expected;
  // The state of services afterwards; 0: the service is not installed (any more).
  std::vector<std::pair<std::string, uint32_t>> states;
};

// The steps run in order on one machine and each depends on what the earlier ones left behind.
// Moving, adding or removing a step changes the states and errors of later steps and the journal
// checked at the end.
TEST(Services, OperationsGiveTheStatesAndErrorsOfWindows) {
  test::TestMachine machine;
  // Each factory captures its argument by value, so the returned callable keeps its own copy after
  // the table is built.
  const auto create = [](ServiceConfig c) {
    return [c](ServiceManager& s) { return s.Create(c); };
  };
  const auto start = [](std::string name) {
    return [name](ServiceManager& s) { return s.Start(name, {}); };
  };
  const auto stop = [](std::string name) {
    return [name](ServiceManager& s) { return s.Stop(name); };
  };
  const auto remove = [](std::string name) {
    return [name](ServiceManager& s) { return s.Delete(name); };
  };
  // Only the error of QueryConfig matters here; the config it fills is thrown away.
  const auto config = [](std::string name) {
    return [name](ServiceManager& s) {
      ServiceConfig c;
      return s.QueryConfig(name, c);
    };
  };
  // Configs that the table needs already changed are built here, because the table holds only
  // expressions.
  ServiceConfig badName = Svc("Bad\\Name");
  ServiceConfig emptyName = Svc("");
  ServiceConfig dupDisplay = Svc("Other");
  // "web" is the name of service Web written in another case, so it clashes as a display name.
  dupDisplay.displayName = "web";
  // "Web Service" is the display name Svc gave Web, so as a service name it clashes.
  ServiceConfig nameIsDisplay = Svc("Web Service");
  ServiceConfig noImage = Svc("NoImage");
  noImage.imagePath.clear();
  ServiceConfig bootStart = Svc("Boot", kServiceBootStart);
  ServiceConfig inNet = Svc("NetMember");
  inNet.loadOrderGroup = "Net";
  ServiceConfig onNet = Svc("OnNet");
  // "NET" matches the group "Net" of NetMember, ignoring case.
  onNet.groupDependencies = {"NET"};
  ServiceConfig onNobody = Svc("OnNobody");
  // No service belongs to the group "Nobody".
  onNobody.groupDependencies = {"Nobody"};

  // Lookups ignore case: "web", "WEB", "db" and "app" all reach the services created under other
  // spellings. A row {"X", 0} after a failed create checks that nothing was left behind. A running
  // service that is deleted keeps running, is only marked for deletion, and goes away when it
  // stops. Dependency cycles, direct or through another service, are refused at create time.
  const std::vector<Step> steps = {
      {"create", create(Svc("Web")), kErrorSuccess, {{"Web", kServiceStopped}}},
      {"create again, other case", create(Svc("WEB")), kErrorServiceExists, {}},
      {"name with a backslash", create(badName), kErrorInvalidName, {}},
      {"empty name", create(emptyName), kErrorInvalidName, {}},
      {"display name is a name", create(dupDisplay), kErrorDuplicateServiceName, {{"Other", 0}}},
      {"name is a display name", create(nameIsDisplay), kErrorDuplicateServiceName, {}},
      {"no image path", create(noImage), kErrorInvalidParameter, {{"NoImage", 0}}},
      {"boot start for a program", create(bootStart), kErrorInvalidParameter, {}},
      {"start", start("web"), kErrorSuccess, {{"Web", kServiceRunning}}},
      {"start a running one", start("Web"), kErrorServiceAlreadyRunning, {}},
      {"stop", stop("Web"), kErrorSuccess, {{"Web", kServiceStopped}}},
      {"stop a stopped one", stop("Web"), kErrorServiceNotActive, {{"Web", kServiceStopped}}},
      {"start a missing one", start("Nope"), kErrorServiceDoesNotExist, {}},
      {"create disabled", create(Svc("Off", kServiceDisabled)), kErrorSuccess, {}},
      {"start disabled", start("Off"), kErrorServiceDisabled, {{"Off", kServiceStopped}}},
      {"create with a missing dependency",
       create(Svc("App", kServiceDemandStart, {"Web", "Db"})),
       kErrorSuccess,
       {}},
      // Web would start first; a start that fails leaves it stopped.
      {"start with a missing dependency",
       start("App"),
       kErrorServiceDependencyDeleted,
       {{"App", kServiceStopped}, {"Web", kServiceStopped}}},
      {"create the dependency", create(Svc("Db")), kErrorSuccess, {}},
      {"dependencies start first",
       start("App"),
       kErrorSuccess,
       {{"App", kServiceRunning}, {"Web", kServiceRunning}, {"Db", kServiceRunning}}},
      {"stop a dependency of a running one",
       stop("db"),
       kErrorDependentServicesRunning,
       {{"Db", kServiceRunning}}},
      {"delete a running one", remove("App"), kErrorSuccess, {{"App", kServiceRunning}}},
      {"open one marked for deletion", config("app"), kErrorServiceMarkedForDelete, {}},
      {"start one marked for deletion", start("App"), kErrorServiceMarkedForDelete, {}},
      {"delete it again", remove("App"), kErrorServiceMarkedForDelete, {}},
      {"create it again", create(Svc("App")), kErrorServiceMarkedForDelete, {}},
      {"stopping it deletes it", stop("App"), kErrorSuccess, {{"App", 0}}},
      {"the dependency stops now", stop("Db"), kErrorSuccess, {{"Db", kServiceStopped}}},
      {"create on a disabled one",
       create(Svc("UsesOff", kServiceDemandStart, {"Off"})),
       kErrorSuccess,
       {}},
      {"start on a disabled one",
       start("UsesOff"),
       kErrorServiceDependencyFail,
       {{"UsesOff", kServiceStopped}}},
      {"create depending on itself",
       create(Svc("Self", kServiceDemandStart, {"self"})),
       kErrorCircularDependency,
       {{"Self", 0}}},
      {"create one half of a circle",
       create(Svc("Ring1", kServiceDemandStart, {"Ring2"})),
       kErrorSuccess,
       {}},
      {"close the circle",
       create(Svc("Ring2", kServiceDemandStart, {"Ring1"})),
       kErrorCircularDependency,
       {{"Ring2", 0}}},
      {"create a group member", create(inNet), kErrorSuccess, {}},
      {"create on the group", create(onNet), kErrorSuccess, {}},
      {"a member of the group starts first",
       start("OnNet"),
       kErrorSuccess,
       {{"OnNet", kServiceRunning}, {"NetMember", kServiceRunning}}},
      {"stop a member of a group a running one needs",
       stop("NetMember"),
       kErrorDependentServicesRunning,
       {}},
      {"create on an empty group", create(onNobody), kErrorSuccess, {}},
      {"start on an empty group",
       start("OnNobody"),
       kErrorServiceDependencyFail,
       {{"OnNobody", kServiceStopped}}},
      {"stop what started as a dependency", stop("Web"), kErrorSuccess, {{"Web", kServiceStopped}}},
      {"delete a stopped one", remove("WEB"), kErrorSuccess, {{"Web", 0}}},
      {"delete a missing one", remove("Web"), kErrorServiceDoesNotExist, {}},
  };

  // The same ServiceManager runs every step, so all the state carries from one step to the next.
  ServiceManager& services = machine.platform().Services();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.run(services), step.expected);
    // An expected state of 0 needs two checks to pass: QueryState must report that the service
    // does not exist, and Exists must return false.
    for (const auto& [name, expected] : step.states) {
      uint32_t state = 0;
      const WinError err = services.QueryState(name, state);
      if (expected == 0) {
        EXPECT_EQ(err, kErrorServiceDoesNotExist) << name;
        EXPECT_FALSE(services.Exists(name)) << name;
      } else {
        EXPECT_EQ(err, kErrorSuccess) << name;
        EXPECT_EQ(state, expected) << name;
      }
    }
  }
  // App, marked for deletion and then stopped, loses its registry key as well, not only its state.
  EXPECT_FALSE(machine.reg().KeyExists(RegRoot::LocalMachine, std::string(kServices) + "\\App",
                                       RegView::View64));
  // Failed operations write nothing. A start line carries the image path and a stop line only the
  // name. Starting App writes Web, then Db, then App, with dependencies first. Web started as a
  // dependency keeps running after App stops, which is why it is stopped again at the end.
  // NetMember, a member of the group, comes before OnNet.
  EXPECT_EQ(ServiceJournal(machine), (std::vector<std::string>{
                                         "start Web: C:\\Program Files\\Acme\\Web.exe",
                                         "stop Web",
                                         "start Web: C:\\Program Files\\Acme\\Web.exe",
                                         "start Db: C:\\Program Files\\Acme\\Db.exe",
                                         "start App: C:\\Program Files\\Acme\\App.exe",
                                         "stop App",
                                         "stop Db",
                                         "start NetMember: C:\\Program Files\\Acme\\NetMember.exe",
                                         "start OnNet: C:\\Program Files\\Acme\\OnNet.exe",
                                         "stop Web",
                                     }));
}

TEST(Services, TheRegistryHoldsTheConfigurationAsWindowsWritesIt) {
  // The engine is a 32-bit process; services are still in the one SYSTEM hive.
  test::TestMachine machine;
  // Every field is set to a value other than its default, so each registry value below is written
  // from this config.
  ServiceConfig c;
  c.name = "AcmeSvc";
  c.displayName = "Acme Service";
  c.description = "Keeps the anvils in order";
  c.serviceType = kServiceWin32ShareProcess;
  c.startType = kServiceAutoStart;
  c.errorControl = kServiceErrorSevere;
  // The environment variable stays in the stored text unexpanded, and the value type is the
  // expandable string.
  c.imagePath = "%ProgramFiles%\\Acme\\acme.exe -service";
  c.dependencies = {"Tcpip", "Dnscache"};
  c.groupDependencies = {"NetworkProvider"};
  c.account = ".\\acme";
  ServiceManager& services = machine.platform().Services();
  ASSERT_EQ(services.Create(c), kErrorSuccess);
  // Bare has no display name, no description and no dependencies. Its rows below show what is
  // written when those fields are left out.
  ServiceConfig bare = Svc("Bare");
  bare.displayName.clear();
  // Two type flags are combined here, so the stored Type value is their bitwise OR.
  bare.serviceType = kServiceWin32OwnProcess | kServiceInteractiveProcess;
  ASSERT_EQ(services.Create(bare), kErrorSuccess);

  struct Expected {
    std::string service, value;
    uint32_t type;
    std::string data;  // empty: the value must not exist
  };
  // DWORD data is four little-endian bytes, and strings are written with Utf16 as defined above.
  // For Bare, DisplayName falls back to the service name and ObjectName to "LocalSystem". The
  // empty description and dependency lists must write no value at all. In those rows the type
  // column is never compared.
  const std::vector<Expected> table = {
      {"AcmeSvc", "Type", kRegDword, std::string("\x20\0\0\0", 4)},
      {"AcmeSvc", "Start", kRegDword, std::string("\x02\0\0\0", 4)},
      {"AcmeSvc", "ErrorControl", kRegDword, std::string("\x02\0\0\0", 4)},
      {"AcmeSvc", "ImagePath", kRegExpandSz, Utf16({c.imagePath}, false)},
      {"AcmeSvc", "DisplayName", kRegSz, Utf16({"Acme Service"}, false)},
      {"AcmeSvc", "Description", kRegSz, Utf16({"Keeps the anvils in order"}, false)},
      {"AcmeSvc", "ObjectName", kRegSz, Utf16({".\\acme"}, false)},
      {"AcmeSvc", "DependOnService", kRegMultiSz, Utf16({"Tcpip", "Dnscache"}, true)},
      {"AcmeSvc", "DependOnGroup", kRegMultiSz, Utf16({"NetworkProvider"}, true)},
      {"Bare", "Type", kRegDword, std::string("\x10\x01\0\0", 4)},
      {"Bare", "DisplayName", kRegSz, Utf16({"Bare"}, false)},
      {"Bare", "ObjectName", kRegSz, Utf16({"LocalSystem"}, false)},
      {"Bare", "Description", kRegNone, ""},
      {"Bare", "DependOnService", kRegNone, ""},
      {"Bare", "DependOnGroup", kRegNone, ""},
  };
  // A row with empty data only checks that reading the value fails with file-not-found, then moves
  // on without comparing type or data.
  for (const Expected& e : table) {
    SCOPED_TRACE(e.service + " " + e.value);
    RegValue v;
    const WinError err =
        machine.reg().ReadValue(RegRoot::LocalMachine, std::string(kServices) + "\\" + e.service,
                                e.value, v, RegView::View64);
    if (e.data.empty()) {
      EXPECT_EQ(err, kErrorFileNotFound);
      continue;
    }
    ASSERT_EQ(err, kErrorSuccess);
    EXPECT_EQ(v.type, e.type);
    EXPECT_EQ(v.data, e.data);
  }

  ServiceConfig back;
  // The lookup uses a lowercase name, yet the name comes back as it was created, and every other
  // field round-trips unchanged.
  ASSERT_EQ(services.QueryConfig("acmesvc", back), kErrorSuccess);
  EXPECT_EQ(back.name, "AcmeSvc");
  EXPECT_EQ(back.serviceType, c.serviceType);
  EXPECT_EQ(back.startType, c.startType);
  EXPECT_EQ(back.errorControl, c.errorControl);
  EXPECT_EQ(back.imagePath, c.imagePath);
  EXPECT_EQ(back.dependencies, c.dependencies);
  EXPECT_EQ(back.groupDependencies, c.groupDependencies);
  EXPECT_EQ(back.account, ".\\acme");

  // A service key written straight into the registry, as importing a .reg file does, is a
  // service; a key without a type is not.
  const std::string imported = std::string(kServices) + "\\Imported";
  Registry& reg = machine.reg();
  // Type and ImagePath are the only values written to this key; no DisplayName is given.
  ASSERT_EQ(reg.WriteValue(RegRoot::LocalMachine, imported, "Type", RegValue::Dword(0x10),
                           RegView::View64),
            kErrorSuccess);
  ASSERT_EQ(reg.WriteValue(RegRoot::LocalMachine, imported, "ImagePath",
                           RegValue::String("C:\\imp.exe", kRegExpandSz), RegView::View64),
            kErrorSuccess);
  // This key gets a value but no Type, so it must not count as a service.
  ASSERT_EQ(reg.WriteValue(RegRoot::LocalMachine, std::string(kServices) + "\\NotOne", "x",
                           RegValue::Dword(1), RegView::View64),
            kErrorSuccess);
  // Imported shows up under its key name as its display name as well, and NotOne is left out.
  std::vector<ServiceEntry> list;
  ASSERT_EQ(services.List(list), kErrorSuccess);
  std::vector<std::string> names;
  for (const ServiceEntry& e : list)
    names.push_back(e.name + "|" + e.displayName);
  EXPECT_EQ(names,
            (std::vector<std::string>{"AcmeSvc|Acme Service", "Bare|Bare", "Imported|Imported"}));
  // The imported key can be started like a created service; the key without a Type reports that
  // the service does not exist.
  EXPECT_EQ(services.Start("Imported", {}), kErrorSuccess);
  EXPECT_EQ(services.Start("NotOne", {}), kErrorServiceDoesNotExist);
}

TEST(Services, ThePasswordIsNowhereOnTheMachine) {
  test::TestMachine machine;
  const std::string password = "Tr0ub4dor&3-horse";
  ServiceConfig c = Svc("Vault");
  c.account = "TOVRIN-PC\\vaultkeeper";
  // The password is set on create, which must succeed with it.
  c.password = password;
  ServiceManager& services = machine.platform().Services();
  ASSERT_EQ(services.Create(c), kErrorSuccess);
  // The start argument is expected to be written somewhere on the machine, as the search below
  // checks.
  ASSERT_EQ(services.Start("Vault", {"--unlock"}), kErrorSuccess);
  ServiceConfig back;
  ASSERT_EQ(services.QueryConfig("Vault", back), kErrorSuccess);
  // QueryConfig hands back the account but an empty password.
  EXPECT_EQ(back.password, "");
  EXPECT_EQ(back.account, "TOVRIN-PC\\vaultkeeper");

  // Every file of the machine, the database with its write-ahead log included. The account
  // name is there, so the files do hold what was written.
  std::string everything;
  // Every regular file under the machine folder is appended into one string, so a single search
  // covers them all.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.folder())) {
    if (entry.is_regular_file()) everything += test::ReadHostFile(entry.path().string());
  }
  // These two finds must succeed, so the files are shown to be searchable as plain bytes; only
  // then does the absence of the password below mean anything.
  EXPECT_NE(everything.find(Utf16({"TOVRIN-PC\\vaultkeeper"}, false)), std::string::npos);
  EXPECT_NE(everything.find("--unlock"), std::string::npos);
  const std::string wide = Utf16({password}, false);
  // The password is searched for both as narrow text and as UTF-16LE. The wide form has its final
  // two zero bytes cut off, so a copy stored without a terminator is still found.
  for (const std::string& form : {password, wide.substr(0, wide.size() - 2)}) {
    EXPECT_EQ(everything.find(form), std::string::npos);
  }
}

TEST(Services, AMachineFromBeforeServicesGetsTheirTable) {
  test::TestMachine machine;
  // Old is created while the schema is current, so its registry key exists before the services
  // table is dropped.
  ASSERT_EQ(machine.platform().Services().Create(Svc("Old")), kErrorSuccess);
  {
    // The database as the previous version left it: no services table, schema 3.
    sandbox::MachineDb db(machine.folder() + "/registry.db");
    // Drops the tables added after schema 3 and sets user_version back to 3. The block scope
    // closes this handle before the machine is opened again.
    db.Exec(
        "DROP TABLE services; DROP TABLE processes; DROP TABLE restart_requests; "
        "DROP TABLE windows; PRAGMA user_version=3;");
  }
  std::unique_ptr<sandbox::SandboxPlatform> again = machine.OpenAgain(false);
  sandbox::Statement version = again->machine().db().Prepare("PRAGMA user_version");
  ASSERT_TRUE(version.Step());
  // Opening the machine again migrates it to schema 6.
  EXPECT_EQ(version.Int(0), 6);
  ServiceManager& services = again->Services();
  uint32_t state = 0;
  // Old is still found, through its registry key, and is reported stopped because the recreated
  // services table holds no state for it.
  EXPECT_EQ(services.QueryState("Old", state), kErrorSuccess);
  EXPECT_EQ(state, kServiceStopped);
  EXPECT_EQ(services.Start("Old", {}), kErrorSuccess);
  EXPECT_EQ(services.QueryState("Old", state), kErrorSuccess);
  EXPECT_EQ(state, kServiceRunning);
}

TEST(Services, TwoProcessesStartingAndStoppingOneServiceNeverOverlap) {
  test::TestMachine machine;
  ASSERT_EQ(machine.platform().Services().Create(Svc("Shared")), kErrorSuccess);
  // Both start and stop the service as fast as they can. Each start and stop checks the state
  // and changes it in one step, so that only one of two racing starts succeeds and the journal
  // alternates: two starts in a row would be a service started twice.
  constexpr int kRounds = 300;
  // The latch holds both threads until each has arrived, so their loops start together and
  // actually race.
  std::latch ready(2);
  const auto hammer = [&](sandbox::SandboxPlatform& platform, int& started, int& stopped) {
    ready.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      // The two calls use different spellings of the name, so the race also covers lookups that
      // ignore case.
      const WinError start = platform.Services().Start("shared", {});
      EXPECT_TRUE(start == kErrorSuccess || start == kErrorServiceAlreadyRunning) << start;
      // Only successes are counted, because only successes write a journal line.
      started += start == kErrorSuccess;
      const WinError stop = platform.Services().Stop("SHARED");
      EXPECT_TRUE(stop == kErrorSuccess || stop == kErrorServiceNotActive) << stop;
      stopped += stop == kErrorSuccess;
    }
  };
  // Two platforms opened on the same folder act as two processes sharing one machine database.
  std::unique_ptr<sandbox::SandboxPlatform> a = machine.OpenAgain(false);
  std::unique_ptr<sandbox::SandboxPlatform> b = machine.OpenAgain(true);
  int startedA = 0, stoppedA = 0, startedB = 0, stoppedB = 0;
  std::thread first([&] { hammer(*a, startedA, stoppedA); });
  std::thread second([&] { hammer(*b, startedB, stoppedB); });
  first.join();
  second.join();

  const std::vector<std::string> journal = ServiceJournal(machine);
  // One journal line for each successful start or stop, and no other lines.
  ASSERT_EQ(journal.size(), static_cast<size_t>(startedA + startedB + stoppedA + stoppedB));
  // Each thread's last call is a stop, so the service ends stopped. With successes alternating,
  // the starts and stops therefore pair up exactly.
  EXPECT_EQ(startedA + startedB, stoppedA + stoppedB);
  for (size_t i = 0; i < journal.size(); ++i) {
    // Even entries must start with "start " and odd entries with "stop "; two starts in a row
    // would break this.
    ASSERT_EQ(journal[i].rfind(i % 2 == 0 ? "start " : "stop ", 0), 0u) << "entry " << i;
  }
}

TEST(Services, ARestartRemovesTheDeletedAndStartsTheAutomaticOnes) {
  test::TestMachine machine;
  sandbox::SandboxServices& services = machine.platform().Services();
  ASSERT_EQ(services.Create(Svc("Base")), kErrorSuccess);
  ASSERT_EQ(services.Create(Svc("Auto", kServiceAutoStart, {"Base"})), kErrorSuccess);
  ASSERT_EQ(services.Create(Svc("Manual")), kErrorSuccess);
  ASSERT_EQ(services.Create(Svc("Gone", kServiceAutoStart)), kErrorSuccess);
  // Broken is set to start automatically but needs a service that was never created, so the
  // restart cannot start it.
  ASSERT_EQ(services.Create(Svc("Broken", kServiceAutoStart, {"Missing"})), kErrorSuccess);
  ASSERT_EQ(services.Start("Manual", {}), kErrorSuccess);
  ASSERT_EQ(services.Start("Gone", {}), kErrorSuccess);
  // Gone is running when it is deleted, so it is only marked for deletion when Restart runs.
  ASSERT_EQ(services.Delete("Gone"), kErrorSuccess);

  std::vector<std::string> started;
  // Restart still succeeds while Broken fails to start. Base is listed first because Auto needs
  // it, even though Base itself is started on demand. Manual was running before and ends stopped,
  // and Gone is removed.
  ASSERT_EQ(services.Restart(started), kErrorSuccess);
  EXPECT_EQ(started, (std::vector<std::string>{"Base", "Auto"}));
  const std::vector<std::pair<std::string, uint32_t>> after = {{"Base", kServiceRunning},
                                                               {"Auto", kServiceRunning},
                                                               {"Manual", kServiceStopped},
                                                               {"Broken", kServiceStopped}};
  for (const auto& [name, expected] : after) {
    uint32_t state = 0;
    EXPECT_EQ(services.QueryState(name, state), kErrorSuccess) << name;
    EXPECT_EQ(state, expected) << name;
  }
  EXPECT_FALSE(services.Exists("Gone"));
}

}  // namespace
}  // namespace tovrin
