// The native engine run by scripts: changes queued or run at once on the engine thread, the
// trace around them, progress, "Apply Changes" results, and cancels on virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "formats/Text.h"
#include "interpreter/ScriptRun.h"
#include "tests/support/NativeFixture.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using native::TNativeThread;
using test::ScriptBuilder;

// What the test operations saw: one entry per change carried out.
struct Done {
  // The change kind as the thread reports it, which the delayed test compares with the statement's
  // name.
  std::string kind;
  // The statement number the thread was given. Script adds two Set Variable statements first, so
  // the first change a test adds is statement 3 in this 1-based count.
  size_t statement;
  std::vector<std::string> fields;
  Bitness bitness;
  // True when Record ran on the thread that built the fixture. The delayed test expects false,
  // because queued changes run on the engine thread.
  bool onMainThread;
};

class NativeEngineTest : public ::testing::Test {
 protected:
  // The members are built in declaration order. clock_ is declared before machine_, so it already
  // exists when Options passes it on, and trace_ comes after machine_, whose files it needs.
  NativeEngineTest() : machine_(Options(clock_)), trace_(machine_.files()) {
    // This is the machine's own path. NativeTrace reads the same file through the host folder,
    // under drive_c/trace.log.
    trace_.SetPath("C:\\trace.log");
    // Two stand-ins for the operations later parts build: they step their progress and record
    // what they were given.
    for (const char* kind : {"Create Folder", "Write Registry"}) {
      // When step_ is set it replaces Record for both kinds, so a test can cancel or block in the
      // middle of a change. The lambda reads step_ on the engine thread, so tests set it before
      // Run.
      operations_.Register(kind, [this](TNativeThread& t) {
        if (step_) return step_(t);
        return Record(t);
      });
    }
    // ROLLBACK always records and ignores step_. This lets the cancel test find exactly one
    // rollback at the end of done_.
    operations_.Register("ROLLBACK", [this](TNativeThread& t) { return Record(t); });
  }
  // This is static because it runs in the member initialiser list, before machine_ exists.
  static test::MachineOptions Options(const std::shared_ptr<ManualClock>& clock) {
    test::MachineOptions options;
    options.clock = clock;
    return options;
  }
  bool Record(TNativeThread& t) {
    std::lock_guard lock(mutex_);
    done_.push_back({t.kind(), t.statement(), t.parameters(), t.bitness(),
                     std::this_thread::get_id() == mainThread_});
    // Each recorded change adds its kind's weight to NATIVE_PROGRESS. This is why the at-once test
    // expects the two weights summed.
    return t.StepProgress("step", native::ChangeWeight(t.kind()));
  }
  // This locks because onStatement calls it on the main thread while a worker may still be
  // appending.
  size_t DoneCount() {
    std::lock_guard lock(mutex_);
    return done_.size();
  }

  // A new script in native mode, its changes queued (delayed) or run at once.
  ScriptBuilder& Script(bool delayed) {
    // The builder is reset on each call, so the looping tests start from an empty script. It is
    // returned by reference so that Add calls can be chained before Run calls Build.
    builder_ = ScriptBuilder();
    builder_.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"});
    // Both engine switches come first, ahead of any statement a test adds.
    builder_.Add("Set Variable", {"DELAYUNTIL_APPLYCHANGES", delayed ? "TRUE" : "FALSE"});
    return builder_;
  }
  // Runs the script; at each Comment, how many changes were done is noted. Without operations:
  // an engine that has none for any kind.
  void Run(bool withOperations = true) {
    // marks_ is cleared for each run, unlike done_.
    marks_.clear();
    // script_ is a member because the onStatement callback reads statementNames for as long as the
    // run goes on.
    script_ = builder_.Build();
    ScriptServices services(machine_.platform(), ui_);
    services.trace = &trace_;
    // noOperations_ never has anything registered, so every change kind lacks its operation.
    services.operations = withOperations ? &operations_ : &noOperations_;
    ScriptRun run(script_, vars_, services, commands_);
    // Each time the run reaches a Comment, the number of changes done so far is noted. For
    // example, in the delayed test the marks are {0, 2}.
    run.onStatement = [&](size_t i) {
      if (script_.statementNames[i] == "Comment") marks_.push_back(DoneCount());
    };
    exitCode_ = run.Run();
    // The shared_ptr keeps the worker's state alive after run is gone, so the abandoned-worker
    // test can poll Ended() later.
    lastWorker_ = run.native().lastWorker();
  }
  // The trace lines of the native engine.
  std::vector<std::string> NativeTrace() {
    // The trace is stored as UTF-16LE and is turned into UTF-8 before it is split into lines.
    const std::string text =
        Utf16LeBytesToUtf8(test::ReadHostFile(machine_.folder() + "/drive_c/trace.log"));
    std::vector<std::string> lines;
    for (std::string_view line : SplitView(text, '\n')) {
      // This drops the CR of each CRLF line end so the line compares equal to the expected
      // strings.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // rfind(prefix, 0) == 0 is a starts-with test. It keeps six-space lines that contain NATIVE,
      // such as "      <NATIVE INSTALL>", and every eight-space line, which are the changes inside
      // them. All other trace lines are ignored.
      if (line.rfind("      <", 0) == 0 && line.find("NATIVE") != std::string_view::npos) {
        lines.emplace_back(line);
      } else if (line.rfind("        <", 0) == 0) {
        lines.emplace_back(line);
      }
    }
    return lines;
  }

  // This must stay declared above machine_, whose initialiser reads it.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  test::TestMachine machine_;
  TraceLog trace_;
  native::ChangeOperations operations_;
  native::ChangeOperations noOperations_;
  // It is empty by default. Once a test sets it, it stays set for every later run in that test.
  std::function<bool(TNativeThread&)> step_;
  std::mutex mutex_;
  std::vector<Done> done_;
  std::vector<size_t> marks_;
  // This is captured on the thread that builds the fixture, which is the thread that later calls
  // Run.
  const std::thread::id mainThread_ = std::this_thread::get_id();
  ScriptBuilder builder_;
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  CommandTable commands_ = BuiltCommands();
  uint32_t exitCode_ = 0;
  // This keeps the last run's worker alive past the run, for the abandoned and waited-for tests.
  std::shared_ptr<WorkerState> lastWorker_;
};

// Queued changes run only at an Apply Changes, in script order and off the main thread, and each
// Apply Changes replays the whole queue.
TEST_F(NativeEngineTest, DelayedChangesWaitForApplyChangesAndRunInOrderOnTheEngineThread) {
  Script(true)
      .Add("Create Folder", {"C:\\Data"})
      .Add("Write Registry", {"0", "2", "Software\\Acme", "Name", "x", "TRUE", "FALSE"})
      .Add("Comment", {"queued"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})
      .Add("Comment", {"applied"})
      .Add("Apply Changes", {"", "AGAIN", "TRUE", "FALSE"});
  Run();
  // The first Comment sees 0 changes done because both are only queued. The second sees 2, after
  // the first Apply Changes ran both.
  EXPECT_EQ(marks_, (std::vector<size_t>{0, 2})) << "nothing runs before Apply Changes";
  // Two changes run by each of two Apply Changes give 4 records.
  ASSERT_EQ(done_.size(), 4u) << "each delayed Apply Changes runs the whole queue";
  EXPECT_EQ(done_[0].kind, "Create Folder");
  EXPECT_EQ(done_[0].statement, 3u) << "1-based, as the queue keeps it";
  EXPECT_EQ(done_[0].fields, std::vector<std::string>{"C:\\Data"});
  EXPECT_EQ(done_[0].bitness, Bitness::Win32);
  EXPECT_FALSE(done_[0].onMainThread);
  EXPECT_EQ(done_[1].kind, "Write Registry");
  // The operation receives the fields in its own form. The script's seven Write Registry fields
  // arrive as six: the leading "0" becomes "FALSE", and the trailing "TRUE", "FALSE" become
  // "STRING".
  EXPECT_EQ(done_[1].fields,
            (std::vector<std::string>{"FALSE", "2", "Software\\Acme", "Name", "x", "STRING"}));
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  EXPECT_EQ(vars_.GetValue("AGAIN"), "COMPLETE");
  // One DELAYEDINSTALL block holds both changes, and the trace is expected to show that block once
  // for each Apply Changes.
  const std::vector<std::string> once = {
      "      <NATIVE DELAYEDINSTALL>", "        <Create Folder>",
      "        </Create Folder>",      "        <Write Registry>",
      "        </Write Registry>",     "      </NATIVE DELAYEDINSTALL>"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(NativeTrace(), twice);
}

// With DELAYUNTIL_APPLYCHANGES FALSE, each change runs at its own statement, so the Comment after
// it already counts it.
TEST_F(NativeEngineTest, WithoutDelayEachChangeRunsWhenItsStatementRuns) {
  Script(false)
      .Add("Create Folder", {"C:\\Data"})
      .Add("Comment", {"after folder"})
      .Add("Write Registry", {"0", "2", "Software\\Acme", "Name", "x", "TRUE", "FALSE"})
      .Add("Comment", {"after registry"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run();
  // The marks are 1 after Create Folder and 2 after Write Registry. Apply Changes has nothing left
  // to run but still sets RESULT to COMPLETE.
  EXPECT_EQ(marks_, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  // Each change gets its own NATIVE INSTALL block rather than one shared block.
  EXPECT_EQ(NativeTrace(),
            (std::vector<std::string>{"      <NATIVE INSTALL>", "        <Create Folder>",
                                      "        </Create Folder>", "      </NATIVE INSTALL>",
                                      "      <NATIVE INSTALL>", "        <Write Registry>",
                                      "        </Write Registry>", "      </NATIVE INSTALL>"}));
  // This is the sum of the weights that the two Record steps passed through ChangeWeight.
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), std::to_string(1024 + 512));
}

TEST_F(NativeEngineTest, AChangeWithoutItsOperationFailsLoudlyAndApplyChangesSaysSo) {
  // Both modes must fail the same way: queued, or run at its statement.
  for (const bool delayed : {true, false}) {
    SCOPED_TRACE(delayed ? "delayed" : "at once");
    Script(delayed)
        .Add("Write Registry", {"0", "2", "Software\\Acme", "Name", "x", "TRUE", "FALSE"})
        .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})
        .Add("Comment", {"goes on"});
    // The diagnostics are cleared for each mode so that the size check counts only this run.
    ui_.diagnostics.clear();
    // Run(false) uses the empty table, so Write Registry has no operation.
    Run(false);
    EXPECT_EQ(marks_.size(), 1u) << "an error is no cancel: the script goes on";
    EXPECT_EQ(vars_.GetValue("RESULT"), "ERROR");
    EXPECT_EQ(vars_.GetValue("LASTERROR"), "General setup failure");
    ASSERT_EQ(ui_.diagnostics.size(), 1u);
    EXPECT_NE(ui_.diagnostics[0].find("\"Write Registry\" cannot be carried out"),
              std::string::npos);
    // The expected phrase may be on any native trace line, so all of them are searched.
    bool traced = false;
    for (const std::string& line : NativeTrace()) {
      traced = traced || line.find("does not have its operation yet") != std::string::npos;
    }
    EXPECT_TRUE(traced);
  }
}

// The user's cancel, as the dialog's Cancel button gives it on the main thread.
void CancelFromTheDialog(TNativeThread& t) {
  // The flag is written inside Synchronize, so it is set by the main thread's handler, just as the
  // dialog's Cancel button would set it.
  t.Synchronize([&] { t.services().vars.SetValue("KUVO_IsCancelled", "TRUE"); });
}

TEST_F(NativeEngineTest, ACancelSeenAtTheNextStepAbortsTheChange) {
  // boxes is the number of message boxes the run is expected to show.
  struct Case {
    const char* abortOnError;
    bool silent;
    const char* result;  // RESULT after Apply Changes; "" when the run ended before
    bool goesOn;         // the Comment after Apply Changes runs
    size_t boxes;
  } cases[] = {
      {"FALSE", false, "CANCEL", true, 1},
      {"FALSE", true, "CANCEL", true, 0},
      {"TRUE", false, "CANCEL", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.abortOnError) + (c.silent ? " silent" : ""));
    // The variables are cleared so that ABORT, ABORTEDONERROR and RESULT from the previous case
    // cannot satisfy this one.
    vars_.Clear();
    ui_.boxes.clear();
    Script(true)
        .Add("Set Variable", {"ABORTONERROR", c.abortOnError})
        .Add("Set Variable", {"SILENT", c.silent ? "TRUE" : "FALSE"})
        .Add("Create Folder", {"C:\\Data"})
        .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})
        .Add("Comment", {"after"});
    // The step cancels, waits for a round trip through the main thread so the cancel is seen, and
    // then expects StepProgress to ask it to stop.
    step_ = [](TNativeThread& t) {
      CancelFromTheDialog(t);
      t.Synchronize([] {});                 // the main thread has seen the cancel
      return t.StepProgress("step", 1024);  // false: asked to stop
    };
    Run();
    EXPECT_EQ(vars_.GetValue("RESULT"), c.result);
    // With ABORTONERROR TRUE the run ends at the cancel, so the trailing Comment never runs and no
    // mark is taken.
    EXPECT_EQ(marks_.size(), c.goesOn ? 1u : 0u);
    EXPECT_EQ(vars_.GetValue("ABORTEDONERROR"), c.goesOn ? "TRUE" : "FALSE");
    if (c.goesOn) {
      EXPECT_EQ(vars_.GetValue("ABORT"), "TRUE") << "the next statement sees it";
    }
    EXPECT_EQ(vars_.GetValue("LASTERROR"), "Setup cancelled");
    EXPECT_EQ(ui_.boxes.size(), c.boxes);
    // The worker returned promptly after the cancel, so it is expected to have been waited for
    // rather than abandoned.
    EXPECT_FALSE(lastWorker_->Abandoned());
    // A run ended by the user's cancel says so, as Windows setups do.
    EXPECT_EQ(exitCode_, c.goesOn ? 0u : 1602u);
  }
  // With ABORTONERROR the abort is answered by a rollback before the run ends.
  ASSERT_FALSE(done_.empty());
  // done_ holds the records of all three cases. Only the ABORTONERROR TRUE case, which runs last,
  // adds a rollback, so it is the final record and the only one.
  EXPECT_EQ(done_.back().kind, "ROLLBACK");
  EXPECT_EQ(
      std::count_if(done_.begin(), done_.end(), [](const Done& d) { return d.kind == "ROLLBACK"; }),
      1);
}

TEST_F(NativeEngineTest, AWorkerThatStopsReportingAfterACancelIsAbandonedNotKilled) {
  Script(false)
      .Add("Set Variable", {"ABORTONERROR", "FALSE"})
      .Add("Create Folder", {"C:\\Data"})
      .Add("Comment", {"after"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  // The worker blocks on this future until the assertions are done, standing in for a call that
  // never returns.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This starts true, so a false value at the end proves that the late StepProgress itself
  // returned false.
  std::atomic<bool> lateStep{true};
  // The step captures locals by reference and outlives Run. The poll on Ended() below keeps these
  // locals alive until it has finished.
  step_ = [&](TNativeThread& t) {
    CancelFromTheDialog(t);
    released.wait();  // stuck, as in a call that never returns
    lateStep = t.StepProgress("late", 1024);
    return true;
  };
  // Virtual time: the clock runs fast while the main thread waits.
  std::atomic<bool> running{true};
  // While the main thread waits for the stuck worker, this thread advances the manual clock by
  // 1000 each real millisecond, so the watchdog runs out without real delay.
  std::thread time([&] {
    while (running) {
      clock_->Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Run is expected to return even though the worker never ends, because the worker is abandoned.
  Run();
  // The clock thread is stopped and joined before the checks, so no further time passes during
  // them.
  running = false;
  time.join();
  ASSERT_TRUE(lastWorker_);
  EXPECT_TRUE(lastWorker_->Abandoned());
  EXPECT_FALSE(lastWorker_->Ended()) << "the thread still runs: nobody killed it";
  EXPECT_EQ(marks_.size(), 1u);
  EXPECT_EQ(vars_.GetValue("ABORTEDONERROR"), "TRUE");
  EXPECT_EQ(vars_.GetValue("RESULT"), "CANCEL") << "the abandoned change is not complete";
  // The progress is captured before the release, so the late step's effect can be compared
  // afterwards.
  const std::string progress = vars_.GetValue("NATIVE_PROGRESS");
  // This unblocks the worker so that it reaches its late StepProgress call.
  release.set_value();
  // The test waits for the worker to finish, so the late step has happened and the captured locals
  // are no longer used.
  while (!lastWorker_->Ended())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(lateStep) << "an abandoned thread is told to stop";
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), progress) << "and its late steps count nothing";
}

TEST_F(NativeEngineTest, AWorkerThatKeepsReportingAfterACancelIsWaitedFor) {
  Script(false)
      .Add("Set Variable", {"ABORTONERROR", "FALSE"})
      .Add("Create Folder", {"C:\\Data"})
      .Add("Comment", {"after"});
  // rounds is a member of the test body so that the check after Run can see how far the loop got.
  int rounds = 0;
  step_ = [&](TNativeThread& t) {
    CancelFromTheDialog(t);
    t.Synchronize([] {});  // the main thread has seen the cancel and armed its watchdog
    // A long step that cannot stop at once but reports every 4 s, over two watchdog periods.
    for (rounds = 0; rounds < 3; ++rounds) {
      clock_->Advance(4000);
      // "$IGNORE$" with weight 0 reports without adding to the progress.
      t.StepProgress("$IGNORE$", 0);
    }
    return true;
  };
  Run();
  EXPECT_FALSE(lastWorker_->Abandoned());
  // Three rounds show that the loop ran to its end rather than being cut off.
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(vars_.GetValue("ABORTEDONERROR"), "TRUE") << "the cancel still counts";
}

TEST_F(NativeEngineTest, AWorkersQuestionIsAnsweredWhileTheMainThreadWaitsEvenSilently) {
  // The question must be answered both with and without SILENT.
  for (const char* silent : {"FALSE", "TRUE"}) {
    SCOPED_TRACE(silent);
    Script(false)
        .Add("Set Variable", {"SILENT", silent})
        .Add("Create Folder", {"C:\\Data"})
        .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
    std::thread::id askedOn;
    step_ = [&](TNativeThread& t) {
      // Synchronize returns whether the call was answered, and the lambda notes the thread that
      // ran it.
      const bool answered = t.Synchronize([&] { askedOn = std::this_thread::get_id(); });
      return answered && t.StepProgress("asked", 1);
    };
    Run();
    // In both modes the call is expected to run on the test's main thread.
    EXPECT_EQ(askedOn, mainThread_);
    EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  }
}

// ---------------------------------------------------------------------------------------------
// Progress of the engine thread

class EngineThreadTest : public ::testing::Test {
 protected:
  // No script is run here: threads are built directly on the services, and each progress report is
  // kept in published as "text minimum..maximum @position".
  EngineThreadTest() : services_(script_, vars_, machine_.platform(), loop_) {
    services_.reports = &reports_;
    // For example, a step text "one" with a total of 6000000000 gives "one 1..6000000000
    // @5000000000".
    reports_.progress = [this](std::string_view text, int64_t minimum, int64_t maximum,
                               int64_t position) {
      published.push_back(std::string(text) + " " + std::to_string(minimum) + ".." +
                          std::to_string(maximum) + " @" + std::to_string(position));
    };
  }
  test::TestMachine machine_;
  HeadlessEventLoop loop_{machine_.platform().Time()};
  CompiledScript script_;
  TVariableManager vars_;
  test::FunctionReports reports_;
  native::EngineServices services_;
  std::vector<std::string> published;
};

TEST_F(EngineThreadTest, StepsAddTheirWeightsIn64BitsAndARollbackCountsDown) {
  // 6000000000 is above 2^32 (4294967296), so 32-bit arithmetic would wrap the sum and the
  // maximum.
  const uint64_t total = 6000000000ull;  // beyond 32 bits
  TNativeThread install(services_, "Create Folder", 1, {}, total, {}, Bitness::Win32);
  EXPECT_TRUE(install.StepProgress("one", 5000000000ull));
  EXPECT_TRUE(install.StepProgress("$IGNORE$", 1024));
  // 5000000000 + 1024 = 5000001024, summed in 64 bits.
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), "5000001024");
  // The minimum is published as 1, the maximum as the thread's total, and the position as the
  // running sum.
  EXPECT_EQ(published.back(), "$IGNORE$ 1..6000000000 @5000001024");

  // A NATIVE_PROGRESS that cannot be read as a number restarts the count from the step's own
  // weight, here 7.
  vars_.SetValue("NATIVE_PROGRESS", "not a number");
  EXPECT_TRUE(install.StepProgress("again", 7));
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), "7") << "an unreadable count starts over";

  // A rollback thread with statement 0 and a total of 10000.
  TNativeThread rollback(services_, "ROLLBACK", 0, {}, 10000, {}, Bitness::Win32);
  vars_.SetValue("NATIVE_PROGRESS", "0");
  // A rollback counts down from the total: 10000 - 2500 publishes position 7500, while
  // NATIVE_PROGRESS was "0".
  rollback.StepProgress("undo", 2500);
  EXPECT_EQ(published.back(), "undo 1..10000 @7500");
}

TEST_F(EngineThreadTest, NestedChangesCountNothingAndCopiesCountTheirBytesOnce) {
  native::ChangeOperations operations;
  operations.Register("Create Folder", [](TNativeThread& t) { return t.StepProgress("f", 1024); });
  services_.operations = &operations;
  TNativeThread t(services_, "Create Folder", 1, {}, 100000, {}, Bitness::Win32);
  vars_.SetValue("NATIVE_PROGRESS", "0");
  // ExecuteChange(true) runs the change as nested, so its 1024-weight step leaves the progress at
  // 0.
  EXPECT_TRUE(t.ExecuteChange(true));
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), "0") << "a folder made on the way weighs nothing";
  // The same change run not nested counts its 1024.
  EXPECT_TRUE(t.ExecuteChange(false));
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), "1024");

  // A copy that fails halfway and is tried again counts the bytes of the good attempt only.
  t.SetByteProgress(true);
  t.SaveProgress();
  // The callbacks are cumulative: 300 then 500 give 1024 + 500 = 1524, not 1024 + 800.
  t.CopyProgressCallback(300);
  t.CopyProgressCallback(500);
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), "1524");
  // Restoring goes back to the saved 1024, so the failed attempt's 500 bytes vanish. The retry's
  // 1000 bytes then give 2024.
  t.RestoreProgress();
  t.SaveProgress();
  t.CopyProgressCallback(400);
  t.CopyProgressCallback(1000);
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), "2024");
  // With byte progress off, a 5000-byte callback adds nothing.
  t.SetByteProgress(false);
  t.CopyProgressCallback(5000);
  EXPECT_EQ(vars_.GetValue("NATIVE_PROGRESS"), "2024") << "without byte progress copies weigh 0";
}

}  // namespace
}  // namespace tovrin
