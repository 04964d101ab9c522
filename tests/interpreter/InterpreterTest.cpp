/*
 * Tests the script interpreter by building small scripts with ScriptBuilder, running each through
 * ScriptRun on a TestMachine shared by the whole suite, and checking the result. The fixture's Run
 * hooks onStatement so that every Comment reached adds its expanded text to a trace. Tests then
 * compare that trace, the exit code, the message boxes recorded by RecordingUi and the calls
 * recorded by FakeDialogs. Because the machine outlives each test, files and windows that one test
 * creates stay on it for later tests.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "interpreter/Conditions.h"
#include "interpreter/ScriptRun.h"
#include "script/EngineError.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ScriptBuilder;

// Dialogs that answer from a script of results and remember what they showed.
class FakeDialogs : public DialogService {
 public:
  // Every call records its name, and modeless calls get a suffix. Modal calls take queued answers
  // front first.
  DialogResult Show(const std::string& key, const std::string& name, bool modal) override {
    shown.push_back(name + (modal ? "" : "(modeless)"));
    (void)key;
    // A modeless dialog returns handle 777 without using an answer, so a queue written for modal
    // dialogs stays in step.
    if (!modal) return {kDialogNotModal, "", 777};
    // With no answers left, every modal dialog answers Next, so a wizard keeps going forward
    // instead of failing.
    if (answers.empty()) return {kDialogNext, "", 0};
    DialogResult r = answers.front();
    answers.pop_front();
    return r;
  }
  void Hide() override { shown.push_back("hide"); }
  void Release(const std::string&) override { ++released; }
  uint64_t ActiveDialogWindow() const override { return 0; }
  // Returns false after recording the text and the position. The progress test expects a PROGRESS
  // of 150 to arrive here as 100.
  bool UpdateProgressDisplay(std::string_view text, bool, int64_t, int64_t,
                             int64_t position) override {
    shown.push_back("progress " + std::string(text) + " " + std::to_string(position));
    return false;
  }
  void SetTaskbarPause(bool enter, bool error, bool) override {
    shown.push_back(std::string("taskbar ") + (enter ? "enter" : "leave") +
                    (error ? " error" : ""));
  }
  void HideToTray(bool hide) override { shown.push_back(hide ? "to tray" : "from tray"); }
  // Answers true to every request, so the run treats the close as accepted; the window number is
  // recorded so a test can count the requests.
  bool WindowCloseRequested(uint64_t window) override {
    shown.push_back("close request " + std::to_string(window));
    return true;
  }

  std::deque<DialogResult> answers;
  std::vector<std::string> shown;
  int released = 0;
};

// Builders of common statements. T holds "yes": If(true) tests T = yes.
std::pair<std::string, std::vector<std::string>> Cond(const char* name, bool holds) {
  // The result is If-style parameters: variable T, comparison code "0", the value "yes" or "no",
  // and "FALSE" for no negation. With T set to "yes" by the fixture, holds=true makes the
  // condition true.
  return {name, {"T", "0", holds ? "yes" : "no", "FALSE"}};
}

class InterpreterTest : public ::testing::Test {
 public:
  // A single machine serves every test in the suite and is deleted only in TearDownTestSuite.
  static void SetUpTestSuite() { machine_ = new test::TestMachine(); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }
  // Every script starts by setting T, which the conditions of Cond() test.
  InterpreterTest() { builder_.Add("Set Variable", {"T", "yes"}); }

  // Appends one statement and returns the fixture, so a script is written as one chain of calls.
  InterpreterTest& S(const std::string& name, const std::vector<std::string>& params = {}) {
    builder_.Add(name, params);
    return *this;
  }
  InterpreterTest& S(const std::pair<std::string, std::vector<std::string>>& st) {
    return S(st.first, st.second);
  }
  // A trace point: the run records the expanded text of each Comment it passes.
  InterpreterTest& C(const std::string& mark) { return S("Comment", {mark}); }
  // Disables the statement added just before it: in .C("B").Off(), B is the one disabled.
  InterpreterTest& Off() {
    builder_.Disabled();
    return *this;
  }

  // Runs what was built; returns the trace points passed, separated by blanks.
  std::string Run(bool withDialogs = false) {
    // Each Run rebuilds from everything added so far, so calling Run twice reruns the same script.
    // script_ is a member because the hook below reads it during the run.
    script_ = builder_.Build();
    // Without withDialogs no DialogService is set, and dialog commands fail as a runtime error.
    ScriptServices services(machine_->platform(), ui_);
    if (withDialogs) services.dialogs = &dialogs_;
    ScriptRun run(script_, vars_, services, commands_);
    std::string trace;
    // The mark is expanded when its Comment is reached, so it shows variable values at that point
    // of the run.
    run.onStatement = [&](size_t i) {
      if (script_.statementNames[i] == "Comment") {
        trace += (trace.empty() ? "" : " ") + vars_.Expand(script_.Parameter(i, 1));
      }
    };
    // The tests expect 0 for a normal end, 11 for a runtime error and the given code for Terminate
    // with Exit Code.
    exitCode_ = run.Run();
    return trace;
  }

  static test::TestMachine* machine_;
  ScriptBuilder builder_;
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  FakeDialogs dialogs_;
  // Commands without a handler in this table end the run with "Command not available".
  CommandTable commands_ = BuiltCommands();
  uint32_t exitCode_ = 0;
};

test::TestMachine* InterpreterTest::machine_ = nullptr;

// The Else branch is skipped and the run resumes after End.
TEST_F(InterpreterTest, IfChainsRunExactlyOneBranch) {
  S(Cond("If", true)).C("A").S("Else").C("B").S("End").C("Z");
  EXPECT_EQ(Run(), "A Z");
}

TEST_F(InterpreterTest, ElseRunsWhenNothingHolds) {
  S(Cond("If", false)).C("A").S(Cond("Else If", false)).C("B").S("Else").C("C").S("End").C("Z");
  EXPECT_EQ(Run(), "C Z");
}

// Only the first Else If that holds runs; a later one that also holds does not.
TEST_F(InterpreterTest, TheFirstElseIfThatHoldsWins) {
  S(Cond("If", false)).C("A").S(Cond("Else If", true)).C("B").S(Cond("Else If", true)).C("C");
  S("Else").C("D").S("End").C("Z");
  EXPECT_EQ(Run(), "B Z");
}

TEST_F(InterpreterTest, AnIfWithoutElseThatFailsContinuesAfterItsEnd) {
  S(Cond("If", false)).C("A").S("End");
  // The chain left nothing open: a following chain behaves normally.
  S(Cond("If", true)).C("B").S(Cond("Else If", true)).C("C").S("End").C("Z");
  EXPECT_EQ(Run(), "B Z");
}

// The outer If holds and the inner If fails, so the inner Else If runs B and the inner Else is
// skipped. D follows, then the outer Else is skipped, giving "B D Z".
TEST_F(InterpreterTest, NestedChainsAreEvaluatedInsideARunningBranch) {
  // The inner Else If is reached by a skip inside the outer branch that runs: it is evaluated.
  S(Cond("If", true));
  S(Cond("If", false)).C("A").S(Cond("Else If", true)).C("B").S("Else").C("C").S("End");
  C("D").S("Else").C("E").S("End").C("Z");
  EXPECT_EQ(Run(), "B D Z");
}

// The skip past the outer If has to pass the inner End without treating it as the outer one, so
// the outer Else If is still evaluated. That leads to the second inner chain, where D runs.
TEST_F(InterpreterTest, NestedChainsInsideASkippedBranchAreSkippedWhole) {
  S(Cond("If", false));
  S(Cond("If", true)).C("A").S("Else").C("B").S("End");
  S(Cond("Else If", true));
  S(Cond("If", false)).C("C").S(Cond("Else If", true)).C("D").S("End");
  S("Else").C("E").S("End").C("Z");
  EXPECT_EQ(Run(), "D Z");
}

// The first End is disabled, so B stays inside the failed If and only the second End closes it.
TEST_F(InterpreterTest, DisabledStatementsCloseNothing) {
  S(Cond("If", false)).C("A").S("End").Off().C("B").S("End").C("Z");
  EXPECT_EQ(Run(), "Z");
}

// Continue goes back to the While test, which now fails. Repeat passes with N = x, xx, xxx until
// the Until holds. Break leaves a Repeat whose Until never holds.
TEST_F(InterpreterTest, LoopsWithContinueAndBreak) {
  S("Set Variable", {"X", "go"});
  S("While", {"X", "0", "go", "FALSE"}).C("W").S("Set Variable", {"X", "stop"});
  S("Continue").C("never").S("Wend");
  S("Set Variable", {"N", ""});
  S("Repeat").S("Set Variable", {"N", "x$N$"}).C("R$N$").S("Until", {"N", "0", "xxx", "FALSE"});
  S("Repeat").C("once").S("Break").C("never").S("Until", {"T", "0", "never", "FALSE"});
  C("Z");
  EXPECT_EQ(Run(), "W Rx Rxx Rxxx once Z");
}

// "a,,b," yields only a and b, an empty list runs no pass, and an empty delimiter gives one item
// for the whole text. Loop variables no longer exist after the loop.
TEST_F(InterpreterTest, ForEachSkipsEmptyItemsAndCleansUp) {
  S("For Each", {"ITEM", ",", "a,,b,"}).C("$ITEM$").S("Next");
  S("For Each", {"E", ",", ""}).C("never").S("Next");
  S("For Each", {"W", "", "a,b"}).C("whole $W$").S("Next");
  C("Z");
  EXPECT_EQ(Run(), "a b whole a,b Z");
  EXPECT_FALSE(vars_.Exists("ITEM"));
  EXPECT_FALSE(vars_.Exists("E"));
}

// Break ends only the inner loop on its first item, so each outer pass traces one inner item
// before "after".
TEST_F(InterpreterTest, BreakInANestedForEachLeavesOnlyTheInnerLoop) {
  S("For Each", {"O", "|", "1|2"});
  S("For Each", {"I", "|", "a|b"}).C("$O$$I$");
  S(Cond("If", true)).S("Break").S("End").S("Next");
  C("after $O$").S("Next").C("Z");
  EXPECT_EQ(Run(), "1a after 1 2a after 2 Z");
  EXPECT_FALSE(vars_.Exists("I"));
}

// The label matches despite different case. After jumping out of the If, the next chain evaluates
// its Else If as usual, giving E.
TEST_F(InterpreterTest, GoToLeavesTheIfItJumpsOutOf) {
  S(Cond("If", true)).S("GoTo Label", {"target"}).C("A").S("End").C("B");
  S("Label", {"TARGET"}).C("C");
  S(Cond("If", false)).C("D").S(Cond("Else If", true)).C("E").S("End").C("Z");
  EXPECT_EQ(Run(), "C E Z");
}

// Ignore runs nothing, and B and D are disabled, leaving "A C".
TEST_F(InterpreterTest, IgnoredAndDisabledStatementsAreSteppedOver) {
  C("A").S("Ignore", {"x"}).C("B").Off().C("C").C("D").Off();
  EXPECT_EQ(Run(), "A C");
}

// The If holds on the second item, so the trace holds only "a": the Comment comes after the If.
TEST_F(InterpreterTest, TerminateWithExitCodeEndsTheRun) {
  S("For Each", {"X", "|", "a|b|c"});
  S("If", {"X", "0", "b", "FALSE"}).S("Terminate with Exit Code", {"42"}).S("End");
  C("$X$").S("Next").C("Z");
  EXPECT_EQ(Run(), "a");
  EXPECT_EQ(exitCode_, 42u);
}

TEST_F(InterpreterTest, ANonNumericExitCodeIsZero) {
  S("Terminate with Exit Code", {"forty"}).C("never");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(exitCode_, 0u);
}

// Answers: Next on Welcome, Next on Folder, Back on Ready goes to Folder again, then Next twice.
// After the last dialog the loop ends with WIZ = NEXT. The "Comment" inside the loop is traced as
// "inside" but not checked. These dialogs show no modeless suffix even though the third parameter
// is FALSE.
TEST_F(InterpreterTest, WizardLoopGoesForwardAndBack) {
  S("Wizard Loop");
  S("Display Dialog", {"Welcome", "WIZ", "FALSE", "", "", ""});
  S("Comment", {"inside"});
  S("Display Dialog", {"Folder", "WIZ", "FALSE", "", "", ""});
  S("Display Dialog", {"Ready", "WIZ", "FALSE", "", "", ""});
  S("End").C("after $WIZ$");
  dialogs_.answers = {{kDialogNext, "", 0},
                      {kDialogNext, "", 0},
                      {kDialogBack, "", 0},
                      {kDialogNext, "", 0},
                      {kDialogNext, "", 0}};
  EXPECT_EQ(Run(true), "after NEXT");
  EXPECT_EQ(dialogs_.shown,
            (std::vector<std::string>{"Welcome", "Folder", "Ready", "Folder", "Ready"}));
}

// The second Run reuses the same script, since the builder is unchanged.
TEST_F(InterpreterTest, BackOnTheFirstDialogOrCancelLeavesTheLoop) {
  S("Wizard Loop");
  S("Display Dialog", {"One", "WIZ", "", "", "", ""});
  S("Display Dialog", {"Two", "WIZ", "", "", "", ""});
  S("End").C("after $WIZ$");
  dialogs_.answers = {{kDialogBack, "", 0}};
  EXPECT_EQ(Run(true), "after BACK");
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"One"}));

  dialogs_.shown.clear();
  dialogs_.answers = {{kDialogNext, "", 0}, {kDialogCancel, "", 0}};
  EXPECT_EQ(Run(true), "after CANCEL");
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"One", "Two"}));
}

// Skipped is not shown because its fourth parameter names SKIP, which holds TRUE. The custom
// button arrives upper-cased in R. WINDOWHANDLE is 0 after a modal dialog, 777 after the modeless
// one and 0 again after Hide Dialog.
TEST_F(InterpreterTest, DisplayDialogOutsideAWizardLoop) {
  S("Set Variable", {"SKIP", "TRUE"});
  S("Display Dialog", {"Skipped", "R", "TRUE", "SKIP", "", "TRUE"});
  S("Display Dialog", {"Modal", "R", "TRUE", "", "", ""}).C("$R$ $WINDOWHANDLE$");
  S("Display Dialog", {"Progress", "R", "FALSE", "", "", ""}).C("$R$ $WINDOWHANDLE$");
  S("Hide Dialog").C("$WINDOWHANDLE$");
  dialogs_.answers = {{kDialogCustomButton, "Details", 0}};
  EXPECT_EQ(Run(true), "DETAILS 0 NOTMODAL 777 0");
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"Modal", "Progress(modeless)", "hide"}));
}

// Both assignments refresh at once. The 150 is shown as 100.
TEST_F(InterpreterTest, SettingProgressRefreshesTheDialogAtOnce) {
  S("Set Variable", {"PROGRESSTEXT", "Copying"}).S("Set Variable", {"PROGRESS", "150"});
  Run(true);
  EXPECT_EQ(dialogs_.shown,
            (std::vector<std::string>{"progress Copying 0", "progress Copying 100"}));
}

// Create Share has a catalogue row but no handler in BuiltCommands. The run stops before "never",
// with exit code 11 and one error box.
TEST_F(InterpreterTest, ACommandNotBuiltIsARuntimeError) {
  C("A").S("Create Share", {"C:\\Data", "Data", ""}).C("never");
  EXPECT_EQ(Run(), "A");
  EXPECT_EQ(exitCode_, 11u);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0],
            "Acme - Tovrin Wizard|Runtime error in setup script:\r\n\r\nSource File: setup\r\n"
            "Line Number: 13\r\n\r\nCommand not available: Create Share");
}

// Each pass starts from a fresh UI, empty variables and a new builder, so the two modes do not
// share state.
TEST_F(InterpreterTest, MessagesTalkToTheUserAndASilentRunSaysNothing) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "with the user");
    test::RecordingUi ui;
    // ui_ is assigned rather than replaced, so the reset has to happen before Run builds its
    // ScriptServices from it.
    ui_ = ui;
    dialogs_.shown.clear();
    vars_.Clear();
    vars_.SetSilent(silent);
    builder_ = ScriptBuilder();
    S("Set Variable", {"TITLE", "Acme"});
    S("MessageBox", {"Question", "Go on?", "1", "4", "ANSWER"});
    S("MessageBox", {"Note", "Done", "9", "9", "PLAIN"});  // no icon, OK
    S("MessageBalloon", {"Copying", "Half way", "1", "5"});
    S("System Tray", {"TRUE", "FALSE", "FALSE", "FALSE"});
    S("System Tray", {"FALSE", "FALSE", "FALSE", "TRUE"});
    Run(true);
    EXPECT_EQ(exitCode_, 0u);
    const TrayState& tray = ui_.tray();
    EXPECT_FALSE(tray.visible) << "removed again";
    if (silent) {
      EXPECT_TRUE(ui_.boxes.empty());
      EXPECT_FALSE(vars_.Exists("ANSWER")) << "no box, no result";
      EXPECT_EQ(tray.balloonText, "");
    } else {
      EXPECT_EQ(ui_.boxes, (std::vector<std::string>{"Question|Go on?", "Note|Done"}));
      EXPECT_EQ(vars_.GetValue("ANSWER"), "YES");
      EXPECT_EQ(vars_.GetValue("PLAIN"), "OK");
      EXPECT_EQ(tray.hint, "Acme");
      EXPECT_EQ(tray.balloonTitle, "Copying");
      EXPECT_EQ(tray.balloonText, "Half way");
      EXPECT_EQ(tray.balloonIcon, BalloonIcon::Warning);
      EXPECT_EQ(tray.balloonMs, 10000u) << "five seconds are too short to read";
    }
    // The wizard goes to the notification area and comes back either way.
    const auto& shown = dialogs_.shown;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "to tray"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "from tray"), shown.end());
  }
  // Outside the loop, a MessageBox whose icon parameter is a word is expected to be a runtime
  // error.
  vars_.SetSilent(false);
  builder_ = ScriptBuilder();
  S("MessageBox", {"Title", "Text", "information", "1", ""});
  Run(true);
  EXPECT_EQ(exitCode_, 11u) << "an icon code that is no number ends the run";
}

// Two close requests are posted from a second platform instance before the run starts. The script
// runs a program that sleeps one second, and the dialogs must see the requests only once while the
// run waits.
TEST_F(InterpreterTest, ARequestToCloseTheWizardReachesItsDialogsWhileTheRunWaits) {
  // A window of this run, and another program that asks it to close.
  Desktop& desktop = machine_->platform().Screen();
  const uint64_t window = desktop.OpenWindow("TPoolTemplate", "Acme - Tovrin Wizard");
  ASSERT_NE(window, 0u);
  auto other = machine_->OpenAgain(false);
  ASSERT_TRUE(other->Screen().PostClose(window));
  ASSERT_TRUE(other->Screen().PostClose(window));
  // The helper script stays on the shared machine after this test.
  ASSERT_EQ(machine_->platform().Files().CreateDirectories("C:\\Tools"), kErrorSuccess);
  ASSERT_EQ(machine_->platform().Files().WriteFile("C:\\Tools\\nap.sh", "#!/bin/sh\nsleep 1\n"),
            kErrorSuccess);
  dialogs_.shown.clear();
  S("Run Program", {"C:\\Tools\\nap.sh", "FALSE", "", "TRUE", "RC"});
  Run(true);
  // Closed here so that later tests on the shared desktop do not find this window.
  desktop.CloseWindow(window);
  EXPECT_EQ(exitCode_, 0u);
  const std::vector<std::string>& shown = dialogs_.shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "close request " + std::to_string(window)), 1)
      << "taken while the program ran, once for both requests";
}

// Register throws for a name with no catalogue row. Find returns null for a catalogued command
// that has no handler.
TEST(CommandTable, AHandlerNeedsItsCommandsRowInTheCatalogue) {
  CommandTable table;
  EXPECT_THROW(table.Register("Make Coffee", [](Statement&) {}), std::logic_error);
  table.Register("Comment", [](Statement&) {});
  EXPECT_NE(table.Find(*FindCommand("Comment")), nullptr);
  EXPECT_EQ(table.Find(*FindCommand("Ignore")), nullptr);
}

// TITLE set in the script shows up in the error box's title.
TEST_F(InterpreterTest, WithoutADialogRuntimeDialogsAreNotAvailable) {
  S("Set Variable", {"TITLE", "Acme"}).S("Display Dialog", {"Welcome"});
  Run();
  EXPECT_EQ(exitCode_, 11u);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_NE(ui_.boxes[0].find("Acme - Tovrin Wizard|"), std::string::npos);
  EXPECT_NE(ui_.boxes[0].find("Command not available: Display Dialog"), std::string::npos);
}

// SILENT set by the script hides the error box, but the run still ends with 11.
TEST_F(InterpreterTest, SilentRunsShowNoErrorBox) {
  S("Set Variable", {"SILENT", "TRUE"}).S("Delete Share", {"x"});
  Run();
  EXPECT_EQ(exitCode_, 11u);
  EXPECT_TRUE(ui_.boxes.empty());
}

// KUVO_TIMEOUT sets downloadTimeout and a non-number resets it to 10. ABORT TRUE sets
// KUVO_IsCancelled. A self-reference gives an empty value. An empty PROGRESS passes but "abc" ends
// the run.
TEST_F(InterpreterTest, SetVariableAndItsSideEffects) {
  S("Set Variable", {"Keep$KUVO$KUVO$TRUE", "kept"});
  S("Set Variable", {"$Lower$$KUVO$KUVO$true", "lower"});
  S("Set Variable", {"KUVO_TIMEOUT", "25"}).C("timeout");
  S("Set Variable", {"KUVO_TIMEOUT", "soon"});
  S("Set Variable", {"PROGRESS", ""});
  S("Set Variable", {"ABORT", "TRUE"}).C("$ABORT$ $KUVO_IsCancelled$");
  S("Set Variable", {"$Self$", "$SELF$"}).C("[$Self$]");
  S("Set Variable", {"PROGRESS", "abc"}).C("never");
  std::vector<std::string> persistent;
  std::string trace;
  {
    script_ = builder_.Build();
    ScriptServices services(machine_->platform(), ui_);
    ScriptRun run(script_, vars_, services, commands_);
    int timeoutSet = 0;
    run.onStatement = [&](size_t i) {
      if (script_.statementNames[i] != "Comment") return;
      const std::string mark = vars_.Expand(script_.Parameter(i, 1));
      if (mark == "timeout") {
        timeoutSet = run.downloadTimeout;
        return;
      }
      trace += mark + " ";
    };
    exitCode_ = run.Run();
    persistent = run.persistentVariables;
    EXPECT_EQ(timeoutSet, 25);
    EXPECT_EQ(run.downloadTimeout, 10) << "a value that is no number";
  }
  EXPECT_EQ(trace, "TRUE TRUE [] ");
  EXPECT_EQ(vars_.GetValue("KEEP"), "kept");
  EXPECT_EQ(vars_.GetValue("lower"), "lower");
  EXPECT_EQ(persistent, (std::vector<std::string>{"Keep"}));
  EXPECT_EQ(exitCode_, 11u) << "PROGRESS that is no number";
  EXPECT_NE(ui_.boxes.back().find("'abc' is not a valid integer value"), std::string::npos);
}

// The second Run rebuilds the same three statements.
TEST_F(InterpreterTest, ACommandLineValueWinsInSilentRuns) {
  // The value is injected before the first statement; a silent run then protects it.
  vars_.SetCommandLineAssignments({"TARGETDIR", "D:\\App"});
  vars_.SetSilent(true);
  C("$TARGETDIR$").S("Set Variable", {"TARGETDIR", "C:\\Script"}).C("$TARGETDIR$");
  EXPECT_EQ(Run(), "D:\\App D:\\App");
  vars_.SetSilent(false);
  EXPECT_EQ(Run(), "D:\\App C:\\Script");
}

// Cancelled with ABORTONERROR FALSE: ABORTEDONERROR is set, one box appears and the call returns
// false. Cancelled with TRUE: abortSteps runs once, the call returns true and no second box
// appears.
TEST_F(InterpreterTest, CancellationEndsTheRunOrMarksIt) {
  ScriptBuilder builder;
  builder.Add("Comment");
  const CompiledScript script = builder.Build();
  ScriptServices services(machine_->platform(), ui_);
  int aborted = 0;
  services.abortSteps = [&] { ++aborted; };
  ScriptRun run(script, vars_, services, commands_);
  run.Run();
  EXPECT_FALSE(run.HandleCancellation("Cancel at Run-Program Time"));  // nothing cancelled
  vars_.SetValue("KUVO_IsCancelled", "TRUE");
  vars_.SetValue("ABORTONERROR", "FALSE");
  EXPECT_FALSE(run.HandleCancellation("Cancel at Run-Program Time"));
  EXPECT_EQ(vars_.GetValue("ABORTEDONERROR"), "TRUE");
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_NE(ui_.boxes[0].find("Setup cancelled"), std::string::npos);
  vars_.SetValue("ABORTONERROR", "TRUE");
  EXPECT_TRUE(run.HandleCancellation("Cancel at Run-Program Time"));
  EXPECT_EQ(aborted, 1);
  EXPECT_EQ(ui_.boxes.size(), 1u) << "told once already";
}

// Comparing V with "inner" holds, the negated form does not, and comparison code 5 holds for V but
// not when the name is written as $V$.
TEST_F(InterpreterTest, ConditionsReadTheirVariableAndNegate) {
  // V holds the reference itself: W is not defined when V is set.
  S("Set Variable", {"V", "$W$"}).S("Set Variable", {"W", "inner"});
  S("If", {"$V$", "0", "inner", "FALSE"}).C("expanded").S("End");
  S("If", {"V", "0", "inner", "TRUE"}).C("negated").S("End");
  S("If", {"$V$", "5", "", "FALSE"}).C("literal name exists").S("End");
  S("If", {"V", "5", "", "FALSE"}).C("defined").S("End");
  EXPECT_EQ(Run(), "expanded defined");
}

}  // namespace
}  // namespace tovrin
