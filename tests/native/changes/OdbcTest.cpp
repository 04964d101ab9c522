// ODBC drivers that several products installed: each uninstall takes its count back, the last
// one the driver with its files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/LogProcessor.h"
#include "tests/support/NativeFixture.h"

namespace tovrin {
namespace {

using native::TNativeThread;
using OdbcTest = test::ProductChangesFixture;

TEST_F(OdbcTest, DriverCountsTheProductsThatInstalledIt) {
  const std::string key = "SOFTWARE\\ODBC\\ODBCINST.INI\\Acme Driver";
  const std::vector<std::string> fields = {"ODBC1", "Acme Driver", "C:\\Drv", ""};
  ASSERT_TRUE(Run("Install ODBC Driver", fields));
  ASSERT_TRUE(Run("Install ODBC Driver", fields));
  EXPECT_EQ(Read(RegRoot::LocalMachine, key, "UsageCount"), "#2");
  // One product's uninstall leaves the driver to the other.
  logs_.Flush(kLogs);
  std::vector<native::UndoElement> all;
  for (const native::UndoElement& e : logs_.Read(kLogs)) {
    if (e.action == "Delete ODBC Driver") all.push_back(e);
  }
  ASSERT_EQ(all.size(), 2u);
  TNativeThread t(services_, "UNINSTALL", 0, {}, 1, {}, Bitness::Win32);
  SetPlaces(t);
  ASSERT_TRUE(native::UndoElementNow(t, all.back(), true));
  EXPECT_EQ(Read(RegRoot::LocalMachine, key, "UsageCount"), "#1");
  for (const native::UndoElement& e : logs_.Read(kLogs)) {
    EXPECT_NE(e.action, "Delete File") << "the driver's files are the registration's";
  }
  EXPECT_TRUE(machine_.files().FileExists("C:\\Drv\\acmedrv.dll"));
  EXPECT_TRUE(machine_.files().FileExists("C:\\Drv\\acmesetup.dll"));
  ASSERT_TRUE(native::UndoElementNow(t, all.front(), true));
  EXPECT_EQ(Read(RegRoot::LocalMachine, key, "UsageCount"), "<none>");
  EXPECT_FALSE(machine_.files().FileExists("C:\\Drv\\acmedrv.dll"));
}

}  // namespace
}  // namespace tovrin
