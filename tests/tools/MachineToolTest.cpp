// tovrin-machine run as a process, as its users run it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "formats/ShellLink.h"
#include "formats/Text.h"
#include "platform/sandbox/SandboxPlatform.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

// What one run of the tool left behind. exitCode stays -1 when the shell did not exit normally,
// for instance when a signal ended it.
struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Wraps an argument in single quotes for the POSIX shell that std::system starts, so blanks,
// backslashes and quotes reach the tool unchanged. Each quote inside becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Each test gets a fresh fixture and so a fresh TempDir. The machine folder dir_.Sub("m") lives on
// across all Run calls of one test, which is how a test builds on what earlier verbs left.
class MachineToolTest : public ::testing::Test {
 protected:
  // Runs the tool on the test's machine with the given arguments and input on standard input. Both
  // output streams go to files in dir_ that every call overwrites, so a Result holds only this
  // run's output.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = Quote(TOVRIN_MACHINE_TOOL) + " --machine " + Quote(dir_.Sub("m"));
    for (const std::string& a : args)
      command += " " + Quote(a);
    // The input file is written even when empty, so the redirection below always has a file to
    // read.
    WriteHostFile(dir_.Sub("in"), input);
    command += " <" + Quote(dir_.Sub("in")) + " >" + Quote(dir_.Sub("out")) + " 2>" +
               Quote(dir_.Sub("err"));
    // std::system returns a wait status, not the exit code; WIFEXITED and WEXITSTATUS unpack it.
    const int status = std::system(command.c_str());
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadHostFile(dir_.Sub("out"));
    r.err = ReadHostFile(dir_.Sub("err"));
    return r;
  }
  // Runs and expects success with nothing on the error stream.
  std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
    const Result r = Run(args, input);
    // args[0] is read for the message, so Ok needs at least one argument.
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  TempDir dir_;
};

TEST_F(MachineToolTest, RegAddAndQueryPrintWhatRegExePrints) {
  // reg add confirms with the same sentence reg.exe prints.
  EXPECT_EQ(Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "Name", "/d", "Tovrin Wizard", "/f"}),
            "The operation completed successfully.\n");
  Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "Count", "/t", "REG_DWORD", "/d", "42", "/f"});
  Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "Big", "/t", "REG_QWORD", "/d", "0x10", "/f"});
  Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0b",
      "/f"});
  Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "Bin", "/t", "REG_BINARY", "/d", "00ff", "/f"});
  Ok({"reg", "add", "HKLM\\Software\\Acme", "/ve", "/d", "def", "/f"});
  Ok({"reg", "add", "HKLM\\Software\\Acme\\Sub", "/f"});
  // Values come back in the order they were added, with the subkeys after them. REG_DWORD 42
  // prints as 0x2a and REG_BINARY as upper-case hex.
  EXPECT_EQ(Ok({"reg", "query", "HKLM\\Software\\Acme"}),
            "\n"
            "HKEY_LOCAL_MACHINE\\Software\\Acme\n"
            "    Name    REG_SZ    Tovrin Wizard\n"
            "    Count    REG_DWORD    0x2a\n"
            "    Big    REG_QWORD    0x10\n"
            "    List    REG_MULTI_SZ    a\\0b\n"
            "    Bin    REG_BINARY    00FF\n"
            "    (Default)    REG_SZ    def\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\Software\\Acme\\Sub\n");
  // Names match without regard to case. The hive is printed in full, the rest of the path as
  // typed, and the value's name as queried.
  EXPECT_EQ(Ok({"reg", "query", "hklm\\software\\acme", "/v", "count"}),
            "\nHKEY_LOCAL_MACHINE\\software\\acme\n    count    REG_DWORD    0x2a\n\n");
  // A key with no default value still answers /ve, with "(value not set)".
  EXPECT_EQ(
      Ok({"reg", "query", "HKLM\\Software\\Acme\\Sub", "/ve"}),
      "\nHKEY_LOCAL_MACHINE\\Software\\Acme\\Sub\n    (Default)    REG_SZ    (value not set)\n\n");
  // An existing value is only replaced when the user agrees.
  EXPECT_NE(Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "Name", "/d", "other"}, "n\n")
                .find("overwrite(Yes/No)?"),
            std::string::npos);
  // Declining with "n" still exits 0, and the old value stays.
  EXPECT_NE(Ok({"reg", "query", "HKLM\\Software\\Acme", "/v", "Name"}).find("Tovrin Wizard"),
            std::string::npos);
  // "yes" on standard input answers the same prompt with consent.
  Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "Name", "/d", "other"}, "yes\n");
  EXPECT_NE(Ok({"reg", "query", "HKLM\\Software\\Acme", "/v", "Name"}).find("other"),
            std::string::npos);
}

TEST_F(MachineToolTest, The32BitViewShowsUnderWow6432Node) {
  // /reg:32 writes to the 32-bit view, which the 64-bit view reaches under WOW6432Node.
  Ok({"reg", "add", "HKLM\\Software\\Acme", "/v", "Bits", "/d", "32", "/reg:32", "/f"});
  EXPECT_NE(Ok({"reg", "query", "HKLM\\Software\\WOW6432Node\\Acme", "/v", "Bits", "/reg:64"})
                .find("Bits    REG_SZ    32"),
            std::string::npos);
  // Only the 32-bit view got Acme, so the 64-bit query fails with exit code 1.
  EXPECT_EQ(Run({"reg", "query", "HKLM\\Software\\Acme", "/reg:64"}).exitCode, 1);
  // A class of the user's own shows through HKCR over the machine's.
  Ok({"reg", "add", "HKLM\\Software\\Classes\\.acme", "/ve", "/d", "Machine.Acme", "/f"});
  Ok({"reg", "add", "HKCU\\Software\\Classes\\.acme", "/ve", "/d", "User.Acme", "/f"});
  // Where both hives define .acme, HKCR shows the HKCU value.
  EXPECT_NE(Ok({"reg", "query", "HKCR\\.acme", "/ve"}).find("User.Acme"), std::string::npos);
}

TEST_F(MachineToolTest, ImportThenExportGivesBackTheSameFile) {
  // Covers each value form an export writes: the default value, non-ASCII names and data, dword,
  // hex(b), hex(2), hex(7) and plain hex. It also holds a subkey whose name is not ASCII.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n"
      "@=\"Standard\"\r\n"
      "\"Grüße\"=\"Ĉiu ŝaŭdo — 日本\"\r\n"
      "\"Count\"=dword:00000007\r\n"
      "\"Quad\"=hex(b):01,02,03,04,05,06,07,08\r\n"
      "\"Path\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00\r\n"
      "\"Items\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Raw\"=hex:de,ad,be,ef\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\\Ünter]\r\n"
      "\"x\"=\"y\"\r\n"
      "\r\n";
  const std::string wow =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Acme]\r\n"
      "\"Bits\"=\"32\"\r\n"
      "\r\n";
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  // The import file is UTF-16LE behind the FF FE byte order mark. It also holds a WOW6432Node key,
  // so the 64-bit export can be shown to leave that key out.
  WriteHostFile(dir_.Sub("in.reg"), "\xFF\xFE" + Utf8ToUtf16LeBytes(text + wow));
  Ok({"reg", "import", dir_.Sub("in.reg")});
  Ok({"reg", "export", "HKLM\\SOFTWARE\\Acme", dir_.Sub("out.reg")});
  const std::string out = ReadHostFile(dir_.Sub("out.reg"));
  ASSERT_EQ(out.substr(0, 2), "\xFF\xFE");
  // After decoding, the export matches text byte for byte, CR LF and the last blank line included.
  // The WOW6432Node key is not below Acme, so it is absent.
  EXPECT_EQ(Utf16LeBytesToUtf8(out.substr(2)), text);
  // The 32-bit view of the same key is the WOW6432Node one.
  Ok({"reg", "export", "HKLM\\SOFTWARE\\Acme", "C:\\acme32.reg", "/reg:32", "/y"});
  // substr(2) drops the byte order mark. The 32-bit key is written under the 64-bit path's name.
  EXPECT_EQ(Utf16LeBytesToUtf8(Ok({"cat", "C:\\acme32.reg"}).substr(2)),
            header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n\"Bits\"=\"32\"\r\n\r\n");
  // An existing file is kept unless the user agrees.
  EXPECT_NE(Ok({"reg", "export", "HKLM\\SOFTWARE\\Acme", dir_.Sub("out.reg")}, "no\n")
                .find("already exists"),
            std::string::npos);
}

// Every kind of failure, from any verb, must end with exit code 1 and exactly one line on the
// error stream starting "ERROR: ".
TEST_F(MachineToolTest, BadInputGivesOneLineAndExitCodeOne) {
  // The file has LF line ends and no byte order mark, and its third line holds a dword that is not
  // hex.
  WriteHostFile(dir_.Sub("bad.reg"),
                "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"v\"=dword:zz\n");
  // The cases cover unknown hives, missing keys and values, an unknown type, a dword one past
  // 4294967295, and a new key straight below HKLM. They also cover an unknown switch, missing or
  // malformed import files, an unknown reg verb, and file verbs on missing paths, an unknown
  // drive, C:\Windows and an unknown attribute.
  const std::vector<std::vector<std::string>> cases = {
      {"reg", "query", "HKXX\\Software"},
      {"reg", "query", "HKLM\\Software\\Missing"},
      {"reg", "query", "HKLM\\Software", "/v", "NoSuchValue"},
      {"reg", "add", "HKLM\\Software\\A", "/t", "REG_WHAT", "/d", "1", "/f"},
      {"reg", "add", "HKLM\\Software\\A", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
      {"reg", "add", "HKLM\\NewHive", "/f"},
      {"reg", "query", "HKLM\\Software", "/bogus"},
      {"reg", "delete", "HKLM\\Software\\Missing", "/f"},
      {"reg", "import", dir_.Sub("missing.reg")},
      {"reg", "import", dir_.Sub("bad.reg")},
      {"reg", "frobnicate"},
      {"cat", "C:\\nope.txt"},
      {"ls", "Q:\\"},
      {"write", "C:\\No\\Such\\Folder\\f.txt", "x"},
      {"rm", "C:\\Windows"},
      {"attrib", "+Q", "C:\\Windows"},
      {"teleport"},
  };
  for (const auto& args : cases) {
    const Result r = Run(args);
    std::string shown;
    for (const std::string& a : args)
      shown += a + " ";
    EXPECT_EQ(r.exitCode, 1) << shown;
    // rfind starting at position 0 tests only for the prefix.
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << shown << r.err;
    // Exactly one newline means exactly one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
  }
  // The parse error names the line where it stopped, the third line of bad.reg.
  EXPECT_NE(Run({"reg", "import", dir_.Sub("bad.reg")}).err.find("line 3"), std::string::npos);
}

TEST_F(MachineToolTest, FileVerbsWorkOnTheMachinesDrives) {
  // mkdir makes every missing folder of the path in one call.
  Ok({"mkdir", "C:\\Program Files\\Acme\\bin"});
  // Paths match without regard to case. write joins its remaining arguments with a blank and adds
  // a newline, so the file holds "hello machine\n", 14 bytes.
  Ok({"write", "c:\\program files\\acme\\bin\\Readme.TXT", "hello", "machine"});
  EXPECT_EQ(Ok({"cat", "C:\\Program Files\\Acme\\bin\\readme.txt"}), "hello machine\n");
  // path maps a machine path to its host file below drive_c in the machine folder. Each name keeps
  // the case it was created with: Program Files from mkdir, Readme.TXT from write.
  EXPECT_EQ(Ok({"path", "C:\\Program Files\\Acme\\bin\\readme.txt"}),
            dir_.Sub("m") + "/drive_c/Program Files/Acme/bin/Readme.TXT\n");
  // attrib prints the flags after the change: read-only and hidden are now set, beside the a flag.
  EXPECT_EQ(Ok({"attrib", "+H", "+R", "C:\\Program Files\\Acme\\bin\\readme.txt"}),
            "-rh-a  C:\\Program Files\\Acme\\bin\\readme.txt\n");
  const std::string listing = Ok({"ls", "C:\\Program Files\\Acme\\bin"});
  // The listing shows the flags and the 14-byte size.
  EXPECT_NE(listing.find("-rh-a            14  "), std::string::npos) << listing;
  EXPECT_NE(listing.find("Readme.TXT"), std::string::npos) << listing;
  // A read-only file refuses a plain rm.
  EXPECT_EQ(Run({"rm", "C:\\Program Files\\Acme\\bin\\readme.txt"}).exitCode, 1) << "read-only";
  // rm /s removes the whole tree, the read-only file included.
  Ok({"rm", "/s", "C:\\Program Files\\Acme"});
  EXPECT_EQ(Run({"ls", "C:\\Program Files\\Acme"}).exitCode, 1);
}

TEST_F(MachineToolTest, RemovingATreeLeavesWhatItsLinksPointTo) {
  Ok({"mkdir", "C:\\Junk\\Inner"});
  // path's answer ends in a newline, which is cut off before the host path is used.
  const std::string junk = Ok({"path", "C:\\Junk"});
  WriteHostFile(dir_.Sub("outside/keep.txt"), "precious");
  // A host symlink inside the tree points at a folder outside the machine.
  ASSERT_EQ(symlink(dir_.Sub("outside").c_str(),
                    (junk.substr(0, junk.size() - 1) + "/Inner/link").c_str()),
            0);
  Ok({"rm", "/s", "C:\\Junk"});
  // Removing the tree deletes the link itself, not the file it points to.
  EXPECT_EQ(ReadHostFile(dir_.Sub("outside/keep.txt")), "precious");
  EXPECT_EQ(Run({"ls", "C:\\Junk"}).exitCode, 1);
}

TEST_F(MachineToolTest, InitMakesTheChosenMachineOnce) {
  // --arch x86 makes a 32-bit machine, and info reports it.
  EXPECT_NE(Ok({"init", "--arch", "x86"}).find("32-bit"), std::string::npos);
  EXPECT_NE(Ok({"info"}).find("(x86)"), std::string::npos);
  // A second init on the same machine folder fails instead of replacing the machine.
  const Result again = Run({"init"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos);
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST_F(MachineToolTest, RebootCarriesOutWhatWaitsForItAndTheJournalShowsWhatRan) {
  Ok({"mkdir", "C:\\App"});
  Ok({"write", "C:\\App\\new.dll", "new"});
  Ok({"write", "C:\\App\\app.dll", "old"});
  // What Windows' MoveFileEx leaves for the restart (reg.exe's \0 separates the strings).
  Ok({"reg", "add", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager", "/v",
      "PendingFileRenameOperations", "/t", "REG_MULTI_SZ", "/d",
      "\\??\\C:\\App\\new.dll\\0!\\??\\C:\\App\\app.dll", "/f"});
  // RunOnce holds a command to run at the next start.
  Ok({"reg", "add", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "/v", "r", "/d",
      "C:\\Windows\\System32\\regsvr32.exe /s C:\\App\\app.dll", "/f"});
  // reboot first carries out the pending move, then runs the RunOnce command, and prints one line
  // for each.
  EXPECT_EQ(Ok({"reboot"}),
            "move C:\\App\\new.dll -> C:\\App\\app.dll\n"
            "run C:\\Windows\\System32\\regsvr32.exe /s C:\\App\\app.dll\n");
  // The move replaced app.dll's "old" content with new.dll's.
  EXPECT_EQ(Ok({"cat", "C:\\App\\app.dll"}), "new\n");
  // The journal records the program's path in quotes, with its arguments after it.
  EXPECT_NE(Ok({"journal"})
                .find("  program  \"C:\\Windows\\System32\\regsvr32.exe\" /s "
                      "C:\\App\\app.dll\n"),
            std::string::npos);
  // The first reboot uses up both entries, so a second reboot does nothing and prints nothing.
  EXPECT_EQ(Ok({"reboot"}), "") << "done once";
}

TEST_F(MachineToolTest, AWindowStandsInForAnApplicationUntilAProgramClosesIt) {
  Ok({"init"});
  const std::string output = dir_.Sub("window.out");
  // The window verb runs through the shell. Its output and then its exit status land in one file,
  // which the test polls.
  const std::string command = Quote(TOVRIN_MACHINE_TOOL) + " --machine " + Quote(dir_.Sub("m")) +
                              " window AcmeMain 'Acme - notes.txt' >" + Quote(output) +
                              " 2>&1; echo \"exit $?\" >>" + Quote(output);
  // The thread only waits for the shell, while the test works on the window through the machine.
  std::thread app([&] { (void)std::system(command.c_str()); });
  // Polls every 50 ms, at most 200 times (about 10 seconds), then checks one last time.
  const auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 200 && ReadHostFile(output).find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadHostFile(output).find(text) != std::string::npos;
  };
  // "is open" shows the verb has made its window.
  EXPECT_TRUE(waitFor("is open"));
  const std::string listed = Ok({"windows"});
  EXPECT_NE(listed.find("  AcmeMain  \"Acme - notes.txt\"\n"), std::string::npos) << listed;
  // Beside the verb's window, the listing also holds a Progman window titled "Program Manager".
  EXPECT_NE(listed.find("  Progman  \"Program Manager\"\n"), std::string::npos) << listed;
  {
    // A second platform on the same machine folder sees the same screen. It lives only in this
    // block, so it is closed before the test waits.
    sandbox::SandboxOptions options;
    options.machineFolder = dir_.Sub("m");
    sandbox::SandboxPlatform other(options);
    for (const DesktopWindow& w : other.Screen().TopLevelWindows()) {
      if (w.className == "AcmeMain") {
        // Posting a close to the verb's window is what lets the verb end.
        EXPECT_TRUE(other.Screen().PostClose(w.handle));
      }
    }
  }
  // "exit 0" in the file means the verb ended with success after the close.
  if (!waitFor("exit 0")) {
    app.detach();  // a window that never closes must not hang the tests
    FAIL() << ReadHostFile(output);
  }
  app.join();
  // The verb reports the close before it ends.
  EXPECT_NE(ReadHostFile(output).find(" closed\n"), std::string::npos);
  EXPECT_EQ(Ok({"windows"}).find("AcmeMain"), std::string::npos) << "gone with it";
  // With a class and no title, the verb refuses to run.
  EXPECT_EQ(Run({"window", "AcmeMain"}).exitCode, 1) << "a class and a title";
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST_F(MachineToolTest, ServicesAreListedStartedStoppedAndDeleted) {
  // Two services as importing a .reg file leaves them; the web one starts automatically and
  // needs the database.
  const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";
  // Type 16 and Start values 2 and 3 are what the listing shows as own process, auto and demand.
  for (const std::string& name : {std::string("AcmeDb"), std::string("AcmeWeb")}) {
    const bool web = name == "AcmeWeb";
    Ok({"reg", "add", key + name, "/v", "Type", "/t", "REG_DWORD", "/d", "16", "/f"});
    Ok({"reg", "add", key + name, "/v", "Start", "/t", "REG_DWORD", "/d", web ? "2" : "3", "/f"});
    Ok({"reg", "add", key + name, "/v", "ImagePath", "/t", "REG_EXPAND_SZ", "/d",
        web ? "\"C:\\Acme\\web.exe\" -k" : "C:\\Acme\\db.exe", "/f"});
    Ok({"reg", "add", key + name, "/v", "DisplayName", "/d", web ? "Acme Web" : "Acme Database",
        "/f"});
  }
  // AcmeWeb depends on AcmeDb.
  Ok({"reg", "add", key + "AcmeWeb", "/v", "DependOnService", "/t", "REG_MULTI_SZ", "/d", "AcmeDb",
      "/f"});
  // Column widths follow the longest entry of each column.
  EXPECT_EQ(Ok({"services"}),
            "NAME     STATE    START   DISPLAY NAME   IMAGE PATH\n"
            "AcmeDb   STOPPED  demand  Acme Database  C:\\Acme\\db.exe\n"
            "AcmeWeb  STOPPED  auto    Acme Web       \"C:\\Acme\\web.exe\" -k\n");
  // reboot starts the auto service and, before it, the demand service it depends on.
  EXPECT_EQ(Ok({"reboot"}), "start service AcmeDb\nstart service AcmeWeb\n");
  EXPECT_EQ(Ok({"services"}),
            "NAME     STATE    START   DISPLAY NAME   IMAGE PATH\n"
            "AcmeDb   RUNNING  demand  Acme Database  C:\\Acme\\db.exe\n"
            "AcmeWeb  RUNNING  auto    Acme Web       \"C:\\Acme\\web.exe\" -k\n");

  // Each failure gives exit code 1 and the exact error line with its Windows error number. The
  // service name matches without regard to case and is echoed as typed.
  const std::vector<std::pair<std::vector<std::string>, std::string>> failures = {
      {{"services", "start", "acmeweb"},
       "ERROR: acmeweb: An instance of the service is already running. (error 1056)\n"},
      {{"services", "stop", "AcmeDb"},
       "ERROR: AcmeDb: A stop control has been sent to a service that other running services "
       "are dependent on. (error 1051)\n"},
      {{"services", "Nope"},
       "ERROR: Nope: The specified service does not exist as an installed service. (error "
       "1060)\n"},
      {{"services", "start"}, "ERROR: services start needs a service name\n"},
  };
  for (const auto& [args, err] : failures) {
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << args[1];
    EXPECT_EQ(r.err, err);
  }

  // AcmeWeb may stop, since no running service depends on it.
  EXPECT_EQ(Ok({"services", "stop", "AcmeWeb"}), "Stopped AcmeWeb.\n");
  // Arguments after the name are added to the image path's command line, as the journal shows.
  EXPECT_EQ(Ok({"services", "start", "AcmeWeb", "--port", "80"}), "Started AcmeWeb.\n");
  EXPECT_NE(Ok({"journal"}).find("  service  start AcmeWeb: \"C:\\Acme\\web.exe\" -k --port 80\n"),
            std::string::npos);
  // Asked for in lower case, the details show the name in its stored case. Fields not set in the
  // registry show defaults, such as normal error control and LocalSystem.
  EXPECT_EQ(Ok({"services", "acmeweb"}),
            "Name:               AcmeWeb\n"
            "Display name:       Acme Web\n"
            "State:              RUNNING\n"
            "Type:               own process (0x10)\n"
            "Start:              auto\n"
            "Error control:      normal\n"
            "Image path:         \"C:\\Acme\\web.exe\" -k\n"
            "Account:            LocalSystem\n"
            "Depends on:         AcmeDb\n"
            "Depends on groups:  (none)\n");

  // A running service is only marked, not removed.
  EXPECT_EQ(Ok({"services", "delete", "AcmeWeb"}),
            "AcmeWeb is marked for deletion: it goes when it stops.\n");
  // A marked service keeps its state, while its start type and image path show "-". The longer
  // state widens its column.
  EXPECT_EQ(Ok({"services"}),
            "NAME     STATE                          START   DISPLAY NAME   IMAGE PATH\n"
            "AcmeDb   RUNNING                        demand  Acme Database  C:\\Acme\\db.exe\n"
            "AcmeWeb  RUNNING (marked for deletion)  -       Acme Web       -\n");
  // Details of a marked service fail.
  EXPECT_EQ(Run({"services", "AcmeWeb"}).exitCode, 1);
  EXPECT_EQ(Ok({"services", "stop", "AcmeWeb"}), "Stopped AcmeWeb.\n");
  // Stopping a marked service removes it together with its registry key.
  EXPECT_EQ(Run({"reg", "query", key + "AcmeWeb"}).exitCode, 1) << "its key is gone";
  // AcmeDb may now be deleted, since AcmeWeb, which depended on it, is gone.
  EXPECT_EQ(Ok({"services", "delete", "AcmeDb"}),
            "AcmeDb is marked for deletion: it goes when it stops.\n");
  // After reboot the marked AcmeDb is gone and nothing starts, so nothing prints. The listing is
  // then empty, without even its header line.
  EXPECT_EQ(Ok({"reboot"}), "");
  EXPECT_EQ(Ok({"services"}), "");
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST_F(MachineToolTest, ShortcutShowsWhatALinkSays) {
  // Every field WriteShellLink writes is filled, so the report shows each line.
  ShellLink link;
  link.target = "C:\\Program Files\\Acme\\Grüße.exe";
  link.arguments = "/start \"a b\"";
  link.workingFolder = "C:\\Program Files\\Acme";
  link.description = "Starts Acme";
  link.iconFile = "C:\\Program Files\\Acme\\acme.ico";
  link.iconIndex = 2;
  link.showCommand = kShowMaximized;
  link.hotKey = 0x0641;  // Ctrl+Alt+A
  link.runAsUser = true;
  link.appUserModelId = "Acme.Main";
  link.preventPinning = true;
  link.startPinOption = 1;
  link.excludeFromShowInNewInstall = false;
  Ok({"mkdir", "C:\\Links"});
  // The host path of the link on the machine; its newline is cut off below.
  const std::string host = Ok({"path", "C:\\Links\\Acme.lnk"});
  WriteHostFile(host.substr(0, host.size() - 1), WriteShellLink(link));
  const std::string full =
      "Target:               C:\\Program Files\\Acme\\Grüße.exe\n"
      "Arguments:            /start \"a b\"\n"
      "Working folder:       C:\\Program Files\\Acme\n"
      "Description:          Starts Acme\n"
      "Icon:                 C:\\Program Files\\Acme\\acme.ico,2\n"
      "Show:                 maximized\n"
      "Hot key:              Ctrl+Alt+A\n"
      "Run as administrator: yes\n"
      "App user model ID:    Acme.Main\n"
      "Prevent pinning:      yes\n"
      "Start pin option:     1\n"
      "Exclude from new-install highlight: no\n";
  // The link is found without regard to case. The non-ASCII target survives, and the icon shows as
  // file,index.
  EXPECT_EQ(Ok({"shortcut", "c:\\links\\acme.LNK"}), full);

  // A plain link on the host: no working folder, the target's own icon, no properties.
  ShellLink plain;
  plain.target = "C:\\Windows\\notepad.exe";
  // A link on a plain host path, not a machine path, is read as well.
  WriteHostFile(dir_.Sub("plain.lnk"), WriteShellLink(plain));
  // Fields that were not set print nothing after the colon. The hot key and property lines are
  // left out, and the icon falls back to the target's, index 0.
  EXPECT_EQ(Ok({"shortcut", dir_.Sub("plain.lnk")}),
            "Target:               C:\\Windows\\notepad.exe\n"
            "Arguments:\n"
            "Working folder:\n"
            "Description:\n"
            "Icon:                 (the target's),0\n"
            "Show:                 normal\n"
            "Run as administrator: no\n");

  // What is not a link, or is a damaged one, fails with one line.
  Ok({"write", "C:\\Links\\readme.txt", "hello"});
  // The full link, cut short by 10 bytes.
  std::string damaged = WriteShellLink(link);
  damaged.resize(damaged.size() - 10);
  WriteHostFile(dir_.Sub("damaged.lnk"), damaged);
  const std::vector<std::vector<std::string>> bad = {
      {"shortcut", "C:\\Links\\readme.txt"},
      {"shortcut", dir_.Sub("damaged.lnk")},
      {"shortcut", "C:\\Links\\missing.lnk"},
      {"shortcut"},
  };
  for (const auto& args : bad) {
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << args.back();
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // A failure also prints nothing on standard output.
    EXPECT_EQ(r.out, "");
  }
  // A text file is refused as not a shell link.
  EXPECT_NE(Run(bad[0]).err.find("not a valid shell link"), std::string::npos);
}

// A machine whose registry is no tree is refused by every verb with one line naming the damage,
// instead of a walk that never ends (a loop) or overflows the stack (a key without a name).
TEST_F(MachineToolTest, ADamagedRegistryIsReportedNotWalked) {
  // Deep gives the damage statements a row to refer to.
  Ok({"reg", "add", "HKLM\\Software\\Acme\\Deep", "/f"});
  const std::vector<std::string> damages = {
      "UPDATE reg_keys SET parent = (SELECT id FROM reg_keys WHERE fold = 'DEEP') WHERE id = 1",
      "INSERT INTO reg_keys(parent, name, fold) SELECT id, '', '' FROM reg_keys "
      "WHERE fold = 'DEEP'",
  };
  // Each statement damages the registry database of a fresh machine.
  for (const std::string& damage : damages) {
    {
      // The platform opened here closes at the end of the block, before the tool opens the same
      // machine.
      sandbox::SandboxOptions options;
      options.machineFolder = dir_.Sub("m");
      sandbox::SandboxPlatform machine(options);
      // Exec runs the SQL straight on the machine's database.
      machine.machine().db().Exec(damage.c_str());
    }
    // The refusal holds for every verb shown, so ls fails as well as the registry walks.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"reg", "query", "HKLM", "/s"},
          std::vector<std::string>{"reg", "export", "HKLM\\Software", dir_.Sub("out.reg"), "/y"},
          std::vector<std::string>{"ls", "C:\\"}}) {
      const Result r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << damage << ": " << args[1];
      // The message names the machine folder.
      EXPECT_EQ(r.err.rfind(
                    "ERROR: The registry of the machine at " + dir_.Sub("m") + " is damaged: ", 0),
                0u)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
    }
    // A new machine for the next case.
    std::filesystem::remove_all(dir_.Sub("m"));
    // remove_all drops the damaged machine, and this reg add makes a new one with Deep for the
    // next statement.
    Ok({"reg", "add", "HKLM\\Software\\Acme\\Deep", "/f"});
  }
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST_F(MachineToolTest, ATraceLogReadsAsTextAlsoWhileItGrows) {
  // A trace log as the engine writes it: UTF-16LE lines ending in CR LF.
  const auto lines = [](const std::string& text) { return Utf8ToUtf16LeBytes(text); };
  // No byte order mark. log turns UTF-16LE lines ending in CR LF into UTF-8 lines ending in LF.
  WriteHostFile(dir_.Sub("setup.log"), lines("<Tovrin>\r\n  <Wörter>\r\n"));
  EXPECT_EQ(Ok({"log", dir_.Sub("setup.log")}), "<Tovrin>\n  <Wörter>\n");
  // With no text arguments, write takes the file's bytes from standard input, here UTF-16LE.
  Ok({"write", "C:\\setup.log"}, lines("<Tovrin>\r\n"));
  EXPECT_EQ(Ok({"log", "C:\\setup.log"}), "<Tovrin>\n") << "a log on the machine";
  // A missing log must fail; only a nonzero exit code is required.
  EXPECT_NE(Run({"log", dir_.Sub("none.log")}).exitCode, 0);

  // Followed: the lines come as the run writes them, half a line waits for its end, and the
  // run's last line ends the command.
  // The engine appends to its log, as the writer here does.
  const auto append = [&](const std::string& bytes) {
    // Each append opens, writes and flushes, so the follower sees the bytes at once.
    std::ofstream(dir_.Sub("setup.log"), std::ios::binary | std::ios::app) << bytes << std::flush;
  };
  // The writer waits 300 ms before each append, while the tool is already following the file.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    append(lines("  <Half"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    append(lines(">\r\n</Tovrin>\r\n"));
  });
  // Run blocks until the follow ends, which needs the "</Tovrin>" line from the second append.
  const Result followed = Run({"log", "--follow", dir_.Sub("setup.log")});
  writer.join();
  EXPECT_EQ(followed.exitCode, 0) << followed.err;
  // The follow starts with the lines already in the file. "  <Half" comes out only once its line
  // is complete.
  EXPECT_EQ(followed.out, "<Tovrin>\n  <Wörter>\n  <Half>\n</Tovrin>\n");
}

}  // namespace
}  // namespace tovrin
