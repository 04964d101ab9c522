// Programs started on the machine: host scripts run for real, Windows programs are recorded.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/WinPath.h"
#include "platform/RestartOperations.h"
#include "platform/sandbox/MachineDb.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

// Returns every journal row in insertion order as "kind: text". A Windows program that is recorded
// rather than run leaves its command line here, so tests compare these rows with what they asked
// StartProgram to do.
std::vector<std::string> Journal(test::TestMachine& machine) {
  std::vector<std::string> rows;
  sandbox::Statement q =
      machine.platform().machine().db().Prepare("SELECT kind, text FROM journal ORDER BY id");
  while (q.Step())
    rows.push_back(q.Text(0) + ": " + q.Text(1));
  return rows;
}

// Only program, parameters and folder are set; every other field keeps its default, so a started
// program gets an explicit environment only where a test assigns one itself.
ProgramStart Program(std::string program, std::string parameters, std::string folder) {
  ProgramStart start;
  start.program = std::move(program);
  start.parameters = std::move(parameters);
  start.folder = std::move(folder);
  return start;
}

TEST(Programs, AWindowsProgramIsRecordedAndAHostScriptRuns) {
  test::TestMachine machine;
  Process& process = machine.platform().CurrentProcess();
  uint32_t code = 99;
  // regsvr32 is a Windows program, so it is only recorded: the call succeeds and code, preset to
  // 99 to show it was written, comes back as 0. The journal quotes the program path and adds the
  // folder in parentheses.
  EXPECT_EQ(process.StartProgram(
                Program("C:\\Windows\\System32\\regsvr32.exe", "\"C:\\A B\\x.dll\" /s", "C:\\A B"),
                true, code),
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
  // Split by the C runtime rules: quotes keep "two three" together; a\\\"b on the command line
  // (three backslashes, then a quote) becomes a\"b, since an odd run of backslashes before a quote
  // halves to one backslash and a literal quote; "" becomes an empty argument, which shows up as
  // the empty field between the two bars.
  EXPECT_EQ(process.StartProgram(
                Program("C:\\Tools\\run.sh", "one \"two three\" a\\\\\\\"b \"\" end", "C:\\Tools"),
                true, code),
            kErrorSuccess);
  // The script runs on the host, so its own exit status, 7, is the code returned.
  EXPECT_EQ(code, 7u);
  std::string out;
  ASSERT_EQ(files.ReadFile("C:\\Tools\\out.txt", out), kErrorSuccess);
  EXPECT_EQ(out, "one|two three|a\\\"b||end|") << "split as the C runtime splits";
  // A program that is not there fails at once; it is neither run nor journalled.
  EXPECT_EQ(process.StartProgram(Program("C:\\Tools\\missing.exe", "", ""), true, code),
            kErrorFileNotFound);
}

TEST(Programs, TheLogonRunsTheRunOnceCommandsOnceAndTheRunCommandsEachTime) {
  test::TestMachine machine;
  Registry& reg = machine.reg();
  FileSystem& files = machine.files();
  const char* runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  const char* run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_EQ(files.CreateDirectories("C:\\App"), kErrorSuccess);
  std::string log;
  // The host path lets the script append to the log directly, and lets the test read the log
  // without going through the machine.
  ASSERT_EQ(files.NativePath("C:\\App\\log.txt", log), kErrorSuccess);
  // Each appends its word; the first takes its time, and the second still comes after it.
  ASSERT_EQ(
      files.WriteFile("C:\\App\\note.sh",
                      "#!/bin/sh\n[ \"$1\" = first ] && sleep 0.3\necho $1 >> '" + log + "'\n"),
      kErrorSuccess);
  const auto put = [&](RegRoot root, const char* key, const char* name, const std::string& data,
                       RegView view) {
    ASSERT_EQ(reg.WriteValue(root, key, name, RegValue::String(data), view), kErrorSuccess);
  };
  // Two RunOnce entries sit in the 64-bit and 32-bit registry views of the machine key, and one is
  // in the user's key. The expected order below puts the 64-bit entry first, then the 32-bit
  // entry, then the user's, then Run.
  put(RegRoot::LocalMachine, runOnce, "A1B2C3D4", "\"C:\\App\\note.sh\" first", RegView::View64);
  put(RegRoot::LocalMachine, runOnce, "!Later", "C:\\App\\note.sh second", RegView::View32);
  put(RegRoot::CurrentUser, runOnce, "reg", "C:\\Windows\\System32\\regsvr32.exe \"C:\\x.dll\" /s",
      RegView::Default);
  put(RegRoot::LocalMachine, run, "Tray", "C:\\App\\note.sh always", RegView::View32);
  // LogonCommands returns each command line it started, in the order it started them. Host scripts
  // run for real, and regsvr32 is only recorded.
  EXPECT_EQ(LogonCommands(reg, machine.platform().CurrentProcess()),
            (std::vector<std::string>{"\"C:\\App\\note.sh\" first", "C:\\App\\note.sh second",
                                      "C:\\Windows\\System32\\regsvr32.exe \"C:\\x.dll\" /s",
                                      "C:\\App\\note.sh always"}));
  // "first" sleeps 0.3 s and is still logged before "second", so each command is waited for before
  // the next one starts.
  EXPECT_EQ(test::ReadHostFile(log), "first\nsecond\nalways\n") << "all ended when it returns";
  // Only the Windows program reaches the journal; the three script runs leave no row.
  EXPECT_EQ(Journal(machine), (std::vector<std::string>{"program: \"C:\\Windows\\System32\\"
                                                        "regsvr32.exe\" \"C:\\x.dll\" /s"}));
  // At the second logon the RunOnce values have been removed, so only the Run entry comes back.
  EXPECT_EQ(LogonCommands(reg, machine.platform().CurrentProcess()),
            std::vector<std::string>{"C:\\App\\note.sh always"})
      << "RunOnce once, Run every time";
}

TEST(Programs, AHostProgramGetsItsFolderTheMachineAndAnExitCodeBeyondAByte) {
  test::TestMachine machine;
  FileSystem& files = machine.files();
  Process& process = machine.platform().CurrentProcess();
  ASSERT_EQ(files.CreateDirectories("C:\\Tools"), kErrorSuccess);
  // What a child setup does: its status carries the low byte, its last line the whole code.
  ASSERT_EQ(files.WriteFile("C:\\Tools\\child.sh",
                            "#!/bin/sh\r\n"
                            "{ pwd; echo \"$TOVRIN_MACHINE\"; } > seen.txt\n"
                            "ls /proc/self/fd | wc -l >> seen.txt\n"
                            "echo \"exit code: $1\" >&2\nexit $2\n"),
            kErrorSuccess);
  // The script writes "exit code: $1" to standard error and exits with $2. For "1603 67", the
  // status 67 is 1603's low byte (1603 = 6×256 + 67), so the full 1603 is taken from the line. For
  // "1603 5" the line disagrees with the status, so 5 stands. 4294967295 has the low byte 255, so
  // the largest uint32 value is kept. "x" is no number, so the status 3 is used.
  const struct {
    const char* arguments;
    uint32_t code;
  } cases[] = {
      {"1603 67", 1603},  // 1603 & 0xFF is 67
      {"1603 5", 5},      // a line that does not agree with the status is not believed
      {"4294967295 255", 4294967295u},
      {"x 3", 3},
  };
  for (const auto& c : cases) {
    uint32_t code = 0;
    ASSERT_EQ(
        process.StartProgram(Program("C:\\Tools\\child.sh", c.arguments, "C:\\Tools"), true, code),
        kErrorSuccess);
    EXPECT_EQ(code, c.code) << c.arguments;
  }
  std::string seen;
  ASSERT_EQ(files.ReadFile("C:\\Tools\\seen.txt", seen), kErrorSuccess);
  std::string tools;
  ASSERT_EQ(files.NativePath("C:\\Tools", tools), kErrorSuccess);
  // The pwd line shows the program ran in the host folder behind C:\Tools. The next line is the
  // machine folder it was given in TOVRIN_MACHINE.
  EXPECT_EQ(seen, tools + "\n" + machine.folder() + "\n4\n")
      << "its folder, the machine, and only the standard handles (and the one ls reads with)";

  // The environment given is all it has.
  ProgramStart start = Program("C:\\Tools\\env.sh", "", "C:\\Tools");
  ASSERT_EQ(files.WriteFile("C:\\Tools\\env.sh", "#!/bin/sh\nenv | sort > env.txt\n"),
            kErrorSuccess);
  // Setting environment replaces the whole block instead of adding to the machine's variables.
  start.environment = std::vector<std::string>{"A=1", "B=two words"};
  uint32_t code = 1;
  ASSERT_EQ(process.StartProgram(start, true, code), kErrorSuccess);
  std::string env;
  ASSERT_EQ(files.ReadFile("C:\\Tools\\env.txt", env), kErrorSuccess);
  // env is piped through sort, so the two given variables come first; only the start of the output
  // is compared.
  EXPECT_EQ(env.find("A=1\nB=two words\n"), 0u) << env;
  EXPECT_EQ(env.find("TOVRIN_MACHINE"), std::string::npos) << env;
}

TEST(Programs, AWindowsProgramEndsWithTheCodeTheProfileGivesIt) {
  test::MachineOptions options;
  // The profile's Programs section maps a program's file name or its full path to the exit code it
  // ends with.
  options.profile = [](sandbox::MachineProfile& profile) {
    profile.ini.Set("Programs", "msiexec.exe", "1618");
    profile.ini.Set("Programs", "C:\\Windows\\System32\\cmd.exe", "3");
  };
  test::TestMachine machine(options);
  Process& process = machine.platform().CurrentProcess();
  const struct {
    const char* program;
    uint32_t code;
  } cases[] = {
      {"C:\\Windows\\System32\\msiexec.exe", 1618},  // by its name
      {"C:\\Windows\\System32\\cmd.exe", 3},         // by its path
      {"C:\\Windows\\System32\\regsvr32.exe", 0},
  };
  for (const auto& c : cases) {
    // Even without waiting, the code is set, because a recorded Windows program ends as soon as it
    // is started. regsvr32 has no entry in the profile and ends with 0.
    for (const bool wait : {true, false}) {
      uint32_t code = 99;
      ASSERT_EQ(process.StartProgram(Program(c.program, "/q", ""), wait, code), kErrorSuccess);
      EXPECT_EQ(code, c.code) << c.program << (wait ? "" : ", not waited for: it ended at once");
    }
  }
}

TEST(Processes, TheTableHasWindowsTheEnginesAndTheProgramsWhileTheyRun) {
  test::TestMachine machine;
  Processes& table = machine.platform().RunningProcesses();
  Process& process = machine.platform().CurrentProcess();
  // Lists the file name of each process image, so the checks below do not depend on folders.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const ProcessEntry& p : table.List())
      out.push_back(std::string(winpath::FileName(p.image)));
    return out;
  };
  const auto has = [](const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  std::vector<std::string> before = names();
  EXPECT_TRUE(has(before, "explorer.exe"));
  EXPECT_TRUE(has(before, "services.exe"));
  bool self = false;
  for (const ProcessEntry& p : table.List()) {
    // This process's own entry must carry its executable path and not be flagged standard, since
    // the flag marks Windows' own processes.
    if (p.pid == process.ProcessId()) self = p.image == process.ExecutablePath() && !p.standard;
    if (winpath::FileName(p.image) == "explorer.exe") {
      EXPECT_EQ(p.image, "C:\\Windows\\explorer.exe");
      EXPECT_EQ(p.user, "user");
      EXPECT_EQ(table.Terminate(p.pid), kErrorAccessDenied) << "Windows' own stay";
    }
  }
  EXPECT_TRUE(self) << "the running program is in the table";
  // Another program opening the machine sees this one.
  auto other = machine.OpenAgain(false);
  bool seen = false;
  for (const ProcessEntry& p : other->RunningProcesses().List())
    seen = seen || p.pid == process.ProcessId();
  EXPECT_TRUE(seen);

  FileSystem& files = machine.files();
  ASSERT_EQ(files.CreateDirectories("C:\\Tools"), kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Tools\\long.sh", "#!/bin/sh\nexec sleep 60\n"), kErrorSuccess);
  std::unique_ptr<RunningProgram> running;
  // Start returns at once with a handle to the running program. The 50 ms wait times out, and the
  // exit code still reads kStillActive.
  ASSERT_EQ(process.Start(Program("C:\\Tools\\long.sh", "", ""), running), kErrorSuccess);
  EXPECT_FALSE(running->Wait(std::chrono::milliseconds(50)));
  EXPECT_EQ(running->ExitCode(), kStillActive);
  uint32_t pid = 0;
  for (const ProcessEntry& p : table.List()) {
    if (p.image == "C:\\Tools\\long.sh") pid = p.pid;
  }
  ASSERT_NE(pid, 0u) << "listed while it runs";
  // The program is ended through the table by the pid found there, not through its handle.
  EXPECT_EQ(table.Terminate(pid), kErrorSuccess);
  EXPECT_TRUE(running->Wait(std::chrono::seconds(10)));
  EXPECT_FALSE(has(names(), "long.sh")) << "gone once it ended";
  // Once the program has ended, its pid is no longer valid, so a second Terminate is refused with
  // kErrorInvalidParameter.
  EXPECT_EQ(table.Terminate(pid), kErrorInvalidParameter);
}

TEST(Desktop, ProgramsWindowsLieAboveTheShellsAndCloseRequestsReachTheirOwner) {
  test::TestMachine machine;
  auto other = machine.OpenAgain(false);
  Desktop& mine = machine.platform().Screen();
  Desktop& theirs = other->Screen();
  const uint32_t minePid = machine.platform().RunningProcesses().SelfId();
  // Lists top-level windows from the other process's side, top first, and marks those owned by
  // this process with "|mine".
  const auto listed = [&] {
    std::vector<std::string> out;
    for (const DesktopWindow& w : theirs.TopLevelWindows())
      out.push_back(w.className + "|" + w.title + (w.pid == minePid ? "|mine" : ""));
    return out;
  };
  const uint64_t one = mine.OpenWindow("AppMain", "One");
  const uint64_t two = theirs.OpenWindow("Wizard", "Two");
  const uint64_t three = mine.OpenWindow("AppMain", "Three");
  ASSERT_TRUE(one && two && three);
  // A newly opened window goes on top, whichever process opens it. The shell's two windows stay at
  // the bottom.
  EXPECT_EQ(listed(),
            (std::vector<std::string>{"AppMain|Three|mine", "Wizard|Two", "AppMain|One|mine",
                                      "Shell_TrayWnd|", "Progman|Program Manager"}));
  // Raising its own window "Two" puts it on top. Raising "One", which belongs to the other
  // process, changes nothing.
  theirs.BringToTop(two);
  theirs.BringToTop(one);  // not its window
  mine.SetWindowTitle(three, "Three*");
  EXPECT_EQ(listed(),
            (std::vector<std::string>{"Wizard|Two", "AppMain|Three*|mine", "AppMain|One|mine",
                                      "Shell_TrayWnd|", "Progman|Program Manager"}));

  // Each PostClose queues one request for the window's owner, whichever process posts it. Posting
  // "One" twice yields two entries, and "Two" posted from this side goes to the other process.
  EXPECT_TRUE(theirs.PostClose(one));
  EXPECT_TRUE(theirs.PostClose(one));
  EXPECT_TRUE(mine.PostClose(two));
  EXPECT_TRUE(theirs.PostClose(0x10014)) << "the shell takes it, and goes on";
  EXPECT_FALSE(theirs.PostClose(0x7fff0000)) << "no such window";
  EXPECT_EQ(mine.TakeCloseRequests(), (std::vector<uint64_t>{one, one})) << "one per request";
  // TakeCloseRequests empties the queue, so a second call finds nothing.
  EXPECT_TRUE(mine.TakeCloseRequests().empty()) << "taken once";
  EXPECT_EQ(theirs.TakeCloseRequests(), std::vector<uint64_t>{two});
  EXPECT_EQ(listed().size(), 5u) << "a request closes nothing by itself";

  // A program's windows go when it closes them, when it ends, and when it is found gone.
  mine.CloseWindow(one);
  // Ending the other platform removes its window "Two".
  other.reset();
  sandbox::MachineDb& db = machine.platform().machine().db();
  // Adds by hand a process row whose host process the test expects not to be running, with one
  // window. The listing below should find it gone and drop that window.
  db.Exec(
      "INSERT INTO processes(pid, image, user, host_pid, host_start, started) "
      "VALUES(90000, 'C:\\gone.exe', 'user', 2147483000, 1, 0);"
      "INSERT INTO windows(handle, pid, class, title, z) VALUES(90000, 90000, 'Gone', '', 99);");
  std::vector<std::string> left;
  for (const DesktopWindow& w : mine.TopLevelWindows())
    left.push_back(w.className + "|" + w.title);
  // Left are "Three*" and the shell. "One" was closed, "Two" went with its process, and "Gone"
  // went with the dead row.
  EXPECT_EQ(left, (std::vector<std::string>{"AppMain|Three*", "Shell_TrayWnd|",
                                            "Progman|Program Manager"}));
}

}  // namespace
}  // namespace tovrin
