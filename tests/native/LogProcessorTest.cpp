// The uninstall and the rollback, undoing from the installation logs what changes recorded there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/support/NativeFixture.h"

namespace tovrin {
namespace {

using native::TNativeThread;
using LogProcessorTest = test::ProductChangesFixture;

// The installation logs are a stored format: logs this engine wrote (kept in fixtures/logs/, made
// by the changes below on a fresh machine) must undo as they always have, by a rollback from the
// journal and by an uninstall from the four logs, whatever the engine that reads them. The engine
// also still writes them byte for byte. TOVRIN_WRITE_FIXTURES=1 writes them anew, for a change
// of the format that is meant.
TEST_F(LogProcessorTest, LogsThisEngineWroteUndoAsTheyAlwaysHave) {
  const RegRoot HKLM = RegRoot::LocalMachine;
  const RegRoot HKCU = RegRoot::CurrentUser;
  const std::string acme = "SOFTWARE\\Acme\\Tool";
  Write(HKCU, "Software\\Acme", "Mode", RegValue::Dword(7));
  Write(HKLM, acme, "L", RegValue::MultiString({"a", "b"}));
  ASSERT_EQ(machine_.files().WriteFile("C:\\t.ini", "[Main]\r\nA=0\r\nL=a\r\n"), kErrorSuccess);
  const std::string before = Snapshot();
  const std::vector<std::tuple<std::string, std::vector<std::string>, Bitness>> changes = {
      {"Write Registry",
       {"FALSE", "2", acme + "\\Deep", "Path", "C:\\Tool", "STRING"},
       Bitness::Win32},
      {"Write Registry", {"FALSE", "2", acme, "", "x", "EXPANDSTRING"}, Bitness::X64},
      {"Write Registry", {"FALSE", "1", "Software\\Acme", "Mode", "-3", "INTEGER"}, Bitness::Win32},
      {"Write Registry", {"FALSE", "2", acme, "L", "c", "APPEND"}, Bitness::Win32},
      {"Write Registry", {"FALSE", "2", acme, "B", "0aff1", "BINARY"}, Bitness::Win32},
      {"Set Environment", {"Path", ";C:\\B", "0", "1", "TRUE", "TRUE"}, Bitness::Win32},
      {"Set Environment", {"TOOL", "1", "0", "1", "TRUE", "FALSE"}, Bitness::Win32},
      {"Edit INI File", {"C:\\t.ini", "Main", "A", "1", "0"}, Bitness::Win32},
      {"Edit INI File", {"C:\\t.ini", "Main", "L", "b", "3"}, Bitness::Win32},
      {"Edit INI File", {"C:\\new.ini", "Main", "A", "1", "0"}, Bitness::Win32},
      {"Create File Type",
       {"Acme.Doc", "C:\\Tool\\tool.exe", "Acme Document", "C:\\Tool\\tool.exe", "1", ".acd,.acx",
        "", "", "", ""},
       Bitness::Win32},
      {"Install ODBC Driver",
       {"ODBC1", "Acme Driver", "C:\\Drv", "APILevel=1$NEWLINE$FileUsage=0"},
       Bitness::Win32},
      {"Create ODBC DSN",
       {"Acme Data", "Acme Driver", "FALSE", "Database=C:\\d.db\r\nTimeout=5"},
       Bitness::Win32},
      {"Install Assembly", {"GAC1", "C:\\Unused", "TRUE"}, Bitness::Win32},
      {"Install Service",
       {"SVC1", "AcmeSvc", "Acme Service", "Keeps time", "", "RpcSs$NULL$+NetworkProvider",
        "C:\\Svc", "0", "FALSE", "0", "1", "", "", "-run"},
       Bitness::Win32},
      {"Create Shortcut",
       {"Tool", "Starts the tool", "C:\\Links\\Acme", "C:\\Media\\m1\\acmesvc.exe", "/x \"y\"", "",
        "C:\\Tool\\tool.ico", "2", "1"},
       Bitness::Win32},
  };
  const bool write = std::getenv("TOVRIN_WRITE_FIXTURES") != nullptr;
  // The logs the changes leave at base, compared with (or written as) the fixtures; then the
  // fixtures take their place, as if an earlier engine had written them. On the host, past the
  // share mode of the journal that the run still holds open.
  const auto useFixtures = [&](const std::vector<std::string_view>& suffixes) {
    for (std::string_view suffix : suffixes) {
      const std::string fixture =
          std::string(TOVRIN_LOG_FIXTURES) + "/product" + std::string(suffix);
      std::string host;
      ASSERT_EQ(machine_.files().NativePath(kLogs + std::string(suffix), host), kErrorSuccess);
      const std::string bytes = test::ReadHostFile(host);
      ASSERT_FALSE(bytes.empty()) << host;
      if (write) test::WriteHostFile(fixture, bytes);
      const std::string kept = test::ReadHostFile(fixture);
      EXPECT_EQ(bytes, kept) << "this engine no longer writes " << fixture << " as it did";
      test::WriteHostFile(host, kept);
    }
  };
  const auto install = [&] {
    for (const auto& [kind, fields, bitness] : changes)
      ASSERT_TRUE(Run(kind, fields, bitness)) << kind;
  };

  install();
  useFixtures({native::kJournalSuffix});
  ASSERT_TRUE(Rollback());
  EXPECT_EQ(Differences(before, Snapshot()), "") << "rolled back from the journal";

  install();
  logs_.Flush(kLogs);
  useFixtures({native::kElementsSuffix, native::kDataSuffix, native::kWeightSuffix,
               native::kBitnessSuffix});
  TNativeThread t(services_, "UNINSTALL", 0, {}, 1, {}, Bitness::Win32);
  SetPlaces(t);
  ASSERT_TRUE((*native::BuiltOperations().Find("UNINSTALL"))(t));
  EXPECT_EQ(Differences(before, Snapshot()), "") << "uninstalled from the four logs";
}

}  // namespace
}  // namespace tovrin
