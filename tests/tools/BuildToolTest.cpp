// tovrin-build: the source format, the compiled script it makes, and the tool as a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "dialogs/FormStream.h"
#include "formats/Text.h"
#include "platform/sandbox/IconvTextCodec.h"
#include "script/PredefinedVariables.h"
#include "script/VariableManager.h"
#include "tests/support/TestMachine.h"
#include "tools/build/Compiler.h"
#include "tools/build/Dialogs.h"
#include "tools/build/Inspect.h"
#include "tools/build/Reference.h"
#include "tools/build/Source.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

constexpr const char* kHeader =
    "setup \"Test Product\"\n"
    "product-code {11111111-2222-3333-4444-555555555555}\n";

struct ToolRun {
  // Stays -1 when the tool did not exit normally.
  int exitCode = -1;
  std::string out;
  std::string err;
};

class BuildToolTest : public ::testing::Test {
 protected:
  // Writes the source into the test's temporary folder and returns its host path, which the
  // compiler's messages then name.
  std::string Source(const std::string& body, const std::string& name = "setup.tvs") {
    WriteHostFile(dir_.Sub(name), body);
    return dir_.Sub(name);
  }
  build::Compiled CompileText(const std::string& body) {
    return build::Compile(build::ParseSource(Source(body)), codec_);
  }
  // Returns the message of the SourceError the compile throws, or "no error" when it compiles.
  std::string Error(const std::string& body) {
    try {
      CompileText(body);
    } catch (const build::SourceError& e) {
      return e.what();
    }
    return "no error";
  }
  ToolRun Tool(const std::string& args) {
    // Runs the built tool through the shell, with stdout and stderr sent to files in the folder;
    // single quotes keep paths with blanks whole.
    const std::string command = std::string("'") + TOVRIN_BUILD + "' " + args + " >'" +
                                dir_.Sub("out.txt") + "' 2>'" + dir_.Sub("err.txt") + "'";
    const int status = std::system(command.c_str());
    // WEXITSTATUS is read only after WIFEXITED confirms a normal exit.
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(dir_.Sub("out.txt")),
                   ReadHostFile(dir_.Sub("err.txt"))};
  }

  TempDir dir_;
  sandbox::IconvTextCodec codec_{1252, 437};
};

TEST_F(BuildToolTest, StatementsTakeParametersByPositionOrName) {
  const build::Compiled c = CompileText(std::string(kHeader) +
                                        "Set Variable TARGETDIR \"C:\\Program Files\\Acme\"\n"
                                        "  display dialog dialog=Welcome modal=TRUE   # a comment\n"
                                        "- Set Variable OFF \"\"\"quoted\"\"\"\n"
                                        "Set Variable MULTI \"one\ntwo\"\n"
                                        "Set Variable DOLLAR \"$\"\n"
                                        "MessageBox Title \"#TITLE# // not a comment\" 0 1\n"
                                        "// a comment line\n"
                                        "Comment \"the end\"\n");
  const CompiledScript& s = c.script;
  // Seven statements: the line holding only a comment makes none, and the one prefixed with "- "
  // is kept but disabled.
  ASSERT_EQ(s.StatementCount(), 7u);
  // The lowercase, indented display dialog line is matched to its catalogue name, and its trailing
  // # comment is dropped.
  EXPECT_EQ(s.statementNames[1], "Display Dialog") << "names take the catalogue's spelling";
  EXPECT_EQ(s.Parameter(0, 2), "C:\\Program Files\\Acme");
  EXPECT_EQ(s.Parameter(1, 1), "Welcome");
  EXPECT_EQ(s.Parameter(1, 3), "TRUE");
  // Named parameters land at their positions, dialog at 1 and modal at 3. Positions the source
  // never writes are padded with empty values.
  EXPECT_EQ(s.Parameter(1, 6), "") << "every position up to the last the engine reads";
  EXPECT_TRUE(s.IsDisabled(2));
  EXPECT_EQ(s.Parameter(2, 2), "\"quoted\"");
  // A line break inside a quoted string is stored as $NEWLINE$, and doubled quotes read as one
  // quote.
  EXPECT_EQ(s.Parameter(3, 2), "one$NEWLINE$two");
  EXPECT_EQ(s.Parameter(4, 2), "$");
  EXPECT_EQ(s.Parameter(5, 2), "#TITLE# // not a comment");
  // Positions count lines from zero. The display dialog statement is on the file's fourth line and
  // is stored as 3, and the MessageBox on the ninth is stored as 8, past the two lines of the
  // MULTI string.
  EXPECT_EQ(s.sourcePositions[1], "setup.tvs*3")
      << "below the source's folder, not the host's path";
  EXPECT_EQ(s.sourcePositions[3], "setup.tvs*5") << "the line the statement starts on";
  EXPECT_EQ(s.sourcePositions[5], "setup.tvs*8") << "lines after a long string count";
  // What the engine reads: "$" alone is stored escaped and comes back.
  const std::string text = WriteCompiledScript(s, codec_);
  EXPECT_NE(text.find("\r\n$DOLLAR$\r\n"), std::string::npos);
  EXPECT_EQ(ParseCompiledScript(text, codec_).Parameter(4, 2), "$");
}

TEST_F(BuildToolTest, ConditionsReadAsWords) {
  const build::Compiled c = CompileText(
      std::string(kHeader) + "Set Variable X 1\nSet Variable V 1\nSet Variable E 1\n" +
      "Set Variable N 1\n" +
      "If TARGETDIR equals \"C:\\App\"\nElse If X not contains abc\nElse If V newer 2.0\n"
      "Else If D defined\nElse If E equals-nocase x\nEnd\n"
      "While N not greater 3\nWend\n"
      "If variable=X operator=4 value=y negate=-1\nEnd\n");
  const CompiledScript& s = c.script;
  const auto params = [&](size_t i) {
    i += 4;  // after the statements that define the variables
    return s.Parameter(i, 1) + "|" + s.Parameter(i, 2) + "|" + s.Parameter(i, 3) + "|" +
           s.Parameter(i, 4);
  };
  // Each string is variable|operator code|value|negate. Here equals is 0, contains 1, greater 2,
  // equals-nocase 4, defined 5 and newer 6, and a leading "not" sets negate to TRUE.
  EXPECT_EQ(params(0), "TARGETDIR|0|C:\\App|FALSE");
  EXPECT_EQ(params(1), "X|1|abc|TRUE");
  EXPECT_EQ(params(2), "V|6|2.0|FALSE");
  // D is never set, yet a defined test raises no undefined-variable error, unlike If Q equals 1 in
  // the faults test.
  EXPECT_EQ(params(3), "D|5||FALSE");
  EXPECT_EQ(params(4), "E|4|x|FALSE");
  EXPECT_EQ(params(6), "N|2|3|TRUE");
  // params(5) and params(7) are the End and the Wend. The named form keeps operator=4 and
  // negate=-1 as written.
  EXPECT_EQ(params(8), "X|4|y|-1");
}

TEST_F(BuildToolTest, IdentifiersAndHeadersAreTheSameForEveryBuild) {
  const std::string body = std::string(kHeader) +
                           "Write Registry 0 4 Software\\Acme v d TRUE\n"
                           "Create Folder C:\\Acme\n"
                           "Set Variable A 1\n";
  const build::Compiled a = CompileText(body);
  const build::Compiled b = CompileText(body);
  // Two builds of one source get equal statement ids and command headers, while each build gets a
  // fresh revision code.
  EXPECT_EQ(a.script.statementIds, b.script.statementIds);
  EXPECT_EQ(a.script.commandHeaders, b.script.commandHeaders);
  EXPECT_NE(a.script.revisionCode, b.script.revisionCode) << "a new revision per build";
  // Only Write Registry and Create Folder are deferred here. Each adds its header followed by its
  // statement index, here 0 and 1, and the two headers differ.
  ASSERT_EQ(a.script.commandHeaders.size(), 4u) << "one header per deferred statement";
  EXPECT_NE(a.script.commandHeaders[0], a.script.commandHeaders[2]);
  EXPECT_EQ(a.script.commandHeaders[1], "0");
  EXPECT_EQ(a.script.commandHeaders[3], "1");
  EXPECT_TRUE(IsGuidText(a.script.statementIds[0]));
  EXPECT_EQ(a.script.progressTotal, 512u + 1024u);
  // Another product gets other identifiers.
  const build::Compiled other = build::Compile(
      build::ParseSource(Source("setup X\nproduct-code {99999999-2222-3333-4444-555555555555}\n"
                                "Set Variable A 1\n",
                                "other.tvs")),
      codec_);
  // Statement 0 of the other product and statement 2 here are both Set Variable A 1, yet their ids
  // differ.
  EXPECT_NE(other.script.statementIds[0], a.script.statementIds[2]);
}

TEST_F(BuildToolTest, FilesBecomeMediaAndTheirListUnderTheCommandHeader) {
  WriteHostFile(dir_.Sub("files/bin/app.exe"), "12345");
  WriteHostFile(dir_.Sub("files/bin/app.ini"), "123");
  WriteHostFile(dir_.Sub("files/docs/a/readme.txt"), "1234567");
  const build::Compiled c = CompileText(
      std::string(kHeader) +
      "component Program\ncomponent Docs 999\n"
      "Install Files targetFolder=$TARGETDIR$ component Program from files/bin/*.exe to bin "
      "from files/bin/app.ini\n"
      "Install Files targetFolder=$TARGETDIR$ component Docs from files/docs/** to docs\n");
  const CompiledScript& s = c.script;
  const std::string h0 = s.GetCommandHeader(0, false, false);
  const std::string h1 = s.GetCommandHeader(1, false, false);
  EXPECT_EQ(s.componentFiles, (std::vector<std::string>{
                                  h0, "NEWHEADER", h0 + "\\bin\\app.exe", "bin", h0 + "\\app.ini",
                                  "", h1, "NEWHEADER", h1 + "\\docs\\a\\readme.txt", "docs\\a"}));
  EXPECT_EQ(s.mediaNames[0], "OFFLINE\\");
  // Program's size is the sum of its files, 5 + 3 = 8 bytes. Docs keeps the 999 that its component
  // line gives, instead of its 7 bytes.
  EXPECT_EQ(s.componentSizes, (std::vector<std::string>{"KUVO-PREDEF-COMPONENT", "0", "Program",
                                                        "8", "Docs", "999"}));
  // The progress total counts every file's bytes: 5 + 3 + 7 = 15.
  EXPECT_EQ(s.progressTotal, 15u);
  ASSERT_EQ(c.files.size(), 3u);
  // Paths of the files to archive use forward slashes, unlike the script's backslashes.
  EXPECT_EQ(c.files[0].mediaPath, h0 + "/bin/app.exe");
}

TEST_F(BuildToolTest, FaultsNameTheirFileLineAndColumn) {
  WriteHostFile(dir_.Sub("inc.tvs"), "Set Variable A 1\nFrobnicate 2\n");
  const std::string s = dir_.Sub("setup.tvs") + ":";
  struct Case {
    std::string body;
    std::string message;  // a line of the report starts with it
  };
  // Columns count from 1. In "Install Files targetFolder=C:\X from nothing.dll" the name starts at
  // column 38, after 14 + 18 + 5 characters. In "Set Variable A 1 2" the extra 2 is at column 18.
  // An unclosed If is reported at the If itself, and an include's fault names the included file
  // and its own line.
  const Case cases[] = {
      {std::string(kHeader) + "Set Variable A 1\nFrobnicate Now\n", s + "4:1: unknown command"},
      {std::string(kHeader) + "Set Variable A 1\nIf A equals 1\nSet Variable B 2\n",
       s + "4:1: Insufficient END"},
      {std::string(kHeader) + "If Q equals 1\nEnd\n", s + "3:4: Variable not defined: Q"},
      {std::string(kHeader) + "Parse String a b mode=first\n", s + "3:1: Variable required"},
      {std::string(kHeader) + "End\n", s + "3:1: IF conditional closed outside"},
      {std::string(kHeader) + "Install Files targetFolder=C:\\X from nothing.dll\n",
       s + "3:38: source file not found: nothing.dll"},
      {std::string(kHeader) + "Set Variable A 1 2\n", s + "3:18: Set Variable takes 2 parameters"},
      {std::string(kHeader) + "Set Variable A value=1 colour=red\n",
       s + "3:24: Set Variable has no parameter \"colour\""},
      {std::string(kHeader) + "Set Variable A valeu=1\n",
       s + "3:16: Set Variable has no parameter \"valeu\" (did you mean \"value\"?)"},
      {std::string(kHeader) + "Set Varable A 1\n",
       s + "3:1: unknown command \"Set Varable\" (did you mean \"Set Variable\"?)"},
      {"setup X\nproduct-code {not-a-guid}\nEnd\n", s + "2:14: the product code"},
      {"setup X\nproduct-code {00000000-0000-0000-0000-000000000000}\nEnd\n",
       s + "2:14: the product code is the nil GUID"},
      {std::string(kHeader) + "publisher A\npublisher B\nEnd\n",
       s + "4:1: \"publisher\" is given twice (first at line 3)"},
      {"setup X\nSet Variable A 1\n", s + "1: the header needs \"product-code"},
      {std::string(kHeader) + "Set Variable A 1\npublisher Late\n",
       s + "4:1: \"publisher\" belongs"},
      {std::string(kHeader) + "Wizard Loop\nSet Variable A 1\nEnd\n",
       s + "4:1: Statements other than DISPLAY DIALOG"},
      {std::string(kHeader) + "GoTo Label nowhere\n", s + "3:1: LABEL undefined: NOWHERE"},
      {std::string(kHeader) + "Set Variable A \"日本\"\n", s + "3:16: \"日本\" holds characters"},
      {std::string(kHeader) + "Set Variable A \"open\n", s + "3:16: a string has no closing quote"},
      {std::string(kHeader) + "include inc.tvs\n", dir_.Sub("inc.tvs") + ":2:1: unknown command"},
      {std::string(kHeader) + "include .\n",
       s + "3:9: cannot read " + dir_.path() + "/: it is a folder"},
      {std::string(kHeader) + "Install Files targetFolder=C:\\X media web from inc.tvs\n",
       s + "3:1: no web media block \"web\""},
      {std::string(kHeader) + "Comment anything note=1\n",
       s + "3:18: Comment has no parameter \"note\""},
      {std::string(kHeader) + "Set Variable I 0\nWhile I less than 10\nWend\n",
       s + "4:9: unknown condition \"less\": equals, contains"},
  };
  for (const Case& c : cases) {
    // A leading line break lets find match each expected message only at the start of a report
    // line.
    const std::string error = "\n" + Error(c.body);
    EXPECT_NE(error.find("\n" + c.message), std::string::npos) << "got: " << error;
  }
}

TEST_F(BuildToolTest, NamesCompileToTheCodesTheEngineReads) {
  const build::Compiled c = CompileText(
      std::string(kHeader) +
      "Write Registry root=HKLM key=K value=V data=1 type=dword removal=permanent\n"
      "Write Registry root=auto key=K value=V data=x type=expand\n"
      "Write Registry root=hkcu key=K value=V data=x string=yes\n"
      "Get Folder Location F desktop common=yes\n"
      "Install Service targetFolder=C:\\S service=s start=auto errorControl=normal "
      "processType=own\n"
      "Set Environment variable=Path text=x mode=set position=after systemWide=no\n"
      "Edit INI File folder=C:\\ file=a.ini action=remove-from-list section=S key=K value=v\n"
      "Get Folder Location G 14 $ALLUSERS$\n");
  const CompiledScript& s = c.script;
  const auto params = [&](size_t i, std::initializer_list<size_t> ks) {
    std::string out;
    for (size_t k : ks)
      out += s.Parameter(i, k) + "|";
    return out;
  };
  // Each string lists the stored values at the given positions. Words such as HKLM, auto, desktop,
  // own and remove-from-list become numbers or TRUE/FALSE, while the 14 and $ALLUSERS$ of the last
  // statement pass through unchanged.
  EXPECT_EQ(params(0, {1, 2, 6, 7}), "10|2|FALSE|TRUE|");
  EXPECT_EQ(params(1, {2, 6, 7}), "4|FALSE|EXPANDSTRING|");
  EXPECT_EQ(params(2, {2, 6}), "1|TRUE|");
  EXPECT_EQ(params(3, {2, 3}), "17|TRUE|");
  EXPECT_EQ(params(4, {7, 11, 12}), "0|0|1|");
  EXPECT_EQ(params(5, {3, 4, 6}), "0|1|FALSE|");
  EXPECT_EQ(params(6, {3}), "4|");
  EXPECT_EQ(params(7, {2, 3}), "14|$ALLUSERS$|") << "numbers and variables stay as written";

  // Out of the domain: an error at the value, naming what the parameter takes.
  const std::string s3 = dir_.Sub("setup.tvs") + ":3:";
  // Each fault is reported at the column of the offending value, for example column 16 for root=,
  // after the 15 characters of "Write Registry ". A missing type points at the statement itself,
  // column 1.
  const std::pair<std::string, std::string> faults[] = {
      {"Write Registry root=HKLMM key=K value=V data=1 type=dword",
       s3 + "16: root=HKLMM is not a registry root of a write: HKCR, HKCU, HKLM, HKU, auto "
            "(did you mean \"HKLM\"?)"},
      {"Write Registry root=5 key=K value=V data=1 type=dword", s3 + "16: root=5 is not a"},
      {"Write Registry root=HKLM key=K value=V data=1",
       s3 + "1: Write Registry needs the value's type"},
      {"Write Registry root=HKLM key=K value=V data=1 type=word",
       s3 + "47: \"word\" is not a registry value type"},
      {"Get Folder Location F 31", s3 + "23: folder=31 is not a folder code: internet-cache,"},
      {"Install Files targetFolder=C:\\X readOnly=1", s3 + "33: readOnly=1: readOnly is a flag"},
      {"MessageBox t x", s3 + "1: MessageBox needs icon= (message icon: information,"},
  };
  for (const auto& [statement, message] : faults) {
    const std::string error = "\n" + Error(std::string(kHeader) + statement + "\n");
    EXPECT_NE(error.find("\n" + message), std::string::npos) << statement << "\ngot: " << error;
  }
}

TEST_F(BuildToolTest, EveryFaultOfASourceIsReportedInOneRun) {
  // Faults of eight kinds; each is reported at its place, in source order, and nothing is
  // written.
  const std::string source = Source(
      "setup Seven\n"
      "product-code {00000000-0000-0000-0000-000000000000}\n"
      "publisher A\n"
      "publisher B\n"
      "Set Varable X 1\n"
      "Write Registry root=HKLMM key=K value=V data=1 type=dword\n"
      "Install Files targetFolder=$TARGETDIR$ hidden=maybe from missing.txt\n"
      "If UNDEFINED equals 1\n"
      "End\n"
      "Display Dialog Welcom\n");
  // Runs the tool as a process, so the exit code, the report on stderr and the absence of the out
  // folder can all be checked.
  const ToolRun r = Tool("'" + source + "' -o '" + dir_.Sub("out") + "'");
  EXPECT_EQ(r.exitCode, 1);
  const std::string at = dir_.Sub("setup.tvs") + ":";
  const char* expected[] = {
      "2:14: the product code is the nil GUID", "4:1: \"publisher\" is given twice",
      "5:1: unknown command \"Set Varable\"",   "6:16: root=HKLMM is not a registry root",
      "7:40: hidden=maybe: hidden is a flag",   "7:58: source file not found: missing.txt",
      "8:4: Variable not defined: UNDEFINED",   "10:16: no dialog \"Welcom\""};
  size_t from = 0;
  for (const char* line : expected) {
    const size_t found = r.err.find(at + line, from);
    EXPECT_NE(found, std::string::npos) << line << "\n" << r.err;
    if (found != std::string::npos) from = found;  // in source order
  }
  // The report also gives the number of errors found.
  EXPECT_NE(r.err.find("8 errors"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_.Sub("out")));
}

TEST_F(BuildToolTest, TheAcmeExampleBuildsCleanAndItsSevenSlipsAreReportedInOneRun) {
  const std::string acme = std::string(TOVRIN_EXAMPLES) + "/acme/";
  // With --werror any warning would fail the check, so exit 0 with an empty stderr means the
  // example has neither errors nor warnings.
  const ToolRun clean = Tool("--check '" + acme + "acme.tvs' --werror");
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
  const ToolRun slips = Tool("--check '" + acme + "seven-faults.tvs'");
  EXPECT_EQ(slips.exitCode, 1);
  const std::string at = acme + "seven-faults.tvs:";
  const char* expected[] = {
      "16:1: \"publisher\" is given twice (first at line 15)",
      "34:1: unknown command \"Define Componnet\" (did you mean \"Define Component\"?)",
      "76:20: no dialog \"Licence\"",
      "92:178: Install Service has no parameter \"accout\" (did you mean \"account\"?)",
      "97:65: source folder not found: files/sample",
      "103:75: \"word\" is not a registry value type",
      "127:4: Variable not defined: RECOMENDEDUPGRADE (did you mean \"RECOMMENDEDUPGRADE\"?)"};
  size_t from = 0;
  for (const char* line : expected) {
    const size_t found = slips.err.find(at + line, from);
    EXPECT_NE(found, std::string::npos) << line << "\n" << slips.err;
    if (found != std::string::npos) from = found;
  }
  // The count stands on a line of its own.
  EXPECT_NE(slips.err.find("\n7 errors\n"), std::string::npos) << slips.err;
}

TEST_F(BuildToolTest, WarningsPointAtLikelyMistakes) {
  WriteHostFile(dir_.Sub("files/a.txt"), "a");
  const std::string source =
      Source(std::string(kHeader) +
             "component Program\n"
             "Set Variable P \"$PROGRAMFILES$\\Acme\"\n"
             "If MAINTENANCE equals TRUE\n"
             "  If REMOVE equals TRUE\n"
             "    Terminate Install\n"
             "  End\n"
             "End\n"
             "Display Dialog License\n"
             "Install Files targetFolder=$TARGETDIR$ component Program from files/a.txt\n"
             "Install Service targetFolder=$TARGETDIR$ service=s start=2 from files/a.txt\n"
             "Apply Changes progressDialog=Progress result=RESULT install=TRUE\n"
             "Create Share C:\\\\Data Data Files\n");
  const std::string at = dir_.Sub("setup.tvs") + ":";
  const char* expected[] = {
      "4:16: warning: $PROGRAMFILES$ is not a variable any statement defines",
      "6:3: warning: REMOVE is tested only when the product is installed",
      "10:1: warning: the dialog License is shown modeless",
      "10:16: warning: the License dialog shows license.txt, which no support folder holds",
      "11:1: warning: the files of component \"Program\" are installed whether or not",
      "12:52: warning: start=2 is disabled",
      "13:1: warning: the result of Apply Changes (RESULT) is never tested",
      "14:1: warning: the engine cannot run \"Create Share\" yet"};
  const ToolRun check = Tool("--check '" + source + "'");
  // Warnings leave the exit code at 0; --werror, just below, makes the same source fail with 1.
  EXPECT_EQ(check.exitCode, 0) << "warnings do not stop a build";
  for (const char* line : expected)
    EXPECT_NE(check.err.find(at + line), std::string::npos) << line << "\n" << check.err;
  EXPECT_NE(check.err.find("8 warnings"), std::string::npos) << check.err;
  EXPECT_EQ(Tool("--check '" + source + "' --werror").exitCode, 1);

  // Each mended, no warning is left.
  WriteHostFile(dir_.Sub("support/license.txt"), "Terms.");
  // Each warning is answered in turn: a support folder holding license.txt, PROGRAMFILES defined
  // first, REMOVE tested outside the MAINTENANCE branch, a modal dialog, the files inside a test
  // of the component's state, start=disabled, RESULT tested, and no Create Share statement.
  const std::string mended = Source(
      std::string(kHeader) +
          "support support\n"
          "component Program\n"
          "Get Folder Location PROGRAMFILES programfiles\n"
          "Set Variable P \"$PROGRAMFILES$\\Acme\"\n"
          "If REMOVE equals TRUE\n"
          "  Terminate with Exit Code 0\n"
          "End\n"
          "Display Dialog License modal=yes\n"
          "Get Component State Program PROGRAM\n"
          "If PROGRAM equals TRUE\n"
          "  Install Files targetFolder=$TARGETDIR$ component Program from files/a.txt\n"
          "End\n"
          "Install Service targetFolder=$TARGETDIR$ service=s start=disabled from files/a.txt\n"
          "Apply Changes progressDialog=Progress result=RESULT install=TRUE\n"
          "If RESULT not equals COMPLETE\n"
          "  Terminate with Exit Code 1603\n"
          "End\n",
      "mended.tvs");
  const ToolRun clean = Tool("--check '" + mended + "' --werror");
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
}

TEST_F(BuildToolTest, ComponentsDefinedOnlyForAFirstInstallationAreWarnedOf) {
  const std::string body =
      "If MAINTENANCE equals TRUE\n"
      "  Wizard Loop\n    Display Dialog Components WIZARD\n  End\n"
      "Else\n"
      "  Define Component Program TRUE \"The program\"\n"
      "End\n";
  const ToolRun r = Tool("--check '" + Source(std::string(kHeader) + body) + "'");
  EXPECT_NE(r.err.find(":8:3: warning: the components are defined only when the product is not "
                       "installed"),
            std::string::npos)
      << r.err;
  // Defined before the test of MAINTENANCE: no warning.
  const ToolRun fine =
      Tool("--check '" +
           Source(std::string(kHeader) + "Define Component Program TRUE \"The program\"\n" + body) +
           "'");
  EXPECT_EQ(fine.err.find("components are defined"), std::string::npos) << fine.err;
}

TEST_F(BuildToolTest, APlugInsLibraryIsLookedForAmongTheSupportFiles) {
  const std::string source = std::string(kHeader) +
                             "support support\n"
                             "plugin \"Acme Plug\"\n"
                             "Acme Plug append acme\\sample.so\n"
                             "Set Variable SEEN \"$PLUGGED$\"\n";
  const ToolRun missing = Tool("--check '" + Source(source) + "'");
  // Column 18 is the library path, after the plug-in's name and the word append.
  EXPECT_NE(missing.err.find(":5:18: warning: the plug-in library sample.so is in no support "
                             "folder"),
            std::string::npos)
      << missing.err;
  // A statement of a declared plug-in may define any variable, so $PLUGGED$ draws no
  // undefined-variable warning.
  EXPECT_EQ(missing.err.find("PLUGGED"), std::string::npos)
      << "a plug-in may define any variable: " << missing.err;
  // The file is named Sample.so while the source says sample.so, and the warning goes away, so the
  // lookup ignores case. The literal is split in two so that the E is not read as part of the \x7f
  // escape.
  WriteHostFile(dir_.Sub("support/Sample.so"), "\x7f" "ELF");
  const ToolRun found = Tool("--check '" + Source(source) + "'");
  EXPECT_EQ(found.err.find("warning"), std::string::npos) << found.err;
}

TEST_F(BuildToolTest, TheToolPrintsANewGuidEachTime) {
  const ToolRun a = Tool("--new-guid");
  const ToolRun b = Tool("--new-guid");
  EXPECT_EQ(a.exitCode, 0);
  // The output is a single GUID once its line break is trimmed, and two runs print different ones.
  EXPECT_TRUE(IsGuidText(TrimBlanks(a.out))) << a.out;
  EXPECT_NE(a.out, b.out);
}

TEST_F(BuildToolTest, TheToolWritesNothingForAFaultySource) {
  const ToolRun r = Tool("'" + Source(std::string(kHeader) + "Set Variable A 1\nIf A equals 1\n") +
                         "' -o '" + dir_.Sub("out") + "'");
  EXPECT_EQ(r.exitCode, 1);
  // The whole of stderr is checked: it holds only the unclosed If's report and the line saying
  // nothing was written.
  EXPECT_EQ(r.err, dir_.Sub("setup.tvs") +
                       ":4:1: Insufficient END statements\ntovrin-build: nothing was written\n");
  EXPECT_FALSE(fs::exists(dir_.Sub("out")));
  // No temporary file with .partial in its name may be left in the folder either.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
  }
  // A source that is not there is one fault, the tool's.
  const ToolRun missing = Tool("--check '" + dir_.Sub("none.tvs") + "'");
  EXPECT_EQ(missing.exitCode, 1);
  // A missing source is reported by the tool itself with the system's error text, not as a
  // position in a source.
  EXPECT_EQ(missing.err,
            "tovrin-build: cannot read " + dir_.Sub("none.tvs") + ": No such file or directory\n");
}

TEST_F(BuildToolTest, AFileGoesNowhereButBelowItsTargetFolder) {
  WriteHostFile(dir_.Sub("a.txt"), "a");
  const struct {
    const char* clause;
    const char* why;
  } cases[] = {
      {"from a.txt to ..\\..\\..\\escape", "it climbs out of the target folder"},
      {"from a.txt to sub/../../escape", "it climbs out of the target folder"},
      {"from a.txt to C:\\escape", "it names a drive"},
      {"from a.txt to \\escape", "it starts at the root of a drive"},
      {"from a.txt to /escape", "it starts at the root of a drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clause);
    const std::string source =
        Source(std::string(kHeader) + "Install Files targetFolder=C:\\X " + c.clause + "\n");
    // The output path is several levels deep, yet neither out nor an escape folder may be created.
    const ToolRun r = Tool("'" + source + "' -o '" + dir_.Sub("out/deep/er") + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(":3:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": \"to "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_.Sub("out")));
    EXPECT_FALSE(fs::exists(dir_.Sub("escape")));
  }
  // A driver's setup file is a name in its folder.
  const std::string driver = Source(std::string(kHeader) +
                                    "Install ODBC Driver driver=D targetFolder=C:\\X from a.txt "
                                    "to ..\\setup.dll\n");
  EXPECT_NE(Tool("'" + driver + "' -o '" + dir_.Sub("out") + "'").err.find("it is a file name"),
            std::string::npos);
}

const build::ArchiveItem* FindItem(const build::Compiled& c, const std::string& name) {
  // Returns the first dialog item whose name matches exactly, or nullptr.
  for (const build::ArchiveItem& item : c.dialogs) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

TEST_F(BuildToolTest, DialogsAreCompiledFromTheDefaultsOrTheAuthorsSupportFolder) {
  WriteHostFile(dir_.Sub("ui/Welcome.dfm"),
                "object Welcome: TForm\n  Caption = 'Mine'\n"
                "  object Go: TButton\n    Tag = 1\n  end\nend\n");
  const build::Compiled c = CompileText(std::string(kHeader) +
                                        "support ui\n"
                                        "Display Dialog Welcome\n"
                                        "Display Dialog License\n"
                                        "Display Dialog welcome\n");
  // Welcome and welcome are counted as one dialog, so three statements yield two dialogs, each
  // made of a form plus its rules file.
  ASSERT_EQ(c.dialogs.size(), 4u) << "a form and its rules per dialog, once each";
  const build::ArchiveItem* mine = FindItem(c, "Welcome.dfm");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->contents.substr(0, 1), "\xFF") << "the binary form behind a resource header";
  const dialogs::FormObject form = dialogs::ReadForm(mine->contents, codec_, "Welcome.dfm");
  EXPECT_EQ(form.name, "Welcome");
  ASSERT_EQ(form.children.size(), 1u);
  EXPECT_EQ(form.children[0].name, "Go");
  // The author gave Welcome.dfm but no Welcome.dfm.kazf, so the rules item exists and is empty.
  ASSERT_NE(FindItem(c, "Welcome.dfm.kazf"), nullptr) << "an empty rules file when none is given";
  EXPECT_EQ(FindItem(c, "Welcome.dfm.kazf")->contents, "");

  // The default License reads back to the very model of its text form, with its rules.
  const build::ArchiveItem* license = FindItem(c, "License.dfm");
  ASSERT_NE(license, nullptr);
  std::string text;
  // Looks up the text form of License among the built-in defaults, to compare the compiled one
  // against it.
  for (const auto& [file, contents] : build::DefaultDialogFiles()) {
    if (file == "License.dfm") text = contents;
  }
  EXPECT_EQ(dialogs::ReadForm(license->contents, codec_, "License.dfm"),
            dialogs::ReadForm(text, codec_, "License.dfm"));
  ASSERT_NE(FindItem(c, "License.dfm.kazf"), nullptr);
  EXPECT_NE(FindItem(c, "License.dfm.kazf")->contents.find("NextButton.Enabled := True"),
            std::string::npos);
}

TEST_F(BuildToolTest, EveryDefaultDialogCompiles) {
  std::string body = std::string(kHeader);
  for (const std::string& name : build::DefaultDialogNames())
    body += "Display Dialog " + name + "\n";
  EXPECT_GE(build::DefaultDialogNames().size(), 10u);
  // Each default dialog adds two items, its form and its rules.
  EXPECT_EQ(CompileText(body).dialogs.size(), 2 * build::DefaultDialogNames().size());
}

// The width and height of a PNG file, or 0 x 0 when it is none.
std::pair<uint32_t, uint32_t> PngSize(const std::string& bytes) {
  // A PNG starts with an eight-byte signature followed by the IHDR chunk. Its width and height are
  // big-endian 32-bit words at offsets 16 and 20, so fewer than 24 bytes cannot hold both.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto word = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
      v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {word(16), word(20)};
}

TEST_F(BuildToolTest, ThePreviewDrawsEveryDefaultDialogAndAnAuthorsForm) {
  for (const std::string& name : build::DefaultDialogNames()) {
    SCOPED_TRACE(name);
    // Every default dialog is drawn from the hello example's source and must come out 497 by 360
    // pixels.
    const ToolRun run = Tool("--preview " + name + " '" + TOVRIN_EXAMPLES +
                             "/hello/hello.tvs' -o '" + dir_.Sub(name + ".png") + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(PngSize(ReadHostFile(dir_.Sub(name + ".png"))), std::make_pair(497u, 360u));
  }
  // An author's form: as a file, or by its name in a source's support folder.
  WriteHostFile(dir_.Sub("ui/Mine.dfm"),
                "object Mine: TForm\n  ClientWidth = 300\n  ClientHeight = 200\n"
                "  object Hello: TLabel\n    Caption = 'Hello $TITLE$'\n  end\nend\n");
  // Writes setup.tvs with "support ui", so that the second way of calling the preview can find
  // Mine by name.
  Source(std::string(kHeader) + "support ui\nDisplay Dialog Mine\n");
  for (const std::string& args :
       {"'" + dir_.Sub("ui/Mine.dfm") + "'", "Mine '" + dir_.Sub("setup.tvs") + "'"}) {
    SCOPED_TRACE(args);
    const ToolRun run =
        Tool("--preview " + args + " --set TITLE=There -o '" + dir_.Sub("mine.png") + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The author's ClientWidth and ClientHeight, 300 and 200, set the picture's size.
    EXPECT_EQ(PngSize(ReadHostFile(dir_.Sub("mine.png"))), std::make_pair(300u, 200u));
    // Removed so that the next pass has to write the picture again.
    fs::remove(dir_.Sub("mine.png"));
  }
  const struct {
    std::string args;
    const char* err;
  } faults[] = {
      {"--preview Nope -o x.png", "no dialog \"Nope\": give a form file or a default dialog (Co"},
      {"--preview Welcome", "--preview needs -o FILE.png"},
      {"--preview Welcome --set TITLE -o x.png", "--set takes NAME=VALUE, not \"TITLE\""},
      {"--preview Welcome -o '" + dir_.Sub("no/such/folder/x.png") + "'", "cannot write"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.args);
    const ToolRun run = Tool(fault.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(fault.err), std::string::npos) << run.err;
  }
}

TEST_F(BuildToolTest, AFaultyDialogIsAnErrorAtItsStatement) {
  const struct {
    const char* form;   // ui/Custom.dfm, or nullptr for none
    const char* rules;  // ui/Custom.dfm.kazf, or nullptr for none
    const char* message;
  } cases[] = {
      {nullptr, nullptr, "no dialog \"Custom\": put Custom.dfm in a support folder"},
      {"object Custom: TForm\n  Caption = 'open\n", nullptr, "the dialog Custom cannot be used"},
      {"object Custom: TForm\n  object X: TWidgetThing\n  end\nend\n", nullptr, "TWidgetThing"},
      {"object Custom: TForm\nend\n", "IF (A.B = 1) THEN C.D := 2;\n", "rule 1"},
      {"object Custom: TForm\n  object A: TEdit\n  end\nend\n",
       "\nIF (A.Text = )  THEN  Next.Enabled := False;\n", "no control \"Next\""},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty ui folder, so no file of one case leaks into the next.
    fs::remove_all(dir_.Sub("ui"));
    fs::create_directories(dir_.Sub("ui"));
    if (c.form) WriteHostFile(dir_.Sub("ui/Custom.dfm"), c.form);
    if (c.rules) WriteHostFile(dir_.Sub("ui/Custom.dfm.kazf"), c.rules);
    const std::string error =
        Error(std::string(kHeader) + "support ui\nSet Variable A 1\nDisplay Dialog Custom\n");
    EXPECT_EQ(error.rfind(dir_.Sub("setup.tvs") + ":5:", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(BuildToolTest, TheHelloExampleBuildsDumpsAndDecompilesToTheSameScript) {
  const ToolRun built =
      Tool(std::string("'") + TOVRIN_EXAMPLES + "/hello/hello.tvs' -o '" + dir_.Sub("hello") + "'");
  ASSERT_EQ(built.exitCode, 0) << built.err;
  for (const char* file : {"hello-setup", "hello-setup.res", "kaz.lib"}) {
    EXPECT_TRUE(fs::exists(dir_.Sub("hello/") + file)) << file;
  }
  const ToolRun dump = Tool("--dump '" + dir_.Sub("hello/hello-setup") + "'");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // The dump must label every one of its thirteen sections.
  for (int section = 1; section <= 13; ++section) {
    EXPECT_NE(dump.out.find("Section " + std::to_string(section) + ":"), std::string::npos);
  }
  const CompiledScript original = build::ReadSetupScript(dir_.Sub("hello/hello-setup"), codec_);
  for (size_t i = 0; i < original.StatementCount(); ++i) {
    // Each Install Files statement's header must be listed as a block in the dump and must have
    // its own folder under data/offline/.
    if (original.statementNames[i] != "Install Files") continue;
    const std::string header = original.GetCommandHeader(i, false, false);
    EXPECT_NE(dump.out.find("  block " + header), std::string::npos) << header;
    EXPECT_TRUE(fs::exists(dir_.Sub("hello/data/offline/") + header));
  }

  // The built setup is turned back into a source under again/, with its dialogs written out beside
  // it in text form.
  const ToolRun decompiled = Tool("--decompile '" + dir_.Sub("hello/hello-setup") + "' -o '" +
                                  dir_.Sub("again/hello.tvs") + "'");
  ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
  EXPECT_EQ(ReadHostFile(dir_.Sub("again/hello-files/support/Welcome.dfm")).substr(0, 23),
            "object Welcome: TForm\n ")
      << "dialogs come back in the text form";
  const ToolRun rebuilt =
      Tool("'" + dir_.Sub("again/hello.tvs") + "' -o '" + dir_.Sub("rebuilt") + "'");
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
  CompiledScript again = build::ReadSetupScript(dir_.Sub("rebuilt/hello-setup"), codec_);
  // The revision code changes with every build, and the source positions name lines of the
  // regenerated source, so both are copied from the first build before the two scripts are
  // compared as text.
  again.revisionCode = original.revisionCode;
  again.sourcePositions = original.sourcePositions;
  EXPECT_EQ(WriteCompiledScript(again, codec_), WriteCompiledScript(original, codec_));
  // Only the sizes of the two .res files are compared.
  EXPECT_EQ(ReadHostFile(dir_.Sub("rebuilt/hello-setup.res")).size(),
            ReadHostFile(dir_.Sub("hello/hello-setup.res")).size());
}

TEST_F(BuildToolTest, WebMediaGoIntoTheirOwnArchiveWithTheirPassword) {
  WriteHostFile(dir_.Sub("big/data.bin"), std::string(1000, 'x'));
  const build::Compiled c = CompileText(
      std::string(kHeader) +
      "web-media extras password \"p@ss wörd\"\n"
      "Install Files targetFolder=$TARGETDIR$ media extras from big/data.bin to data\n");
  EXPECT_EQ(c.script.mediaNames[0], "extras\\");
  // The password, with its blank and its non-ASCII letter, reads back through the code page.
  EXPECT_EQ(c.script.GetWebMediaPassword("extras", codec_), "p@ss wörd");
  ASSERT_EQ(c.files.size(), 1u);
  // The file goes into the extras block rather than the offline one.
  EXPECT_EQ(c.files[0].block, "extras");
}

TEST_F(BuildToolTest, TheControlFlowExampleEndsWithTheCodeItsReadmePromises) {
  const ToolRun built = Tool(std::string("'") + TOVRIN_EXAMPLES +
                             "/control-flow/control-flow.tvs' -o '" + dir_.Sub("cf") + "'");
  ASSERT_EQ(built.exitCode, 0) << built.err;
  // TOVRIN_MACHINE points the built setup at a machine folder inside the test's folder, and /s
  // runs it silently.
  const std::string command =
      "TOVRIN_MACHINE='" + dir_.Sub("machine") + "' '" + dir_.Sub("cf/control-flow") + "' /s";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 3);
  // The README must state the same exit code 3 that the run returns.
  EXPECT_NE(
      ReadHostFile(std::string(TOVRIN_EXAMPLES) + "/control-flow/README.md").find("exit code 3"),
      std::string::npos);
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST(VariablesPage, NamesEveryVariableTheEngineDefines) {
  TVariableManager vars;
  DefineValidationVariables(vars);
  std::vector<std::string> all;
  vars.ListAll(all);
  const std::string page = test::ReadHostFile(std::string(TOVRIN_DOCS) + "/variables.md");
  // The loop takes every second entry of the list, starting with the first, as a name, and looks
  // for it uppercased and in backticks on the page.
  ASSERT_GT(all.size(), 100u);
  for (size_t i = 0; i < all.size(); i += 2) {
    EXPECT_NE(page.find("`" + AsciiUpper(all[i]) + "`"), std::string::npos)
        << all[i] << " is not in docs/variables.md";
  }
}

TEST(CommandReference, TheDocumentAndTheEditorGrammarAreTheCatalogues) {
  // The reference page and the editor grammar are generated from the tool's catalogues and must
  // equal them byte for byte.
  EXPECT_EQ(test::ReadHostFile(std::string(TOVRIN_DOCS) + "/commands.md"),
            build::CommandReference())
      << "docs/commands.md is out of date: regenerate it with tovrin-build --commands";
  EXPECT_EQ(test::ReadHostFile(std::string(TOVRIN_DOCS) +
                               "/../editors/vscode/syntaxes/tovrin.tmLanguage.json"),
            build::EditorGrammar())
      << "the editor grammar is out of date: regenerate it with tovrin-build --grammar";
}

}  // namespace
}  // namespace tovrin
