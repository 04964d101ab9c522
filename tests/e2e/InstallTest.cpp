// Setups that install files, built with tovrin-build and run as processes on a machine: the
// files and their logs, a file held open by another process, and a run killed halfway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "formats/RegFile.h"
#include "formats/Text.h"
#include "native/InstallLogs.h"
#include "platform/RestartOperations.h"
#include "platform/sandbox/SandboxPlatform.h"
#include "tests/e2e/SetupTest.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::Differences;
using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

using test::Capture;
using test::kFilesAndValue;
using test::kRemoveWhenAsked;

// Adds nothing to SetupTest; each test here calls its Build, Run, Machine, Snapshot, LogBase and
// Tool helpers directly.
class InstallTest : public test::SetupTest {};

// Three files are installed read-only and hidden under a data subfolder. The test then checks
// their attributes on the machine, that the journal is gone, that the four logs line up, and the
// undo actions recorded for the files and the folders made for them.
TEST_F(InstallTest, FilesLandWithTheirAttributesAndFourAlignedLogs) {
  for (const char* f : {"a.txt", "b.txt", "sub/c.txt"})
    WriteHostFile(dir_.Sub(std::string("src/files/") + f), f);
  const std::string setup = Build(
      "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
      "Install Files targetFolder=$TARGETDIR$ readOnly=TRUE hidden=TRUE from files/** to data\n"
      "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
      "If RESULT not equals COMPLETE\n  Terminate with Exit Code 9\nEnd\n");
  // Zero means Apply Changes set RESULT to COMPLETE; any other result reaches the Terminate and
  // ends the run with 9.
  ASSERT_EQ(Run(setup), 0) << ReadHostFile(dir_.Sub("err"));
  FileSystem& files = Machine().Files();
  for (const char* f : {"a.txt", "b.txt", "sub\\c.txt"}) {
    uint32_t attributes = 0;
    ASSERT_EQ(files.GetAttributes(std::string("C:\\Install Test\\data\\") + f, attributes),
              kErrorSuccess)
        << f;
    // Only the read-only and hidden bits are compared, so other attribute bits the engine or file
    // system sets do not affect the result.
    EXPECT_EQ(attributes & (kAttrReadOnly | kAttrHidden), kAttrReadOnly | kAttrHidden) << f;
  }
  const std::string base = LogBase();
  ASSERT_FALSE(base.empty());
  // The journal exists only until Apply Changes folds it into the logs, so finding it would mean
  // the run never got that far.
  EXPECT_FALSE(files.FileExists(base + ".native.journal.log")) << "folded at Apply Changes";
  // Each of the data, weight and bitness logs must give Lines the same result as the elements log,
  // so a record at one position in one file belongs with the same position in the others.
  for (std::string_view suffix :
       {native::kDataSuffix, native::kWeightSuffix, native::kBitnessSuffix}) {
    EXPECT_EQ(Lines(base + std::string(suffix)), Lines(base + ".native.elements.log"));
  }
  native::InstallLogs logs(files, Machine().Codec());
  std::multiset<std::string> actions;
  for (const native::UndoElement& e : logs.Read(base))
    actions.insert(e.action);
  EXPECT_EQ(actions.count("Delete File"), 3u);
  // This counts elements, not folders: one Delete Folder element can carry several folders in its
  // data, which is why the hello test sums data sizes instead.
  EXPECT_EQ(actions.count("Delete Folder"), 2u) << "data, then data\\sub";
}

// An older app.dll is held open with no sharing while the setup runs. Apply Changes must schedule
// the replacement for the restart and end with REBOOT. The old contents stay until the machine
// tool's reboot performs the pending operation.
TEST_F(InstallTest, AFileHeldOpenIsReplacedAtTheRestart) {
  WriteHostFile(dir_.Sub("src/files/app.dll"), "new");
  const std::string setup = Build(
      "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
      "Install Files targetFolder=$TARGETDIR$ from files/app.dll\n"
      "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
      "If RESULT equals REBOOT\n  Terminate with Exit Code 42\nEnd\n");
  FileSystem& files = Machine().Files();
  ASSERT_EQ(files.CreateDirectories("C:\\Install Test"), kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\Install Test\\app.dll", "old"), kErrorSuccess);
  // This is 10^9 seconds after the Unix epoch, in file-time ticks. The ull suffix keeps the
  // multiplication 64-bit, since 10^9 times any tick rate above 4 no longer fits 32 bits.
  const FileTime longAgo = kFileTimeUnixEpoch + 1000000000ull * kFileTimeTicksPerSecond;
  ASSERT_EQ(files.SetTimes("C:\\Install Test\\app.dll", nullptr, nullptr, &longAgo),
            kErrorSuccess);  // older than the new file, so it is replaced
  {
    // Scoped to this block: the handle closes when the run returns, so the later read and the
    // reboot no longer find the file held.
    std::unique_ptr<FileHandle> held;  // as a running program holds its library
    // FileShare::None refuses every other open, so the setup cannot overwrite the file and has to
    // queue the replacement instead.
    ASSERT_EQ(files.OpenFile("C:\\Install Test\\app.dll", FileAccess::Read, FileShare::None,
                             FileDisposition::OpenExisting, held),
              kErrorSuccess);
    // 42 is reached only when Apply Changes sets RESULT to REBOOT; every other outcome runs off
    // the end of the script.
    EXPECT_EQ(Run(setup), 42) << ReadHostFile(dir_.Sub("err"));
  }
  std::string contents;
  // The return value is not checked: if the read fails, contents keeps whatever it held, and the
  // expectation below reports the difference.
  files.ReadFile("C:\\Install Test\\app.dll", contents);
  EXPECT_EQ(contents, "old") << "replaced only at the restart";
  // This reads the machine's registry: exactly one queued operation is expected, for the held file
  // alone.
  const std::vector<RestartOperation> pending = PendingRestartOperations(Machine().Reg());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].target, "C:\\Install Test\\app.dll");
  // Released before the machine tool changes the machine as a process of its own; the next
  // Machine() call then reads what the reboot left.
  platform_.reset();
  const std::string reboot = Env() + "'" + TOVRIN_MACHINE_TOOL + "' reboot >/dev/null";
  ASSERT_EQ(std::system(reboot.c_str()), 0);
  Machine().Files().ReadFile("C:\\Install Test\\app.dll", contents);
  EXPECT_EQ(contents, "new");
  EXPECT_TRUE(PendingRestartOperations(Machine().Reg()).empty());
}

// The setup is killed while it copies. Every file and folder that reached the disk must then
// appear in some undo element, with no record missing for anything already made.
TEST_F(InstallTest, ARunKilledHalfwayLeavesLogsOfEverythingItPutThere) {
  // With i % 20 the 2000 files of 512 bytes spread over d0 to d19, a hundred each (f0, f20, … in
  // d0). That is enough work for the kill to land mid-copy.
  for (int i = 0; i < 2000; ++i) {
    WriteHostFile(
        dir_.Sub("src/files/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt"),
        std::string(512, 'x'));
  }
  const std::string setup = Build("Install Files targetFolder=$TARGETDIR$ from files/**\n");
  const std::string target = dir_.Sub("machine/drive_c/Install Test");
  ASSERT_GE(RunAndKill(setup, target), 300u) << "the setup did not get going";

  native::InstallLogs logs(Machine().Files(), Machine().Codec());
  std::set<std::string> logged;
  // All data items of all elements go into one set, case-folded, because Windows paths match
  // without regard to case; each looked-up path is folded the same way.
  for (const native::UndoElement& e : logs.Read(LogBase())) {
    for (const std::string& item : e.data)
      logged.insert(FoldCase(item));
  }
  size_t checked = 0;
  // This walks the host folder that backs C:\Install Test, which holds exactly what was on the
  // machine when the run died.
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    const std::string relative = fs::relative(entry.path(), target).string();
    std::string windows = "C:\\Install Test\\" + relative;
    // For example, the host's d3/f23.txt becomes C:\Install Test\d3\f23.txt before the lookup.
    std::replace(windows.begin(), windows.end(), '/', '\\');
    EXPECT_TRUE(logged.count(FoldCase(windows))) << windows << " is not in the logs";
    ++checked;
  }
  // The walk lists only the folder's contents, so the target folder itself is checked separately.
  EXPECT_TRUE(logged.count(FoldCase("C:\\Install Test"))) << "the folder it made";
  // Guards against an empty folder making the loop pass without checking anything.
  EXPECT_GT(checked, 0u);
}

// Text lines, file search and XML commands run one after another. Their results are collected in
// seen.txt and rest.txt before the last statement, a delete with an empty folder, stops the run.
TEST_F(InstallTest, TheFileAndXmlCommandsActWhileTheScriptRuns) {
  const std::string setup = Build(
      "Set Variable NOTES \"C:\\Program Files\\Acme Notes.txt\"\n"
      "Write to Text File file=$NOTES$ text=one\n"
      "Write to Text File file=$NOTES$ text=two\n"
      "Write to Text File file=$NOTES$ text=zero top=yes\n"
      "Read from Text File file=$NOTES$ line=FIRST endOfFile=END1\n"
      "Read from Text File file=#READALL\\$NOTES$ line=REST endOfFile=END2\n"
      "Find All Files mask=\"C:\\Program Files\\Acme*.txt\" recurse=yes folders=no result=FOUND\n"
      "Edit XML File file=C:\\Data\\acme.xml format=0 path=config\\server\\port text=8080 "
      "action=add-or-update\n"
      "Get XML File Settings result=PORT file=C:\\Data\\acme.xml path=config\\server\\port\n"
      "Evaluate XPath Query file=C:\\Data\\acme.xml query=//port/.. result=SERVER output=0\n"
      "Write to Text File file=C:\\Data\\seen.txt "
      "text=\"$FIRST$ $END1$|$END2$|$FOUND$|$PORT$|$SERVER$\"\n"
      "Write to Text File file=C:\\Data\\rest.txt text=$REST$\n"
      "Delete Files Recursive mask=$EMPTY$\\*.*\n",
      "out", std::string(test::kHeader) + "Set Variable EMPTY \"\"\n");
  ASSERT_TRUE(Machine().Files().CreateDirectories("C:\\Data") == kErrorSuccess);
  // The refused delete is the last statement, so exit code 11 also shows that everything before it
  // ran.
  EXPECT_EQ(Run(setup), 11) << "the delete with an empty folder is refused";
  EXPECT_NE(err().find("Delete Files Recursive refuses"), std::string::npos) << err();
  std::string seen;
  ASSERT_EQ(Machine().Files().ReadFile("C:\\Data\\seen.txt", seen), kErrorSuccess) << err();
  // This is zero, the line written with top=yes, followed by END1 FALSE after one line. Then come
  // END2 TRUE once the rest is read, the found file quoted, the port, and the XPath parent of port
  // serialized. Write to Text File ends each line with CRLF.
  EXPECT_EQ(seen,
            "zero FALSE|TRUE|\"C:\\Program Files\\Acme Notes.txt\"|8080|"
            "<server><port>8080</port></server>\r\n");
  std::string rest;
  ASSERT_EQ(Machine().Files().ReadFile("C:\\Data\\rest.txt", rest), kErrorSuccess);
  EXPECT_EQ(rest, "one\r\ntwo\r\n");
  std::string xml;
  ASSERT_EQ(Machine().Files().ReadFile("C:\\Data\\acme.xml", xml), kErrorSuccess);
  // The written XML has no whitespace between elements, so the comparison is exact byte for byte.
  EXPECT_EQ(xml, "<?xml version=\"1.0\"?><config><server><port>8080</port></server></config>");
  EXPECT_TRUE(Machine().Files().FileExists("C:\\Program Files\\Acme Notes.txt"));
}

// The shipped hello example is built and installed. The test checks files, logs, registry values,
// PATH and a Start menu shortcut, reading the shortcut both through the machine tool and through
// lnkinfo. Its uninstall must then return the machine to the snapshot.
TEST_F(InstallTest, TheHelloExampleInstallsFilesValuesPathAndShortcut) {
  const std::string build = std::string("'") + TOVRIN_BUILD + "' '" + TOVRIN_EXAMPLES +
                            "/hello/hello.tvs' -o '" + dir_.Sub("out") + "' >/dev/null";
  ASSERT_EQ(std::system(build.c_str()), 0);
  Tool("info");
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(Run(dir_.Sub("out/hello-setup")), 0) << ReadHostFile(dir_.Sub("err"));

  FileSystem& files = Machine().Files();
  const std::string target = "C:\\Program Files (x86)\\Hello World\\";
  for (const char* f :
       {"bin\\hello.cmd", "bin\\hello.ini", "docs\\readme.txt", "docs\\guide\\intro.txt"}) {
    uint32_t attributes = 0;
    ASSERT_EQ(files.GetAttributes(target + f, attributes), kErrorSuccess) << f;
    // rfind("docs", 0) == 0 is a starts-with test: files under docs must be read-only and files
    // under bin must not.
    EXPECT_EQ((attributes & kAttrReadOnly) != 0, std::string(f).rfind("docs", 0) == 0) << f;
  }
  // One record per folder and file the run made, in four files of equal length.
  std::vector<FileInfo> found;
  // This looks in every folder under ProgramData for logs named after the product code. If several
  // folders hold them, the last one found wins; if none does, base stays empty and the assertion
  // below stops the test.
  files.FindFiles("C:\\ProgramData\\*", found);
  std::string base;
  for (const FileInfo& f : found) {
    const std::string b = "C:\\ProgramData\\" + f.name + "\\{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    if (files.FileExists(b + ".native.elements.log")) base = b;
  }
  ASSERT_FALSE(base.empty());
  for (std::string_view suffix :
       {native::kDataSuffix, native::kWeightSuffix, native::kBitnessSuffix}) {
    EXPECT_EQ(Lines(base + std::string(suffix)), Lines(base + ".native.elements.log"));
  }
  native::InstallLogs logs(files, Machine().Codec());
  std::multiset<std::string> actions;
  size_t folders = 0;
  for (const native::UndoElement& e : logs.Read(base)) {
    actions.insert(e.action);
    // Folders are counted by data size, because one Delete Folder element can list several of
    // them.
    if (e.action == "Delete Folder") folders += e.data.size();
  }
  EXPECT_EQ(actions.count("Delete File"), 5u) << "four files and the shortcut";
  EXPECT_EQ(folders, 5u) << "Hello World, bin, docs, docs\\guide, the Start menu folder";
  EXPECT_EQ(actions.count("Delete Registry"), 2u);
  EXPECT_EQ(actions.count("Delete Environment"), 1u);

  // What the machine's own tool and an independent link reader show.
  const std::string tool =
      "'" + std::string(TOVRIN_MACHINE_TOOL) + "' --machine '" + dir_.Sub("machine") + "' ";
  // WOW6432Node is the 32-bit registry view of HKLM\Software, matching the Program Files (x86)
  // target.
  const std::string values =
      Capture(tool + "reg query 'HKLM\\Software\\WOW6432Node\\Acme\\Hello World'");
  EXPECT_NE(values.find("InstallDir    REG_SZ    " + target), std::string::npos) << values;
  EXPECT_NE(values.find("Version    REG_SZ    1.0.0"), std::string::npos) << values;
  const std::string env = Capture(tool + "env");
  // The target's bin folder must follow the existing PowerShell entry, with the value kept as an
  // expandable string.
  EXPECT_NE(env.find("WindowsPowerShell\\v1.0\\;" + target + "bin  (expandable)"),
            std::string::npos)
      << env;
  const std::string link =
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Hello World\\Hello World.lnk";
  const std::string shown = Capture(tool + "shortcut '" + link + "'");
  EXPECT_NE(shown.find("Target:               " + target + "bin\\hello.cmd"), std::string::npos)
      << shown;
  // This asserts rather than skips, so a missing lnkinfo fails the test instead of leaving the
  // shortcut unchecked by an outside reader.
  ASSERT_EQ(std::system("command -v lnkinfo >/dev/null 2>&1"), 0)
      << "lnkinfo is not installed: run scripts/setup-deps (it installs liblnk-utils)";
  // The path command gives the host file behind a machine path; only its first line is the path.
  const std::string host = Capture(tool + "path '" + link + "'");
  const std::string read = Capture("lnkinfo '" + host.substr(0, host.find('\n')) + "'");
  // These labels and tabs follow lnkinfo's output and must match it exactly.
  EXPECT_NE(read.find("Local path\t\t\t: " + target + "bin\\hello.cmd"), std::string::npos) << read;
  EXPECT_NE(read.find("Working directory\t\t: " + target + "bin\\"), std::string::npos) << read;
  EXPECT_NE(read.find("Command line arguments\t\t: /greeting World"), std::string::npos) << read;
  EXPECT_NE(read.find("Description\t\t\t: Says hello"), std::string::npos) << read;

  // Listed among the installed programs until its uninstall command has removed all of it.
  EXPECT_NE(Tool("products").find("Hello World  1.0.0  (Acme Examples)"), std::string::npos);
  const std::string removed = Tool("uninstall 'Hello World'");
  EXPECT_NE(removed.find("exit code 0"), std::string::npos) << removed;
  EXPECT_EQ(Tool("products").find("Hello World"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

// Two builds of the same source carry different revision codes. The newer one, run with no
// TARGETDIR, must upgrade the older one in the folder the older chose, leaving a single product
// that uninstalls cleanly.
TEST_F(InstallTest, TheHelloExampleUpgradesTheBuildInstalledBefore) {
  const auto build = [&](const std::string& out) {
    const std::string command = std::string("'") + TOVRIN_BUILD + "' '" + TOVRIN_EXAMPLES +
                                "/hello/hello.tvs' -o '" + dir_.Sub(out) + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Returns the host path of the setup that this build wrote.
    return dir_.Sub(out + "/hello-setup");
  };
  const std::string older = build("older");
  const std::string newer = build("newer");  // another build: another revision code
  Tool("info");
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(Run(older, "/s 'TARGETDIR=C:\\Hello\\'"), 0) << err();
  ASSERT_EQ(Run(newer), 0) << err();
  platform_.reset();
  EXPECT_TRUE(Machine().Files().FileExists("C:\\Hello\\bin\\hello.cmd")) << "where it was";
  const std::string listed = Tool("products");
  // This fails if any line after the first starts with Hello World, as a second entry for the
  // product would.
  EXPECT_EQ(listed.find("\nHello World"), std::string::npos) << "listed once: " << listed;
  EXPECT_NE(Tool("uninstall 'Hello World'").find("exit code 0"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

// GREETING is set by the Set Variable with the $KUVO$KUVO$TRUE suffix. The maintenance run ends
// with 40 only if it starts from the cache with that value restored, and with 41 if not.
TEST_F(InstallTest, InstallMaintainAndUninstallLeaveTheMachineAsItWas) {
  WriteHostFile(dir_.Sub("src/files/app.txt"), "app");
  WriteHostFile(dir_.Sub("src/files/sub/more.txt"), "more");
  const std::string setup =
      Build("If MAINTENANCE equals TRUE\n" + std::string(kRemoveWhenAsked) +
            "  If GREETING equals \"chosen at install\"\n    Terminate with Exit Code 40\n  End\n"
            "  Terminate with Exit Code 41\n"
            "End\n"
            "Set Variable GREETING$KUVO$KUVO$TRUE \"chosen at install\"\n"
            "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n" +
            std::string(kFilesAndValue) +
            "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
            "If RESULT not equals COMPLETE\n  Terminate with Exit Code 9\nEnd\n");
  Tool("info");
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(Run(setup), 0) << ReadHostFile(dir_.Sub("err"));
  const std::string listed = Tool("products");
  ASSERT_NE(listed.find("Install Test  v2.5"), std::string::npos) << listed;

  // Started again from its cache, the setup knows the product is there, and what it chose.
  const size_t quote = listed.find("uninstall: \"") + 12;
  const std::string cached = listed.substr(quote, listed.find('"', quote) - quote);
  const std::string host = Tool("path '" + cached + "'");
  // Run with no arguments, the cached setup takes the MAINTENANCE branch.
  ASSERT_EQ(Run(host.substr(0, host.find('\n'))), 40) << ReadHostFile(dir_.Sub("err"));

  // The uninstall command of the list of programs removes all of it.
  const std::string removed = Tool("uninstall 'Install Test'");
  EXPECT_NE(removed.find("exit code 0"), std::string::npos) << removed;
  EXPECT_EQ(Tool("products").find("Install Test"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
  // A second uninstall finds nothing left to do.
  EXPECT_NE(Tool("uninstall 'Install Test'").find("no installed product"), std::string::npos);
}

TEST_F(InstallTest, AFailedInstallIsRolledBackAndReportsFailure) {
  WriteHostFile(dir_.Sub("src/files/app.txt"), "app");
  // With NATIVE_ERROR ABORT, writing 12ab as an integer value is the change that fails, after the
  // files and value are queued.
  const std::string setup = Build(
      "Set Variable NATIVE_ERROR ABORT\n"
      "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n" +
      std::string(kFilesAndValue) +
      "Write Registry removal=0 root=4 key=Software\\Acme\\Test value=N data=12ab "
      "integer=TRUE\n"
      "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n");
  Tool("info");
  const std::set<std::string> before = Snapshot();
  // 1603 as a process of the host gives it: its low eight bits; the engine says it in full.
  EXPECT_EQ(Run(setup), 1603 & 0xFF) << ReadHostFile(dir_.Sub("err"));
  // The host keeps only the low byte, so the full 1603 is looked for in the engine's own error
  // output.
  EXPECT_NE(ReadHostFile(dir_.Sub("err")).find("1603"), std::string::npos);
  EXPECT_EQ(Tool("products").find("Install Test"), std::string::npos);
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

// The REMOVE branch ends with 5 at the first statement. Matching the snapshot therefore shows that
// the rollback of the killed run happened before any statement ran.
TEST_F(InstallTest, AnInstallKilledHalfwayIsUndoneByTheNextRun) {
  for (int i = 0; i < 2000; ++i) {
    WriteHostFile(
        dir_.Sub("src/files/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt"),
        std::string(512, 'x'));
  }
  const std::string setup = Build(
      "If REMOVE equals TRUE\n  Terminate with Exit Code 5\nEnd\n"
      "Install Files targetFolder=$TARGETDIR$ from files/**\n");
  Tool("info");
  const std::set<std::string> before = Snapshot();
  ASSERT_GE(RunAndKill(setup, dir_.Sub("machine/drive_c/Install Test")), 300u)
      << "the setup did not get going";
  // The next run undoes the cut-off installation before its first statement.
  const std::string command = Env() + "'" + setup + "' /s REMOVE=TRUE 2>'" + dir_.Sub("err") + "'";
  const int again = std::system(command.c_str());
  // std::system returns a wait status; WEXITSTATUS is read only after a normal exit, and -1 stands
  // for a run ended by a signal.
  EXPECT_EQ(WIFEXITED(again) ? WEXITSTATUS(again) : -1, 5) << ReadHostFile(dir_.Sub("err"));
  EXPECT_EQ(Differences(before, Snapshot()), "");
}

// Both products install C:\Common\shared.dll with shared=TRUE. Its reference count under
// SharedDlls must go 2, 1, 0 as they are removed in either order, and the file must last until the
// final removal.
TEST_F(InstallTest, TwoProductsShareAFileInEitherOrderOfRemoval) {
  WriteHostFile(dir_.Sub("src/files/shared.dll"), "shared");
  WriteHostFile(dir_.Sub("src/files/own.txt"), "own");
  // Two products that install the same shared file; each removes itself when run again.
  const auto build = [&](const std::string& name, const std::string& code) {
    const std::string source = dir_.Sub("src/" + name + ".tvs");
    WriteHostFile(source, "setup \"" + name + "\"\nproduct-code " + code +
                              "\noutput setup\n"
                              "Set Variable NATIVE_ENGINE TRUE\n"
                              "If MAINTENANCE equals TRUE\n"
                              "  Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
                              "  Terminate with Exit Code 0\n"
                              "End\n"
                              "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
                              "Install Files targetFolder=\"C:\\Common\\\" shared=TRUE "
                              "from files/shared.dll\n"
                              "Install Files targetFolder=\"C:\\Products\\" +
                              name +
                              "\\\" from files/own.txt\n"
                              "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n");
    const std::string command = std::string("'") + TOVRIN_BUILD + "' '" + source + "' -o '" +
                                dir_.Sub("out-" + name) + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir_.Sub("out-" + name + "/setup");
  };
  const std::string a = build("Product A", "{A0000000-0000-0000-0000-00000000000A}");
  const std::string b = build("Product B", "{B0000000-0000-0000-0000-00000000000B}");
  const std::string dll = "C:\\Common\\shared.dll";
  // Returns the DWORD stored under the DLL's own path in the 32-bit SharedDlls key, or 0 when that
  // value is absent.
  const auto count = [&] {
    platform_.reset();
    RegValue v;
    return Machine().Reg().ReadValue(RegRoot::LocalMachine,
                                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls",
                                     dll, v, RegView::View32) == kErrorSuccess
               ? static_cast<int>(v.AsDword())
               : 0;
  };
  for (const bool firstInFirstOut : {true, false}) {
    SCOPED_TRACE(firstInFirstOut ? "A installed first goes first"
                                 : "B, installed last, goes first");
    platform_.reset();
    // Each order starts from an empty machine, so counts and folders from the previous pass cannot
    // carry over.
    fs::remove_all(dir_.Sub("machine"));
    Tool("info");
    const std::set<std::string> before = Snapshot();
    ASSERT_EQ(Run(a), 0) << ReadHostFile(dir_.Sub("err"));
    ASSERT_EQ(Run(b), 0) << ReadHostFile(dir_.Sub("err"));
    EXPECT_EQ(count(), 2);
    const char* first = firstInFirstOut ? "Product A" : "Product B";
    const char* second = firstInFirstOut ? "Product B" : "Product A";
    EXPECT_NE(Tool(std::string("uninstall '") + first + "'").find("exit code 0"),
              std::string::npos);
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(Machine().Files().FileExists(dll)) << "the other product still uses it";
    EXPECT_NE(Tool(std::string("uninstall '") + second + "'").find("exit code 0"),
              std::string::npos);
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(Machine().Files().FileExists(dll));
    // A folder that one product made and the other still used when the first went stays
    // behind, empty: the uninstall removes only folders that are empty when it comes to them.
    EXPECT_EQ(Differences(before, Snapshot()),
              firstInFirstOut ? "+ C:\\Common 16 \n+ C:\\Products 16 \n" : "");
  }
}

// The first run installs normally. The second run is a maintenance run that does not remove, so it
// falls through to a repair whose failing write is rolled back to the installed state, and the
// uninstall then restores the original snapshot.
TEST_F(InstallTest, ARepairThatFailsLeavesTheProductItFound) {
  WriteHostFile(dir_.Sub("src/files/app.txt"), "app");
  const std::string setup =
      Build("If MAINTENANCE equals TRUE\n" + std::string(kRemoveWhenAsked) +
            "End\n"
            "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n" +
            std::string(kFilesAndValue) +
            "If MAINTENANCE equals TRUE\n"
            "  Set Variable NATIVE_ERROR ABORT\n"
            "  Write Registry removal=0 root=4 key=Software\\Acme\\Test value=N data=12ab "
            "integer=TRUE\n"
            "End\n"
            "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n");
  Tool("info");
  const std::set<std::string> clean = Snapshot();
  ASSERT_EQ(Run(setup), 0) << ReadHostFile(dir_.Sub("err"));
  const std::set<std::string> installed = Snapshot();
  // The repair fails at its last change and is rolled back: to the installed product.
  EXPECT_EQ(Run(setup), 1603 & 0xFF) << ReadHostFile(dir_.Sub("err"));
  // The comparison is against the installed snapshot, not the original one, because the rollback
  // must keep the product rather than remove it.
  EXPECT_EQ(Differences(installed, Snapshot()), "");
  EXPECT_NE(Tool("products").find("Install Test"), std::string::npos);
  EXPECT_NE(Tool("uninstall 'Install Test'").find("exit code 0"), std::string::npos);
  EXPECT_EQ(Differences(clean, Snapshot()), "");
}

}  // namespace
}  // namespace tovrin
