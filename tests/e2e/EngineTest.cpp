// The engine run as a setup is run: a copy of tovrin-engine with a script appended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/sandbox/IconvTextCodec.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ReadHostFile;
using test::ScriptBuilder;
using test::TempDir;
using test::WriteHostFile;

struct Result {
  int exitCode = -1;
  std::string err;
};

class EngineTest : public ::testing::Test {
 protected:
  // Makes setup.exe: the engine with tail appended, and runs it on the test's machine.
  Result RunSetup(const std::string& tail) {
    const std::string setup = dir_.Sub("setup.exe");
    WriteHostFile(setup, ReadHostFile(TOVRIN_ENGINE) + tail);
    chmod(setup.c_str(), 0755);
    const std::string command =
        "TOVRIN_MACHINE='" + dir_.Sub("machine") + "' '" + setup + "' 2>'" + dir_.Sub("err") + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(dir_.Sub("err"))};
  }
  std::string Script(const ScriptBuilder& builder) { return builder.Text(codec_); }

  TempDir dir_;
  sandbox::IconvTextCodec codec_{1252, 437};
};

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
  EXPECT_EQ(RunSetup(Script(ForEachUntil("b"))).exitCode, 42);
  EXPECT_EQ(RunSetup(Script(ForEachUntil("none"))).exitCode, 0);
}

TEST_F(EngineTest, WithoutAScriptItIsForInternalUseOnly) {
  const Result r = RunSetup("");
  EXPECT_EQ(r.exitCode, 13);
  EXPECT_NE(r.err.find("For internal use only"), std::string::npos) << r.err;
}

TEST_F(EngineTest, ADamagedTailIsARuntimeErrorOfTheInstall) {
  const std::string script = Script(ForEachUntil("b"));
  const Result r = RunSetup(script.substr(0, script.size() / 2));
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_NE(r.err.find("Runtime error in install: The setup script is damaged"), std::string::npos)
      << r.err;
}

TEST_F(EngineTest, ACommandNotBuiltYetEndsTheRunWithItsName) {
  ScriptBuilder b;
  b.Add("Set Variable", {"A", "1"}).Add("Create Share", {"C:\\Data", "Data", ""});
  const Result r = RunSetup(Script(b));
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_NE(r.err.find("Runtime error in setup script:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Command not available: Create Share"), std::string::npos) << r.err;
}

TEST_F(EngineTest, AnExitCodeAboveAByteIsReportedWhole) {
  ScriptBuilder b;
  b.Add("Terminate with Exit Code", {"1603"});
  const Result r = RunSetup(Script(b));
  EXPECT_EQ(r.exitCode, 1603 & 0xFF);
  EXPECT_NE(r.err.find("exit code: 1603\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tovrin
