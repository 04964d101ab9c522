// The engine run as a setup is run: a folder with the engine (a script appended), its support
// archive and kaz.lib, started on a fresh machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "formats/Text.h"
#include "platform/sandbox/IconvTextCodec.h"
#include "platform/sandbox/SandboxPlatform.h"
#include "startup/Startup.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestArchive.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ReadHostFile;
using test::ScriptBuilder;
using test::TempDir;
using test::WriteHostFile;

// exitCode stays -1 when the engine did not exit normally; err is everything it wrote to standard
// error.
struct Result {
  int exitCode = -1;
  std::string err;
};

class EngineTest : public ::testing::Test {
 protected:
  // Every test starts from a complete folder: kaz.lib and a 7z support archive beside where
  // setup.exe will be; tests that need something missing remove or overwrite it.
  EngineTest() {
    WriteHostFile(dir_.Sub("dist/kaz.lib"), ReadHostFile(TOVRIN_KAZ_LIB));
    test::WriteTestArchive(dir_.Sub("dist/setup.res"), test::ArchiveFormat::SevenZip,
                           {{"Welcome.dfm", "object Welcome: TForm"}, {"license.txt", "Terms"}});
  }

  // Makes dist/setup.exe, the engine with tail appended, and runs it on the test's machine.
  Result RunSetup(const std::string& tail, const std::string& arguments = "/s") {
    // Each call rewrites setup.exe, so a test can run several different tails in turn on the same
    // machine.
    const std::string setup = dir_.Sub("dist/setup.exe");
    // The setup is the engine binary with the tail's bytes directly after it; an empty tail gives
    // a setup without a script.
    WriteHostFile(setup, ReadHostFile(TOVRIN_ENGINE) + tail);
    chmod(setup.c_str(), 0755);
    // TOVRIN_MACHINE points the engine at this test's machine folder. Paths are single-quoted, but
    // arguments are not, so the shell splits them and tests quote values inside arguments
    // themselves.
    const std::string command = "TOVRIN_MACHINE='" + Machine() + "' '" + setup + "' " + arguments +
                                " 2>'" + dir_.Sub("err") + "'";
    const int status = std::system(command.c_str());
    // WEXITSTATUS keeps only the low eight bits, which is why larger codes are checked as code &
    // 0xFF; err is overwritten by each run.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(dir_.Sub("err"))};
  }
  // Compiles the builder's commands into a script tail with this test's codec.
  std::string Script(const ScriptBuilder& builder) { return builder.Text(codec_); }
  std::string Machine() const { return dir_.Sub("machine"); }
  std::string Temp() const { return Machine() + "/drive_c/Users/user/AppData/Local/Temp"; }
  // The lines of a trace written as UTF-16LE with CR LF.
  std::vector<std::string> TraceLines(const std::string& path) {
    // The trace is expected without a leading FF FE; the message is shown if the first two bytes
    // are those.
    const std::string bytes = ReadHostFile(path);
    EXPECT_NE(bytes.substr(0, 2), "\xFF\xFE") << "no byte-order mark";
    std::vector<std::string> lines;
    const std::string text = Utf16LeBytesToUtf8(bytes);
    // Splitting on LF leaves an empty piece after the final line, which is skipped; every other
    // line must end in CR, which is stripped, so "<Tovrin>\r\n" gives "<Tovrin>".
    for (std::string_view line : SplitView(text, '\n')) {
      if (line.empty()) continue;
      EXPECT_EQ(line.back(), '\r');
      lines.emplace_back(line.substr(0, line.size() - 1));
    }
    return lines;
  }
  std::vector<std::string> TempEntries() {
    std::vector<std::string> names;
    // Before the first run the machine may not exist, which counts as an empty temporary folder.
    if (!test::HostExists(Temp())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Temp())) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted so that comparisons with a literal list do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Holds everything a test makes; Sub gives a path beneath it.
  TempDir dir_;
  sandbox::IconvTextCodec codec_{1252, 437};
};

// Loops over a, b and c; when ITEM matches stopAt the script ends with 42, otherwise the loop runs
// out and the script ends with 0. With "b" it stops at the second item; with "none" it never
// stops.
ScriptBuilder ForEachUntil(const std::string& stopAt) {
  ScriptBuilder b;
  b.Add("For Each", {"ITEM", "|", "a|b|c"})
      .Add("If", {"ITEM", "0", stopAt, "FALSE"})
      .Add("Terminate with Exit Code", {"42"})
      .Add("End")
      .Add("Next");
  return b;
}

TEST_F(EngineTest, RunsTheScriptAppendedToIt) {
  // Two runs in a row on the same machine: the second is not hindered by anything the first left.
  EXPECT_EQ(RunSetup(Script(ForEachUntil("b"))).exitCode, 42);
  EXPECT_EQ(RunSetup(Script(ForEachUntil("none"))).exitCode, 0);
  // The support folder is gone after each run, and nothing else stays in the temporary folder.
  EXPECT_EQ(TempEntries(), std::vector<std::string>{});
}

// The command line carries TARGETDIR in capitals inside double quotes while the script compares
// against lower case; exit code 7 shows the comparison matched.
TEST_F(EngineTest, TheScriptSeesItsCommandLine) {
  ScriptBuilder b;
  b.Add("If", {"CMDLINE", "3", "targetdir=C:\\Apps", "FALSE"})
      .Add("Terminate with Exit Code", {"7"})
      .Add("End");
  EXPECT_EQ(RunSetup(Script(b), "/s \"TARGETDIR=C:\\Apps\"").exitCode, 7);
}

TEST_F(EngineTest, ANormalRunWritesTheWholeTrace) {
  // The trace file's folder must exist, as on Windows.
  const Result r = RunSetup(Script(ForEachUntil("none")), "/s /l=" + dir_.Sub("logs/Trace.log"));
  // The first run names a log in a folder that does not exist yet, and the run ends with 11.
  EXPECT_EQ(r.exitCode, 11) << r.err;
  std::filesystem::create_directories(dir_.Sub("logs"));
  // A stale file under the lower-cased name, which the second run must replace rather than append
  // to.
  WriteHostFile(dir_.Sub("logs/trace.log"), "from an earlier run");
  const Result again =
      RunSetup(Script(ForEachUntil("none")), "/s /l=" + dir_.Sub("logs/Trace.log"));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Only start and end tags, indented by depth, one pair per step; the whole list must match in
  // order.
  const std::vector<std::string> expected = {"<Tovrin>",
                                             "    <SupportDir>",
                                             "    </SupportDir>",
                                             "  <SetupSplash>",
                                             "    <StubSize>",
                                             "    </StubSize>",
                                             "    <StubData>",
                                             "    </StubData>",
                                             "    <GlobalLists>",
                                             "    </GlobalLists>",
                                             "    <ExtractArchive>",
                                             "    </ExtractArchive>",
                                             "    <ResourcePath>",
                                             "    </ResourcePath>",
                                             "    <Dialogs>",
                                             "    </Dialogs>",
                                             "  </SetupSplash>",
                                             "  <RunScript>",
                                             "    <Variables>",
                                             "    </Variables>",
                                             "    <CompileScript>",
                                             "    </CompileScript>",
                                             "    <BootStrap>",
                                             "    </BootStrap>",
                                             "    <kuvo>",
                                             "    </kuvo>",
                                             "    <ExitScript>",
                                             "    </ExitScript>",
                                             "  </RunScript>",
                                             "  <Free>",
                                             "  </Free>",
                                             "  <CachedSupportDir>",
                                             "  </CachedSupportDir>",
                                             "</Tovrin>"};
  // The option's value is lower-cased; the first line of the run replaced the file.
  EXPECT_EQ(TraceLines(dir_.Sub("logs/trace.log")), expected);
  // A normal run leaves the temporary folder empty.
  EXPECT_EQ(TempEntries(), std::vector<std::string>{});
}

TEST_F(EngineTest, EarlyExitsLeaveTheTraceWhereTheyStopped) {
  // what names the case in messages, prepare changes dist before the run, tail is the appended
  // script, and lastLine is where the trace must stop.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string tail;
    int exitCode;
    std::string lastLine;
  };
  const std::string script = Script(ForEachUntil("b"));
  // The cases run in this order and none restores dist: the first sees the original archive, the
  // second removes it, the third writes a damaged one, and the last two write a small zip.
  const std::vector<Case> cases = {
      {"no script", [] {}, "", 13, "    <StubSize>"},
      {"no support archive", [&] { std::filesystem::remove(dir_.Sub("dist/setup.res")); }, script,
       14, "    <ExtractArchive>"},
      {"damaged support archive",
       [&] { WriteHostFile(dir_.Sub("dist/setup.res"), "7z\xBC\xAF\x27\x1C garbage"); }, script, 15,
       "    <ExtractArchive>"},
      {"script that fails validation",
       [&] {
         test::WriteTestArchive(dir_.Sub("dist/setup.res"), test::ArchiveFormat::Zip,
                                {{"Welcome.dfm", "x"}});
       },
       Script(ScriptBuilder().Add("If", {"NOPE", "0", "1", "FALSE"}).Add("End")), 314 & 0xFF,
       "      < Variable not defined: NOPE >"},
      {"runtime error",
       [&] {
         test::WriteTestArchive(dir_.Sub("dist/setup.res"), test::ArchiveFormat::Zip,
                                {{"Welcome.dfm", "x"}});
       },
       Script(ScriptBuilder().Add("Create Share", {"C:\\x"})), 11, "</Tovrin>"},
  };
  for (const Case& c : cases) {
    // prepare runs before each setup, so a case sees its own change on top of those of earlier
    // cases.
    c.prepare();
    // The expected codes 13, 14, 15, 58 and 11 all differ, so each case writes a log of its own,
    // for example early-14.log.
    const std::string log = dir_.Sub(std::string("early-") + std::to_string(c.exitCode) + ".log");
    const Result r = RunSetup(c.tail, "/s /l=" + log);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
    const std::vector<std::string> lines = TraceLines(log);
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.front(), "<Tovrin>") << c.what;
    // The trace ends at the step that failed; a runtime error still closes every tag, so its trace
    // ends with </Tovrin>.
    EXPECT_EQ(lines.back(), c.lastLine) << c.what;
  }
}

TEST_F(EngineTest, WithoutAScriptItIsForInternalUseOnly) {
  // Neither a script nor /s: the message goes to standard error and the run ends with 13.
  const Result r = RunSetup("", "");
  EXPECT_EQ(r.exitCode, 13);
  EXPECT_NE(r.err.find("For internal use only"), std::string::npos) << r.err;
  // After this failure the support folder kaz1 is still in the temporary folder.
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"kaz1"}) << "the support folder stays";
}

TEST_F(EngineTest, WithoutItsSupportArchiveItStopsWithItsEmptySupportFolderLeft) {
  std::filesystem::remove(dir_.Sub("dist/setup.res"));
  const Result r = RunSetup(Script(ForEachUntil("b")), "");
  EXPECT_EQ(r.exitCode, 14);
  EXPECT_NE(r.err.find("Setup resource not found"), std::string::npos) << r.err;
  // The folder was made before the archive was looked for, so it is left and has nothing in it.
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"kaz1"});
  EXPECT_TRUE(std::filesystem::is_empty(Temp() + "/kaz1"));
  // Nobody holds it any more: the next setup takes it over.
  EXPECT_EQ(RunSetup(Script(ForEachUntil("b"))).exitCode, 14);
  // The second run used the same folder name rather than making another.
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"kaz1"});
}

// A setup killed leaves its support folder (and the copy of its script in it). The next setup
// to start removes every one whose setup is gone, and passes over one whose setup still runs.
TEST_F(EngineTest, SupportFoldersOfSetupsThatAreGoneAreRemovedAtTheNextStart) {
  // kaz1 and kaz10 look like support folders of setups that are gone; kaz2 is held below; kazoo
  // and kaz3.txt are not support folders and must survive.
  for (const char* left : {"kaz1/setup.res", "kaz1/kaz4242.tmp", "kaz2/in use", "kaz10/a/b",
                           "kazoo/not ours", "kaz3.txt"}) {
    WriteHostFile(Temp() + "/" + left, "x");
  }
  sandbox::SandboxOptions options;
  options.machineFolder = Machine();
  // A second platform on the same machine folder stands for another setup that is still running.
  sandbox::SandboxPlatform other(options);  // another setup, running
  std::unique_ptr<MachineLock> held;
  // Takes the lock named after kaz2's Windows path; held keeps it until it is reset.
  ASSERT_EQ(other.CurrentProcess().TryMachineLock(
                SupportFolderLockName("C:\\Users\\user\\AppData\\Local\\Temp\\kaz2"), held),
            kErrorSuccess);
  EXPECT_EQ(RunSetup(Script(ForEachUntil("b"))).exitCode, 42);
  // kaz1 and kaz10 are removed, the locked kaz2 keeps its file, and this run's own support folder
  // is gone too.
  EXPECT_EQ(TempEntries(), (std::vector<std::string>{"kaz2", "kaz3.txt", "kazoo"}));
  EXPECT_TRUE(test::HostExists(Temp() + "/kaz2/in use"));
  // Releasing the lock makes kaz2 removable by the next start.
  held.reset();
  EXPECT_EQ(RunSetup(Script(ForEachUntil("b"))).exitCode, 42);
  EXPECT_EQ(TempEntries(), (std::vector<std::string>{"kaz3.txt", "kazoo"}));
}

TEST_F(EngineTest, ADamagedOrHostileSupportArchiveIsRefused) {
  // Bytes that are not an archive at all end the run with 15.
  WriteHostFile(dir_.Sub("dist/setup.res"), "not an archive");
  const Result damaged = RunSetup(Script(ForEachUntil("b")), "");
  EXPECT_EQ(damaged.exitCode, 15) << damaged.err;
  EXPECT_NE(damaged.err.find("Setup resource decompression failure"), std::string::npos);

  test::WriteTestArchive(dir_.Sub("dist/setup.res"), test::ArchiveFormat::SevenZip,
                         {{"Welcome.dfm", "x"}, {"..\\evil.txt", "evil"}});
  EXPECT_EQ(RunSetup(Script(ForEachUntil("b"))).exitCode, 15);
  // Walks every file under the test folder, machine included, so the entry was written nowhere.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("evil"), std::string::npos) << entry.path();
  }
}

TEST_F(EngineTest, ADamagedTailIsARuntimeErrorOfTheInstall) {
  const std::string script = Script(ForEachUntil("b"));
  // The tail cut in half ends the run with 11 and the message below, and the support folder is
  // removed.
  const Result r = RunSetup(script.substr(0, script.size() / 2), "");
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_NE(r.err.find("Runtime error in install: The setup script is damaged"), std::string::npos)
      << r.err;
  EXPECT_EQ(TempEntries(), std::vector<std::string>{}) << "the support folder is removed";
}

TEST_F(EngineTest, EveryStartupFailureSaysWhyOnStandardErrorAlsoWhenSilent) {
  ScriptBuilder b;
  // 100 commands with 40-character values make the script large enough that cutting 1,000 bytes
  // still leaves part of it.
  for (int i = 0; i < 100; ++i)
    b.Add("Set Variable", {"V" + std::to_string(i), std::string(40, 'x')});
  const std::string script = Script(b);
  // Guards the first case below: with more than 2,000 bytes, size - 1000 leaves over 1,000 bytes.
  ASSERT_GT(script.size(), 2000u);
  const struct {
    const char* what;
    std::string tail;
    // "archive" asks for a real 7z archive; any other text is written as the archive's bytes.
    const char* archive;  // the support archive's contents; null: none
    int exitCode;
    const char* told;
  } cases[] = {
      {"no script", "", "archive", 13, "For internal use only: "},
      {"the script cut short by 1,000 bytes", script.substr(0, script.size() - 1000), "archive", 11,
       "Runtime error in install: The setup script is damaged"},
      {"half the script", script.substr(0, script.size() / 2), "archive", 11,
       "Runtime error in install: The setup script is damaged"},
      {"no support archive", script, nullptr, 14, "Setup resource not found: "},
      {"a damaged support archive", script, "not an archive", 15,
       "Setup resource decompression failure: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed before each case so that a null archive really means no file.
    std::filesystem::remove(dir_.Sub("dist/setup.res"));
    if (c.archive && std::string(c.archive) == "archive") {
      test::WriteTestArchive(dir_.Sub("dist/setup.res"), test::ArchiveFormat::SevenZip,
                             {{"Welcome.dfm", "object Welcome: TForm"}});
    } else if (c.archive) {
      WriteHostFile(dir_.Sub("dist/setup.res"), c.archive);
    }
    const Result r = RunSetup(c.tail, "/s");
    EXPECT_EQ(r.exitCode, c.exitCode);
    // Even with /s, every failure is written to standard error after the prefix "tovrin-engine: ".
    EXPECT_NE(r.err.find(std::string("tovrin-engine: ") + c.told), std::string::npos) << r.err;
  }
}

TEST_F(EngineTest, WithoutTranslationsTheRunHasNoLanguage) {
  ScriptBuilder b;
  // The run ends with 3 only if LANGUAGE equals the empty text; the support archive carries no
  // translations.
  b.Add("If", {"LANGUAGE", "0", "", "FALSE"})
      .Add("Terminate with Exit Code", {"3"})
      .Add("End")
      .Add("Terminate with Exit Code", {"4"});
  EXPECT_EQ(RunSetup(Script(b)).exitCode, 3);
}

TEST_F(EngineTest, ACommandNotBuiltYetEndsTheRunWithItsName) {
  ScriptBuilder b;
  // Create Share is reached after a command that works, so the run fails while running rather than
  // before it.
  b.Add("Set Variable", {"A", "1"}).Add("Create Share", {"C:\\Data", "Data", ""});
  const Result r = RunSetup(Script(b), "");
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_NE(r.err.find("Runtime error in setup script:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Command not available: Create Share"), std::string::npos) << r.err;
}

TEST_F(EngineTest, ARuntimeErrorReadsAsLinesAndNamesItsSourceFile) {
  ScriptBuilder b;
  b.Add("Set Variable", {"A", "1"}).Add("Create Share", {"C:\\Data", "Data", ""});
  CompiledScript built = b.Build();
  // Index 1 is the Create Share command; its position is given as a path with folders, a star and
  // 41.
  built.sourcePositions[1] = "parts\\shares.tvs*41";
  const std::string script = WriteCompiledScript(built, codec_);
  const Result shown = RunSetup(script, "");
  // The box's text on standard error keeps its lines, not Windows' carriage returns.
  EXPECT_NE(shown.err.find("error: Runtime error in setup script:\n\n  Source File: shares\n"
                           "  Line Number: 42\n\n  Command not available: Create Share"),
            std::string::npos)
      << shown.err;
  // No CR anywhere in standard error, also not between the lines above.
  EXPECT_EQ(shown.err.find('\r'), std::string::npos);
  const Result silent = RunSetup(script, "/s");
  EXPECT_NE(silent.err.find("Runtime error in setup script (parts\\shares.tvs, line 42): "
                            "Command not available: Create Share"),
            std::string::npos)
      << silent.err;
}

TEST_F(EngineTest, AnExitCodeAboveAByteIsReportedWhole) {
  ScriptBuilder b;
  b.Add("Terminate with Exit Code", {"1603"});
  const Result r = RunSetup(Script(b));
  // 1603 is 6 × 256 + 67, so the status shows 67 while standard error gives 1603 whole.
  EXPECT_EQ(r.exitCode, 1603 & 0xFF);
  EXPECT_NE(r.err.find("exit code: 1603\n"), std::string::npos) << r.err;
}

TEST_F(EngineTest, AProgramNotWaitedForOutlivesTheSetupAndAChildSetupGivesItsWholeCode) {
  // A child setup beside this one: its status carries 1603's low byte, its last line all of it.
  ScriptBuilder child;
  child.Add("Terminate with Exit Code", {"1603"});
  // A second engine with its own script; the support archive is copied beside it under the
  // matching name child.res.
  WriteHostFile(dir_.Sub("dist/child.exe"), ReadHostFile(TOVRIN_ENGINE) + Script(child));
  WriteHostFile(dir_.Sub("dist/child.res"), ReadHostFile(dir_.Sub("dist/setup.res")));
  // Sleeps a second before writing its argument's file, so a setup that waited for it would find
  // the marker at once.
  WriteHostFile(dir_.Sub("dist/later.sh"), "#!/bin/sh\nsleep 1\necho done > \"$1\"\n");
  const std::string marker = dir_.Sub("later.txt");
  ScriptBuilder b;
  // CHILD is waited for and its code stored; LATER is started with FALSE in the fourth argument
  // and its value stored.
  b.Add("Run Program", {"Z:" + dir_.Sub("dist/child.exe"), "TRUE", "/s", "TRUE", "CHILD"})
      .Add("Run Program", {"Z:" + dir_.Sub("dist/later.sh"), "TRUE", marker, "FALSE", "LATER"})
      .Add("If", {"CHILD", "0", "1603", "FALSE"})
      .Add("Terminate with Exit Code", {"$LATER$"})
      .Add("End")
      .Add("Terminate with Exit Code", {"$CHILD$"});
  const Result r = RunSetup(Script(b));
  // LATER holds 259, so the status is 259 & 0xFF = 3 and the full value is on standard error.
  EXPECT_EQ(r.exitCode, 259 & 0xFF) << r.err;
  EXPECT_NE(r.err.find("exit code: 259\n"), std::string::npos) << r.err;
  // At exit the script has not yet written its file.
  EXPECT_FALSE(test::HostExists(marker)) << "the setup did not wait";
  // Polls for up to 100 × 50 ms, five seconds, for the marker to appear.
  for (int i = 0; i < 100 && !test::HostExists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadHostFile(marker), "done\n") << "the program ran on after the setup ended";
}

TEST_F(EngineTest, ASetupThatRebootsAndResumesRunsAgainAtTheRestart) {
  // The first run asks to resume after a restart; the one after it leaves its mark instead.
  WriteHostFile(dir_.Sub("dist/stage.sh"),
                "#!/bin/sh\nif [ -e \"$1\" ]; then echo again > \"$2\"; exit 1; fi\n"
                "touch \"$1\"\n");
  ScriptBuilder b;
  b.Add("Run Program", {"Z:" + dir_.Sub("dist/stage.sh"), "TRUE",
                        dir_.Sub("first") + " " + dir_.Sub("second"), "TRUE", "STAGE"})
      .Add("If", {"STAGE", "0", "0", "FALSE"})
      .Add("Reboot and Resume", {})
      .Add("End")
      .Add("Terminate with Exit Code", {"7"});
  // The first run creates first and exits 0, so STAGE is 0 and the script asks for a restart;
  // LANG=x must be kept for the resumed run.
  const Result r = RunSetup(Script(b), "/s LANG=x");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The machine tool drives the same machine folder to read the registry and to restart.
  const std::string tool =
      "'" + std::string(TOVRIN_MACHINE_TOOL) + "' --machine '" + Machine() + "' ";
  const std::string query =
      tool +
      "reg query 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce' /v 11111111 /reg:32 "
      "2>&1";
  // Collects all of a command's output until end of file; a failed popen gives an empty string.
  const auto output = [](const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    if (pipe) pclose(pipe);
    return out;
  };
  const std::string value = output(query);
  std::string setup = "Z:" + dir_.Sub("dist/setup.exe");
  // The setup as the machine names it: a Z: path with backslashes.
  std::replace(setup.begin(), setup.end(), '/', '\\');
  EXPECT_NE(value.find("\"" + setup + "\" /s LANG=x"), std::string::npos)
      << "the setup, quoted, with its command line: " << value;
  // Restarting runs the RunOnce entry: stage.sh now finds first, writes again to second, exits 1,
  // and the script ends with 7 instead of asking again.
  const std::string reboot = output(tool + "reboot");
  EXPECT_NE(reboot.find("restart asked for by Acme: Reboot and Resume"), std::string::npos)
      << reboot;
  EXPECT_EQ(ReadHostFile(dir_.Sub("second")), "again\n") << "the setup ran again: " << reboot;
  // The value is gone once the resumed run has used it.
  EXPECT_NE(output(query).find("unable to find"), std::string::npos) << "its value is gone";
  EXPECT_EQ(output(tool + "reboot").find("restart asked for"), std::string::npos)
      << "the restart is done";
}

TEST_F(EngineTest, APlugInGetsEveryVariableAndGivesBackTheOnesTheSetupKeeps) {
  // Besides the working plug-in: one without its entry point, and a file that is not a host
  // library at all.
  test::WriteTestArchive(dir_.Sub("dist/setup.res"), test::ArchiveFormat::SevenZip,
                         {{"Welcome.dfm", "object Welcome: TForm"},
                          {"sample.so", ReadHostFile(TOVRIN_SAMPLE_PLUGIN)},
                          {"noentry.so", ReadHostFile(TOVRIN_NOENTRY_PLUGIN)},
                          {"windows.dll", "MZ\x90"}});
  // What the setup knows after the plug-in: an undefined variable stays as its reference.
  WriteHostFile(dir_.Sub("dist/dump.sh"), "#!/bin/sh\necho \"$*\" > \"$0.txt\"\n");
  const struct {
    const char* data;
    const char* library;
    const char* seen;
    int exitCode;
  } cases[] = {
      {"append", "sample.so", "kept saw append $ONLY$ $SHORT$", 0},
      {"single", "sample.so", "$KEEP$ $PLUGGED$ 1 $SHORT$", 0},  // nothing else is left
      {"short", "sample.so", "$KEEP$ $PLUGGED$ $ONLY$ yes", 0},  // read up to its zero
      {"none", "sample.so", "kept $PLUGGED$ $ONLY$ $SHORT$", 0},
      {"crash", "sample.so", "kept $PLUGGED$ $ONLY$ $SHORT$", 0},
      {"huge", "sample.so", "kept $PLUGGED$ $ONLY$ $SHORT$", 0},  // no length to believe
      {"append", "missing.so", "kept $PLUGGED$ $ONLY$ $SHORT$", 0},
      {"append", "noentry.so", "kept $PLUGGED$ $ONLY$ $SHORT$", 0},
      {"append", "windows.dll", "kept $PLUGGED$ $ONLY$ $SHORT$", 0},
      {"crash-late", "sample.so", "", 11},  // nothing came back where a result was due
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " from " + c.library);
    // Removed first so that a dump left by the previous case cannot pass for this one.
    std::filesystem::remove(dir_.Sub("dist/dump.sh.txt"));
    ScriptBuilder b;
    // KEEP is set before the plug-in; the command after it prints what the setup holds once the
    // plug-in is done.
    b.Add("Set Variable", {"KEEP", "kept"})
        .Add("Acme Plug", {c.data, "acme\\" + std::string(c.library)})
        .Add("Run Program", {"Z:" + dir_.Sub("dist/dump.sh"), "TRUE",
                             "$KEEP$ $PLUGGED$ $ONLY$ $SHORT$", "TRUE", ""});
    CompiledScript built = b.Build();
    // Only names listed here are run as plug-in commands.
    built.pluginNames = {"Acme Plug"};
    const Result r = RunSetup(WriteCompiledScript(built, codec_));
    // Every case but crash-late ends normally; a plug-in that fails to load or returns nothing
    // usable leaves the variables as they were.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadHostFile(dir_.Sub("dist/dump.sh.txt")), std::string(c.seen) + "\n");
    } else {
      EXPECT_NE(r.err.find("General setup failure"), std::string::npos) << r.err;
    }
  }
}

TEST_F(EngineTest, ALightModeSetupRunsWithTheEngineInFrontAndIsPutBackAsItWas) {
  // A light mode setup is a script tail alone; it finds its support archive beside it.
  ScriptBuilder child;
  child.Add("Terminate with Exit Code", {"1603"});
  // The child is only a script tail, with no engine in front of it.
  const std::string tail = Script(child);
  const std::string media = Machine() + "/drive_c/Media";
  WriteHostFile(media + "/light.exe", tail);
  WriteHostFile(media + "/light.res", ReadHostFile(dir_.Sub("dist/setup.res")));
  // A kaz.lib of the media's own, which the run must leave with exactly these contents.
  WriteHostFile(media + "/kaz.lib", "the media's own");
  ScriptBuilder b;
  // The existing child's code lands in MISSING_RESULT; the second call names a file that does not
  // exist and stores its result in NOTHING.
  b.Add("Run Light Mode Setup", {"C:\\Media\\light.exe", "MISSING_RESULT", "/s", "TRUE"});
  b.Add("Run Light Mode Setup", {"C:\\Media\\nothing.exe", "NOTHING", "/s", "TRUE"})
      .Add("If", {"NOTHING", "0", "-1", "TRUE"})
      .Add("Terminate with Exit Code", {"3"})
      .Add("End")
      .Add("Terminate with Exit Code", {"$MISSING_RESULT$"});
  const Result r = RunSetup(Script(b));
  // The status is 1603 & 0xFF = 67, so the run ended at the last command with the child's code and
  // not with 3.
  EXPECT_EQ(r.exitCode, 1603 & 0xFF) << r.err;
  EXPECT_NE(r.err.find("exit code: 1603"), std::string::npos) << "the child's code: " << r.err;
  // The engine is put in front of the tail only while the child runs; afterwards the file and
  // kaz.lib are as before and no work files remain.
  EXPECT_EQ(ReadHostFile(media + "/light.exe"), tail) << "byte for byte as before";
  EXPECT_EQ(ReadHostFile(media + "/kaz.lib"), "the media's own") << "put back";
  EXPECT_FALSE(test::HostExists(media + "/light.exe.nox"));
  EXPECT_FALSE(test::HostExists(media + "/light.exe.to"));
  EXPECT_FALSE(test::HostExists(media + "/nothing.exe")) << "nothing made for a missing file";
  EXPECT_FALSE(test::HostExists(media + "/nothing.exe.to"));
}

TEST_F(EngineTest, AHostLibraryRegistersThroughItsOwnEntry) {
  WriteHostFile(Machine() + "/drive_c/Acme/sample.so", ReadHostFile(TOVRIN_SAMPLE_PLUGIN));
  ScriptBuilder b;
  // Registers, then unregisters, the same library, each result stored in its own variable.
  b.Add("Register Library", {"C:\\Acme\\sample.so", "TRUE", "REGISTERED"})
      .Add("Register Library", {"C:\\Acme\\sample.so", "FALSE", "UNREGISTERED"})
      .Add("If", {"REGISTERED", "0", "TRUE", "FALSE"})
      .Add("If", {"UNREGISTERED", "0", "FALSE", "FALSE"})
      .Add("Terminate with Exit Code", {"7"})
      .Add("End")
      .Add("End");
  const Result r = RunSetup(Script(b));
  EXPECT_EQ(r.exitCode, 7) << "DllRegisterServer gave 0, DllUnregisterServer 1: " << r.err;
}

TEST_F(EngineTest, WithoutKazLibItDoesNotStart) {
  std::filesystem::remove(dir_.Sub("dist/kaz.lib"));
  const Result r = RunSetup(Script(ForEachUntil("b")));
  // Any failing code but 42, which would mean the script ran; standard error names the missing
  // file.
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.exitCode, 42);
  EXPECT_NE(r.err.find("kaz.lib"), std::string::npos) << r.err;
}

// The Qt host is a module beside the engine, loaded only when the dialogs are drawn: without
// it a run that could show windows goes on without them, and one that asked for them stops.
TEST_F(EngineTest, WithoutTheQtModuleItRunsWithoutWindowsUnlessTheyWereAskedFor) {
  struct Case {
    const char* ui;
    int exitCode;
    const char* says;
  };
  // "" lets the engine choose, "qt" demands windows, "headless" asks for none; a null says means
  // the module must not be mentioned at all.
  const Case cases[] = {
      {"", 42, "goes on without windows"},
      {"qt", 2, "tovrin-qt.lib is missing\n"},
      {"headless", 42, nullptr},
  };
  // Should the module load, Qt needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const Case& c : cases) {
    // The variable is inherited by the shell and the engine that std::system starts.
    setenv("TOVRIN_UI", c.ui, 1);
    const Result r = RunSetup(Script(ForEachUntil("b")), "");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.ui << r.err;
    if (c.says) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.ui << r.err;
    } else {
      EXPECT_EQ(r.err.find("tovrin-qt.lib"), std::string::npos) << c.ui << r.err;
    }
  }
  // The process environment is shared by all later tests; with only EXPECT in the loop these lines
  // are reached after every case.
  unsetenv("TOVRIN_UI");
  unsetenv("QT_QPA_PLATFORM");
}

TEST_F(EngineTest, ASingleInstanceSetupRunsOnceAtATime) {
  CompiledScript script = ForEachUntil("b").Build();
  // Built from ForEachUntil("b"), so a run that executes the script ends with 42.
  script.compileTimeVariables = {"SINGLEINSTANCE", "TRUE"};
  const std::string tail = WriteCompiledScript(script, codec_);
  // A marker left behind by a setup that crashed does not stop the next.
  ASSERT_EQ(RunSetup("").exitCode, 13);  // makes the machine
  WriteHostFile(Temp() + "/" + script.revisionCode + ".kaz", "");
  EXPECT_EQ(RunSetup(tail).exitCode, 42);
  // The marker is named after the script's revision code, and the run that got past it deletes it.
  EXPECT_FALSE(test::HostExists(Temp() + "/" + script.revisionCode + ".kaz"));
  // One held open by a running setup does.
  sandbox::SandboxOptions options;
  options.machineFolder = Machine();
  sandbox::SandboxPlatform platform(options);
  std::unique_ptr<FileHandle> held;
  // Open for reading and writing with only reading shared, as a setup that is still running holds
  // it.
  ASSERT_EQ(platform.Files().OpenFile(
                "C:\\Users\\user\\AppData\\Local\\Temp\\" + script.revisionCode + ".kaz",
                FileAccess::ReadWrite, FileShare::Read, FileDisposition::OpenAlways, held),
            kErrorSuccess);
  // The script is not run while the marker is held, so the result is 0 rather than 42.
  EXPECT_EQ(RunSetup(tail).exitCode, 0);
}

TEST_F(EngineTest, ASilentRunKeepsTheCommandLineValue) {
  ScriptBuilder b;
  // The script sets TARGETDIR itself; which value wins shows whether the command line's was kept.
  b.Add("Set Variable", {"TARGETDIR", "C:\\Script"})
      .Add("If", {"TARGETDIR", "0", "C:\\X", "FALSE"})
      .Add("Terminate with Exit Code", {"7"})
      .Add("Else")
      .Add("Terminate with Exit Code", {"8"})
      .Add("End");
  // The value is single-quoted for the shell: with /s the command line's C:\X is kept (7), without
  // /s the script's value replaces it (8).
  EXPECT_EQ(RunSetup(Script(b), "/s 'TARGETDIR=C:\\X'").exitCode, 7);
  EXPECT_EQ(RunSetup(Script(b), "'TARGETDIR=C:\\X'").exitCode, 8);
}

TEST_F(EngineTest, AScriptThatReadsAnUndefinedVariableDoesNotRun) {
  ScriptBuilder b;
  b.Add("Set Variable", {"A", "1"}).Add("Replace String", {"MISSING", "a", "b"});
  // The read of MISSING ends the run before any command works.
  const Result r = RunSetup(Script(b), "");
  // 314 is seen as its low byte, 58, and written whole on standard error.
  EXPECT_EQ(r.exitCode, 314 & 0xFF);
  EXPECT_NE(r.err.find("Variable not defined: MISSING"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit code: 314\n"), std::string::npos) << r.err;
  // No box: nothing but the note for the author and the exit code.
  EXPECT_EQ(r.err.find("["), std::string::npos) << r.err;
  // The support folder kaz1 is left in the temporary folder.
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"kaz1"}) << "ended at once";
}

TEST_F(EngineTest, SetupPathIsWhereTheSetupComesFrom) {
  // The setup's folder as the machine names it, with a trailing backslash.
  std::string exeFolder = "Z:" + dir_.Sub("dist/");
  std::replace(exeFolder.begin(), exeFolder.end(), '/', '\\');
  ScriptBuilder b;
  b.Add("Set Variable", {"P", "$SETUPPATH$"})
      .Add("If", {"P", "4", exeFolder, "FALSE"})
      .Add("Terminate with Exit Code", {"5"})
      .Add("Else If", {"P", "4", "C:\\Packages\\", "FALSE"})  // option values are lower-cased
      .Add("Terminate with Exit Code", {"6"})
      .Add("End");
  EXPECT_EQ(RunSetup(Script(b)).exitCode, 5);
  EXPECT_EQ(RunSetup(Script(b), "/s '/m=C:\\Packages\\app.msi'").exitCode, 6);
}

}  // namespace
}  // namespace tovrin
