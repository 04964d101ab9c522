// Registry values the change cannot write: the failure goes to the error processor, and nothing
// is written or recorded for undoing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/Text.h"
#include "tests/support/NativeFixture.h"

namespace tovrin {
namespace {

using RegistryTest = test::ProductChangesFixture;

TEST_F(RegistryTest, FailuresGoToTheErrorProcessorAndLeaveNoUndoRecord) {
  // Text that is no number: the system's text for 1700, and nothing written or logged.
  std::vector<std::string> errors;
  vars_.SetValue("NATIVE_ERROR", "IGNORE");
  TraceLog trace(machine_.files());
  trace.SetPath("C:\\trace.log");
  services_.trace = &trace;
  ASSERT_TRUE(Run("Write Registry", {"FALSE", "2", "SOFTWARE\\Acme", "N", "12ab", "INTEGER"}));
  EXPECT_EQ(Read(RegRoot::LocalMachine, "SOFTWARE\\Acme", "N"), "<none>");
  std::string traced;
  machine_.files().ReadFile("C:\\trace.log", traced);
  EXPECT_NE(Utf16LeBytesToUtf8(traced).find("The string binding is invalid."), std::string::npos);
  logs_.Flush(kLogs);
  EXPECT_TRUE(logs_.Read(kLogs).empty());
  // ABORT ends the change as aborted.
  vars_.SetValue("NATIVE_ERROR", "ABORT");
  EXPECT_FALSE(Run("Write Registry", {"FALSE", "2", "SOFTWARE\\Acme", "N", "x", "INTEGER"}));
  EXPECT_FALSE(Run("Write Registry", {"FALSE", "2", "SOFTWARE\\Acme", "B", "0x1F", "BINARY"}));
  EXPECT_TRUE(logs_.ReadJournal(kLogs).empty()) << "an aborted change leaves no undo record";
}

}  // namespace
}  // namespace tovrin
