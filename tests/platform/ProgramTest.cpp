// Programs started on the machine: host scripts run for real, Windows programs are recorded.
#include <gtest/gtest.h>

#include "platform/RestartOperations.h"
#include "platform/sandbox/MachineDb.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

std::vector<std::string> Journal(test::TestMachine& machine) {
  std::vector<std::string> rows;
  sandbox::Statement q =
      machine.platform().machine().db().Prepare("SELECT kind, text FROM journal ORDER BY id");
  while (q.Step())
    rows.push_back(q.Text(0) + ": " + q.Text(1));
  return rows;
}

TEST(Programs, AWindowsProgramIsRecordedAndAHostScriptRuns) {
  test::TestMachine machine;
  Process& process = machine.platform().CurrentProcess();
  uint32_t code = 99;
  EXPECT_EQ(
      process.StartProgram(
          {"C:\\Windows\\System32\\regsvr32.exe", "\"C:\\A B\\x.dll\" /s", "C:\\A B"}, true, code),
      kErrorSuccess);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Journal(machine),
            std::vector<std::string>{"program: \"C:\\Windows\\System32\\regsvr32.exe\" \"C:\\A "
                                     "B\\x.dll\" /s (in C:\\A B)"});

  FileSystem& files = machine.files();
  ASSERT_EQ(files.CreateDirectories("C:\\Tools"), kErrorSuccess);
  ASSERT_EQ(
      files.WriteFile("C:\\Tools\\run.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > out.txt\nexit 7\n"),
      kErrorSuccess);
  EXPECT_EQ(
      process.StartProgram(
          {"C:\\Tools\\run.sh", "one \"two three\" a\\\\\\\"b \"\" end", "C:\\Tools"}, true, code),
      kErrorSuccess);
  EXPECT_EQ(code, 7u);
  std::string out;
  ASSERT_EQ(files.ReadFile("C:\\Tools\\out.txt", out), kErrorSuccess);
  EXPECT_EQ(out, "one|two three|a\\\"b||end|") << "split as the C runtime splits";
  EXPECT_EQ(process.StartProgram({"C:\\Tools\\missing.exe", "", ""}, true, code),
            kErrorFileNotFound);
}

TEST(Programs, TheRestartRunsTheRunOnceCommandsOnce) {
  test::TestMachine machine;
  Registry& reg = machine.reg();
  const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  ASSERT_EQ(reg.WriteValue(RegRoot::LocalMachine, key, "A1B2C3D4",
                           RegValue::String("\"C:\\App\\app.exe\" /regserver"), RegView::View32),
            kErrorSuccess);
  ASSERT_EQ(
      reg.WriteValue(RegRoot::CurrentUser, key, "reg",
                     RegValue::String("C:\\Windows\\System32\\regsvr32.exe \"C:\\x.dll\" /s")),
      kErrorSuccess);
  machine.files().CreateDirectories("C:\\App");
  machine.files().WriteFile("C:\\App\\app.exe", "MZ");
  EXPECT_EQ(RunOnceCommands(reg, machine.platform().CurrentProcess()),
            (std::vector<std::string>{"\"C:\\App\\app.exe\" /regserver",
                                      "C:\\Windows\\System32\\regsvr32.exe \"C:\\x.dll\" /s"}));
  EXPECT_EQ(Journal(machine),
            (std::vector<std::string>{"program: \"C:\\App\\app.exe\" /regserver",
                                      "program: \"C:\\Windows\\System32\\regsvr32.exe\" "
                                      "\"C:\\x.dll\" /s"}));
  EXPECT_TRUE(RunOnceCommands(reg, machine.platform().CurrentProcess()).empty()) << "once";
}

}  // namespace
}  // namespace tovrin
