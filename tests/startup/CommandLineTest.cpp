/*
 * Checks how a setup's raw command line is parsed: the text after the program path, the silent
 * switch, the trace log path, NAME=value assignments and the update options. It also checks how
 * arguments split at blanks outside quotes, how a rebuilt line reads back, and where the startup
 * window goes beside a splash. Each case table runs in a loop, and the raw line is streamed into
 * every expectation so that a failure names its case.
 */
#include "startup/CommandLine.h"

#include <gtest/gtest.h>

#include "startup/Startup.h"

namespace tovrin {
namespace {

TEST(CommandLine, TextSwitchesOptionsAndAssignments) {
  struct Case {
    std::string raw;
    std::string text;
    bool silent;
    std::string trace;
    std::vector<std::string> assignments;
  };
  // Only /s, -S and /QN count as silent; /silent does not. The trace path is lowercased, and of
  // two -l options the first wins. A name is uppercased and its value is everything after the
  // first '=', so a=b=c gives A and b=c, and x=1 X=2 keeps both pairs.
  const Case cases[] = {
      {"\"C:\\My Setup\\setup.exe\" /s TARGETDIR=C:\\X",
       "/s TARGETDIR=C:\\X",
       true,
       "",
       {"TARGETDIR", "C:\\X"}},
      {"setup.exe", "", false, "", {}},
      {"setup.exe -S", "-S", true, "", {}},
      {"setup.exe /QN", "/QN", true, "", {}},
      {"setup.exe /silent", "/silent", false, "", {}},
      {"setup.exe /L=C:\\Logs\\Setup.LOG",
       "/L=C:\\Logs\\Setup.LOG",
       false,
       "c:\\logs\\setup.log",
       {}},
      {"setup.exe -l=first /l=second", "-l=first /l=second", false, "first", {}},
      {"setup.exe \"title=Example Product\" /x=1 -y=2",
       "\"title=Example Product\" /x=1 -y=2",
       false,
       "",
       {"TITLE", "Example Product"}},
      {"setup.exe a=b=c", "a=b=c", false, "", {"A", "b=c"}},
      // A marker inside an argument does not make it an option.
      {"setup.exe URL=http://h/l=x", "URL=http://h/l=x", false, "", {"URL", "http://h/l=x"}},
      {"setup.exe x=1 X=2", "x=1 X=2", false, "", {"X", "1", "X", "2"}},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(c.raw);
    EXPECT_EQ(cl.text, c.text) << c.raw;
    EXPECT_EQ(cl.silent, c.silent) << c.raw;
    EXPECT_EQ(cl.traceLogPath, c.trace) << c.raw;
    EXPECT_EQ(cl.assignments, c.assignments) << c.raw;
  }
  const CommandLine update = ParseCommandLine("s.exe /UpdateSetup /g=X:\\GPO\\S.EXE /m=M /p=P");
  EXPECT_TRUE(update.update);
  EXPECT_EQ(update.groupPolicyPath, "x:\\gpo\\s.exe");
  EXPECT_EQ(update.packagePath, "m");
  EXPECT_EQ(update.patchSource, "p");
}

TEST(CommandLine, ArgumentsSplitAtBlanksOutsideQuotes) {
  // Quoted spans join their neighbours, so "b c"d is the one argument b cd. A tab splits like a
  // blank, e"" is just e, and a lone "" is an empty argument.
  EXPECT_EQ(SplitArguments("  a \"b c\"d\te\"\" \"\""),
            (std::vector<std::string>{"a", "b cd", "e", ""}));
  // The command line a host process is rebuilt into reads back as its arguments.
  const std::vector<std::string> args = {"/s", "TITLE=Acme Setup", "", "PATH=C:\\a b\\",
                                         "Q=say \"x\""};
  const std::string raw = BuildRawCommandLine("Z:\\dist\\setup.exe", args);
  // Arguments with blanks, or empty ones, are quoted. The inner quotes of Q=say "x" are not
  // carried over, so that argument reads back as Q=say x.
  EXPECT_EQ(raw,
            "\"Z:\\dist\\setup.exe\" /s \"TITLE=Acme Setup\" \"\" \"PATH=C:\\a b\\\" "
            "\"Q=say x\"");
  const CommandLine cl = ParseCommandLine(raw);
  EXPECT_EQ(cl.arguments,
            (std::vector<std::string>{"/s", "TITLE=Acme Setup", "", "PATH=C:\\a b\\", "Q=say x"}));
  EXPECT_EQ(cl.text, "/s \"TITLE=Acme Setup\" \"\" \"PATH=C:\\a b\\\" \"Q=say x\"");
}

TEST(StartupWindow, SitsBelowTheSplashAndStaysOnTheScreen) {
  struct Case {
    WindowRect splash;
    int left, top;
  };
  // Splash {100, 900, 400, 300} would put the window's top at 900 + 300 + 25 = 1225, below a 1080
  // screen, so it is pulled up to 1080 - 89 - 45. Likewise a left of 1800 + 200 + 50 = 2050
  // becomes 1920 - 369 - 25.
  const Case cases[] = {
      {{100, 100, 400, 300}, 350, 425},  // half the splash width + 50, below it + 25
      {{100, 900, 400, 300}, 350, 1080 - 89 - 45},
      {{1800, 100, 400, 300}, 1920 - 369 - 25, 425},
  };
  for (const Case& c : cases) {
    const WindowRect r = PlaceStartupWindow(c.splash, 369, 89, 1920, 1080);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
  }
}

}  // namespace
}  // namespace tovrin
