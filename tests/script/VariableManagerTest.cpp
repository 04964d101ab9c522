/*
 * Pins the behaviour of TVariableManager and the text helpers around it: names that ignore case
 * but keep their first spelling, a version counter that moves only on real changes, and $NAME$
 * expansion that expands values again but stops on cycles. Further tests cover path expansion,
 * which silent runs let override command-line values, and reading references and truth text. They
 * also cover #NAME# compile-time expansion, the comma-text list format, and export and import of
 * the whole store. The last test runs reads, writes and imports on several threads at once.
 */
#include "script/VariableManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "script/CommaText.h"

namespace tovrin {
namespace {

TEST(VariableManager, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  TVariableManager vars;
  vars.SetValue("TargetDir", "C:\\App");
  vars.SetValue("TARGETDIR", "C:\\Other");
  EXPECT_EQ(vars.GetValue("targetdir"), "C:\\Other");
  vars.SetValue("", "ignored");
  EXPECT_FALSE(vars.Exists(""));
  vars.SetValue("Empty", "");
  EXPECT_TRUE(vars.Exists("EMPTY"));
  EXPECT_FALSE(vars.Exists("Missing"));
  std::vector<std::string> all;
  // ListAll fills name and value alternately and returns the item count, here 4 for two variables;
  // the second assignment kept the first spelling "TargetDir".
  EXPECT_EQ(vars.ListAll(all), 4u);
  EXPECT_EQ(all, (std::vector<std::string>{"TargetDir", "C:\\Other", "Empty", ""}));
  vars.Remove("targetDIR");
  EXPECT_FALSE(vars.Exists("TargetDir"));
}

TEST(VariableManager, TheVersionMovesWithEveryChangeAndOnlyThen) {
  TVariableManager vars;
  const struct {
    const char* what;
    std::function<void()> change;
    bool moves;
  } steps[] = {
      {"a new variable", [&] { vars.SetValue("A", "1"); }, true},
      {"the same value again", [&] { vars.SetValue("a", "1"); }, false},
      {"a new value", [&] { vars.SetValue("A", "2"); }, true},
      {"an assignment of the same value", [&] { vars.AssignVariable("A", "2", "Test"); }, false},
      {"a removal", [&] { vars.Remove("A"); }, true},
      {"a removal of nothing", [&] { vars.Remove("A"); }, false},
      {"an import", [&] { vars.ImportVariables("B,1"); }, true},
      {"a clear", [&] { vars.Clear(); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Only a change of the version is checked, not by how much it moves.
    const uint64_t before = vars.Version();
    step.change();
    EXPECT_EQ(vars.Version() != before, step.moves);
  }
}

TEST(VariableManager, ExpansionTable) {
  TVariableManager vars;
  vars.SetValue("A", "x");
  vars.SetValue("B", "$A$y");
  vars.SetValue("REF", "$B$");
  vars.SetValue("EMPTY", "");
  vars.SetValue("Q", "say \"hi\"");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"$A$$A$", "xx"},
      {"$5$A$", "$5x"},  // 5 is no variable; its closing "$" opens the next reference
      {"$A", "$A"},      // no closing "$"
      {"$REF$", "xy"},   // values are expanded again
      {"[$EMPTY$]", "[]"},
      {"$$", "$$"},
      {"$missing$ and $A$", "$missing$ and x"},
      {"$a$", "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vars.Expand(c.in), c.out) << c.in;
  // Each substituted value is wrapped in quotes as it stands; the quotes inside Q are not doubled
  // or escaped.
  EXPECT_EQ(vars.ExpandQuoted("$A$ = $Q$"), "\"x\" = \"say \"hi\"\"");
}

TEST(VariableManager, ExpansionOfAValueLeadingBackToItselfStops) {
  TVariableManager vars;
  vars.SetValue("A", "x$B$");
  vars.SetValue("B", "$A$");
  const std::string out = vars.Expand("$A$");
  // A cycle has no end, so expansion is capped; the 20 leaves room for the last round past
  // kMaxExpandedSize.
  EXPECT_LE(out.size(), TVariableManager::kMaxExpandedSize + 20);
  EXPECT_EQ(out.rfind("xxxx", 0), 0u);
  vars.SetValue("C", "$C$$C$");  // doubles on each round
  // One round can double the text, so the bound is twice the cap.
  EXPECT_LE(vars.Expand("$C$").size(), 2 * TVariableManager::kMaxExpandedSize);
}

TEST(VariableManager, PathExpansionCollapsesDoubledBackslashes) {
  TVariableManager vars;
  vars.SetValue("DIR", "C:\\Program Files\\");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"$DIR$\\App", "C:\\Program Files\\App"},
      {"\\\\server\\share\\\\x", "\\\\server\\share\\x"},
      {"a\\\\\\b", "a\\\\b"},  // three become two
      {"\\\\\\x", "\\\\\\x"},  // a network path keeps its two leading ones
  };
  for (const Case& c : cases)
    EXPECT_EQ(vars.ExpandPath(c.in), c.out) << c.in;
}

TEST(VariableManager, DefineAndAssignFollowTheCommandLineInSilentRuns) {
  TVariableManager vars;
  vars.DefineVariable("A", "$a$", "test");
  EXPECT_TRUE(vars.Exists("A"));
  EXPECT_EQ(vars.GetValue("A"), "") << "a variable never holds its own reference";
  // The command-line assignments are a flat list of name, value pairs.
  vars.SetCommandLineAssignments({"TARGETDIR", "D:\\App"});
  vars.DefineVariable("TargetDir", "D:\\App", std::string(kInjectSource));
  vars.SetSilent(true);
  // In a silent run, a variable named on the command line keeps that value against assignments and
  // definitions from other sources; only kInjectSource may replace it.
  vars.AssignVariable("targetdir", "C:\\Elsewhere", "Set Variable Action");
  EXPECT_EQ(vars.GetValue("TARGETDIR"), "D:\\App");
  vars.DefineVariable("TARGETDIR", "C:\\Elsewhere", "Initialization");
  EXPECT_EQ(vars.GetValue("TARGETDIR"), "D:\\App");
  vars.AssignVariable("TARGETDIR", "E:\\Injected", std::string(kInjectSource));
  EXPECT_EQ(vars.GetValue("TARGETDIR"), "E:\\Injected");
  vars.SetSilent(false);
  // Outside silent runs, the command-line value no longer wins.
  vars.AssignVariable("TARGETDIR", "C:\\Interactive", "Set Variable Action");
  EXPECT_EQ(vars.GetValue("TARGETDIR"), "C:\\Interactive");
  vars.AssignVariable("NEW", "made", "x");
  EXPECT_EQ(vars.GetValue("NEW"), "made");
}

TEST(VariableManager, ReferencesAndTruth) {
  TVariableManager vars;
  vars.SetValue("A", "$B$");
  vars.SetValue("B", "b");
  EXPECT_EQ(vars.ReadReference("$A$"), "b");
  // A reference is read with or without its "$" marks and is expanded, so A yields B's value.
  EXPECT_EQ(vars.ReadReference("A"), "b");
  EXPECT_EQ(vars.ReadReference("NOPE"), "");
  EXPECT_EQ(vars.ReadReferenceOrMarker("NOPE"), kUndefinedMarker);
  EXPECT_TRUE(vars.IsDefinedReference("$A$", true));
  EXPECT_FALSE(vars.IsDefinedReference("$NOPE$", true));
  // The second argument decides plain text: with true it counts as defined, with false it counts
  // only if it names an existing variable, as B does.
  EXPECT_TRUE(vars.IsDefinedReference("just text", true));
  EXPECT_FALSE(vars.IsDefinedReference("just text", false));
  EXPECT_TRUE(vars.IsDefinedReference("B", false));
  EXPECT_EQ(StripReference("$NAME$"), "NAME");
  // Only a single whole $NAME$ is stripped; anything else gives an empty name.
  EXPECT_EQ(StripReference("$A$B$"), "");
  EXPECT_EQ(StripReference("NAME"), "");
  EXPECT_EQ(VariableName("$X$"), "X");
  for (const char* t : {"true", "TRUE", "-1", "True"})
    EXPECT_TRUE(IsTrueText(t)) << t;
  // Only "true" in any case or exactly "-1" is true; "1", "yes" and padded text are not.
  for (const char* f : {"1", "yes", "", "FALSE", " TRUE"})
    EXPECT_FALSE(IsTrueText(f)) << f;
  EXPECT_EQ(NewlineToLineBreak("a$newline$b$NEWLINE$"), "a\r\nb\r\n");
  // $newline$ is matched in any case, while only CRLF turns back into $NEWLINE$; a lone LF stays.
  EXPECT_EQ(LineBreakToNewline("a\r\nb\nc"), "a$NEWLINE$b\nc");
}

TEST(VariableManager, CompileTimeExpansion) {
  // A flat list of name, value pairs; names match in any case, and values are expanded again, so
  // TITLE gives "Acme 2.0".
  const std::vector<std::string> pairs = {"TITLE", "Acme #VERSION#", "version", "2.0",
                                          "LOOP",  "#LOOP#!",        "SWID",    "regid.x"};
  EXPECT_EQ(ExpandCompileTime("#title# setup", pairs), "Acme 2.0 setup");
  EXPECT_EQ(ExpandCompileTime("no refs", pairs), "no refs");
  EXPECT_EQ(ExpandCompileTime("#UNKNOWN#", pairs), "#UNKNOWN#");
  // LOOP refers to itself, yet expansion ends, with at least three rounds of "!".
  EXPECT_NE(ExpandCompileTime("#LOOP#", pairs).find("!!!"), std::string::npos);
  EXPECT_EQ(GetSoftwareId(pairs), "regid.x");
  EXPECT_EQ(GetSoftwareId({}), "");
}

TEST(CommaText, RoundTripsAnyItems) {
  const std::vector<std::vector<std::string>> lists = {
      {"a", "b"},    {"with,comma", "with \"quote\"", "with blank", ""},
      {""},          {},
      {"", "", "x"}, {"tab\there", "new\r\nline"},
  };
  for (const auto& list : lists)
    EXPECT_EQ(FromCommaText(ToCommaText(list)), list);
  EXPECT_EQ(ToCommaText({"a b", "c"}), "\"a b\",c");
  EXPECT_EQ(ToCommaText({""}), "\"\"");
  // Blanks around items are dropped and a trailing comma adds an empty last item; unquoted blanks
  // split items, and doubled quotes inside quotes give one quote.
  EXPECT_EQ(FromCommaText("  a , b,"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(FromCommaText("a b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(FromCommaText("\"x\"\"y\""), (std::vector<std::string>{"x\"y"}));
}

TEST(VariableManager, ExportAndImportKeepEveryValue) {
  TVariableManager vars;
  vars.SetValue("Commas", "a,b");
  vars.SetValue("Quotes", "say \"x\"");
  vars.SetValue("Empty", "");
  vars.SetValue("Lines", "1\r\n2");
  const std::string exported = vars.ExportVariables();
  TVariableManager other;
  other.SetValue("Gone", "x");
  other.ImportVariables(exported);
  // Import replaces the whole store, so a variable absent from the exported text is gone.
  EXPECT_FALSE(other.Exists("Gone"));
  std::vector<std::string> a;
  std::vector<std::string> b;
  vars.ListAll(a);
  other.ListAll(b);
  EXPECT_EQ(a, b);
  other.ImportVariables("A,1,B");  // an odd last item is ignored
  EXPECT_EQ(other.GetValue("A"), "1");
  EXPECT_FALSE(other.Exists("B"));
}

TEST(VariableManager, ThreadsNeverSeeAnEmptyStoreWhileItIsReplaced) {
  TVariableManager vars;
  vars.SetValue("KEEP", "1");
  const std::string exported = vars.ExportVariables();
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  std::thread reader([&] {
    while (!stop) {
      // A miss means a reader saw KEEP absent or changed while the store was being replaced.
      if (vars.GetValue("KEEP") != "1") ++misses;
      vars.Expand("$KEEP$ $KUVO_thProgress$");
    }
  });
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      vars.SetValue("KUVO_thProgress", std::to_string(i));
  });
  // The main thread replaces the store 2000 times while the writer thread keeps setting another
  // variable.
  for (int i = 0; i < 2000; ++i)
    vars.ImportVariables(exported);
  writer.join();
  stop = true;
  reader.join();
  EXPECT_EQ(misses.load(), 0);
}

}  // namespace
}  // namespace tovrin
