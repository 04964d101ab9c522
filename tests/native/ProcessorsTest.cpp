// The error and overwrite processors of the engine thread: what NATIVE_ERROR, NATIVE_OVERWRITE
// or the user settle for a step that failed or a target that exists.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/NativeFixture.h"
#include "tests/support/TestImage.h"

namespace tovrin {
namespace {

using native::TNativeThread;

// The engine thread with a user who answers its questions from answers, and whose questions
// are kept in asked.
class ProcessorsTest : public test::NativeFixture {
 protected:
  // Each question is noted as "caption: text" and takes the next queued answer. A case that
  // expects a question queues exactly one answer.
  ProcessorsTest() {
    services_.reports = &reports_;
    reports_.ask = [this](std::string_view text, std::string_view caption, MessageIcon,
                          MessageButtons) {
      asked.push_back(std::string(caption) + ": " + std::string(text));
      const MessageResult a = answers.front();
      answers.pop_front();
      return a;
    };
  }
  // A thread for statement 1 with a total weight of 1, enough for the processors, which do not
  // step progress here.
  TNativeThread Thread(std::string kind = "Create Folder") {
    return TNativeThread(services_, std::move(kind), 1, {}, 1, {}, Bitness::Win32);
  }
  // A file of the machine with contents and a last write time (seconds after 2001-09-09; DOS
  // dates begin in 1980).
  void File(const std::string& path, const std::string& contents, int64_t seconds) {
    ASSERT_EQ(machine_.files().WriteFile(path, contents), kErrorSuccess);
    // The write time is the Unix epoch plus 1000000000 + seconds, in file-time ticks. So older.txt
    // (10) is 990 seconds older than old.txt (1000).
    const FileTime t =
        kFileTimeUnixEpoch + static_cast<uint64_t>(1000000000 + seconds) * kFileTimeTicksPerSecond;
    ASSERT_EQ(machine_.files().SetTimes(path, nullptr, nullptr, &t), kErrorSuccess);
  }

  test::FunctionReports reports_;
  std::deque<MessageResult> answers;
  std::vector<std::string> asked;
};

TEST_F(ProcessorsTest, ProcessErrorFollowsNativeErrorOrTheUser) {
  using R = MessageResult;
  // mode is NATIVE_ERROR before the call and modeAfter is its value afterwards. abort is
  // ProcessError's result, and retry is the flag it sets.
  const struct {
    const char* mode;
    bool silent;
    std::optional<R> answer;  // the user's, when asked
    int64_t code;
    bool abort, retry;
    const char* modeAfter;
    const char* kind = "Create Folder";
    bool ignorable = true;
  } cases[] = {
      {"PROMPT", false, std::nullopt, 0, false, false, "PROMPT"},  // nothing failed
      {"RETRY", false, std::nullopt, 5, false, true, "RETRY"},
      {"ignore", false, std::nullopt, 5, false, false, "ignore"},
      {"ABORT", false, std::nullopt, 5, true, false, "ABORT"},
      // Silent, nobody can be asked: a change that failed stops the run; a rollback goes on.
      {"PROMPT", true, std::nullopt, 5, true, false, "PROMPT"},
      {"PROMPT", true, std::nullopt, 5, false, false, "PROMPT", "ROLLBACK"},
      {"PROMPT", false, R::Yes, 5, false, true, "PROMPT"},
      {"PROMPT", false, R::No, 5, false, false, "PROMPT"},
      {"PROMPT", false, R::YesToAll, 5, false, true, "RETRY"},
      {"PROMPT", false, R::NoToAll, -1, false, false, "IGNORE"},
      {"PROMPT", false, R::Cancel, 5, true, false, "PROMPT"},
      // A step that cannot be passed over (waiting for another setup) aborts instead.
      {"IGNORE", false, std::nullopt, 5, true, false, "IGNORE", "Create Folder", false},
      {"PROMPT", false, R::No, 5, true, false, "PROMPT", "Create Folder", false},
  };
  std::vector<std::string> told;
  // Every diagnostic line is collected so that each case can check the single failure report.
  reports_.diagnostic = [&](std::string_view line) { told.emplace_back(line); };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.silent ? " silent " : " ") + c.kind + " " +
                 std::to_string(c.code));
    // Each case starts from its own NATIVE_ERROR. An answer "to all" is expected to rewrite it:
    // YesToAll to RETRY, NoToAll to IGNORE.
    vars_.SetValue("NATIVE_ERROR", c.mode);
    // KUVO_IsCancelled is reset because an abort is expected to set it to TRUE.
    vars_.SetValue("KUVO_IsCancelled", "FALSE");
    vars_.SetSilent(c.silent);
    asked.clear();
    told.clear();
    // Only the cases that expect a question queue an answer.
    if (c.answer) answers = {*c.answer};
    TNativeThread t = Thread(c.kind);
    // retry starts as the opposite of the expected value, so the check proves that ProcessError
    // set it.
    bool retry = !c.retry;
    // The error text carries the path after a double CR; code 0 means nothing failed.
    EXPECT_EQ(t.ProcessError("Access is denied.\r\rC:\\x", retry, c.code, c.ignorable), c.abort);
    EXPECT_EQ(retry, c.retry);
    EXPECT_EQ(vars_.GetValue("NATIVE_ERROR"), c.modeAfter);
    EXPECT_EQ(vars_.GetValue("KUVO_IsCancelled"), c.abort ? "TRUE" : "FALSE");
    ASSERT_EQ(asked.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(asked[0], "Error: Access is denied.\r\rC:\\x\r\rWould you like to try again?");
    }
    // Whoever runs the setup learns of every failure that stopped it or was passed over.
    const bool ignored = c.code != 0 && !c.abort && !c.retry;
    EXPECT_EQ(t.ignoredFailures(), ignored ? 1u : 0u);
    if (c.abort || ignored) {
      ASSERT_EQ(told.size(), 1u);
      // The report is reordered from the error text: "Access is denied.\r\rC:\x" becomes "Create
      // Folder failed: C:\x: Access is denied.", with "(ignored)" added when passed over, and "The
      // rollback" in place of the kind for ROLLBACK.
      EXPECT_EQ(told[0], std::string(std::string(c.kind) == "ROLLBACK" ? "The rollback" : c.kind) +
                             " failed: C:\\x: Access is denied." + (ignored ? " (ignored)" : ""));
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
}

TEST_F(ProcessorsTest, ProcessOverwriteFollowsTheTableOfModesVersionsAndDates) {
  // The dates and versions are set so that the cases separate the rules. v2.dll is dated long
  // before v1.dll, so the v2-over-v1 case proceeds only by version.
  machine_.files().CreateDirectories("C:\\t");
  File("C:\\t\\old.txt", "old", 1000);
  File("C:\\t\\newer.txt", "new", 5000);
  File("C:\\t\\older.txt", "new", 10);
  File("C:\\t\\v1.dll", test::VersionedImage(1, 0, 0, 0), 9000);
  File("C:\\t\\v2.dll", test::VersionedImage(2, 0, 0, 0), 10);
  File("C:\\t\\v2b.dll", test::VersionedImage(2, 0, 0, 0), 20);
  File("C:\\t\\plain.dll", "no version", 99999);
  using R = MessageResult;
  // older is NATIVE_OVERWRITE_OLDER. A missing target proceeds even under NEVER. The lowercase
  // "always" case does not proceed for an older source, and the mode keeps its case. Two equal
  // versions with older FALSE under PROMPT are skipped without asking.
  const struct {
    const char* source;
    const char* target;
    const char* mode;
    const char* older;
    std::optional<R> answer;  // asked, and answered so
    bool proceed, abort;
    const char* modeAfter;
  } cases[] = {
      {"newer.txt", "missing.txt", "NEVER", "FALSE", std::nullopt, true, false, "NEVER"},
      {"newer.txt", "old.txt", "NEVER", "TRUE", std::nullopt, false, false, "NEVER"},
      {"older.txt", "old.txt", "ALWAYS", "TRUE", std::nullopt, true, false, "ALWAYS"},
      {"newer.txt", "old.txt", "ALWAYS", "FALSE", std::nullopt, true, false, "ALWAYS"},
      {"older.txt", "old.txt", "always", "FALSE", std::nullopt, false, false, "always"},
      {"v2.dll", "v1.dll", "ALWAYS", "FALSE", std::nullopt, true, false, "ALWAYS"},  // by version
      {"plain.dll", "v1.dll", "ALWAYS", "FALSE", std::nullopt, false, false, "ALWAYS"},
      {"v2b.dll", "v2.dll", "PROMPT", "FALSE", std::nullopt, false, false, "PROMPT"},  // equal
      {"v2b.dll", "v2.dll", "PROMPT", "TRUE", R::No, false, false, "PROMPT"},
      {"newer.txt", "old.txt", "PROMPT", "FALSE", R::Yes, true, false, "PROMPT"},
      {"newer.txt", "old.txt", "PROMPT", "FALSE", R::YesToAll, true, false, "ALWAYS"},
      {"newer.txt", "old.txt", "PROMPT", "FALSE", R::NoToAll, false, false, "NEVER"},
      {"newer.txt", "old.txt", "PROMPT", "FALSE", R::Cancel, false, true, "PROMPT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " over " + c.target + " " + c.mode + " " + c.older);
    vars_.SetValue("NATIVE_OVERWRITE", c.mode);
    vars_.SetValue("NATIVE_OVERWRITE_OLDER", c.older);
    vars_.SetValue("KUVO_IsCancelled", "FALSE");
    asked.clear();
    if (c.answer) answers = {*c.answer};
    TNativeThread t = Thread();
    // proceed starts as the opposite of the expected value, so the check proves that
    // ProcessOverwrite set it.
    bool proceed = !c.proceed;
    // The return value is the abort; only the Cancel answer is expected to give it.
    EXPECT_EQ(t.ProcessOverwrite(std::string("C:\\t\\") + c.source,
                                 std::string("C:\\t\\") + c.target, proceed),
              c.abort);
    EXPECT_EQ(proceed, c.proceed);
    EXPECT_EQ(vars_.GetValue("NATIVE_OVERWRITE"), c.modeAfter);
    EXPECT_EQ(asked.size(), c.answer ? 1u : 0u);
  }
  // What the question shows.
  vars_.SetValue("NATIVE_OVERWRITE", "PROMPT");
  answers = {R::Yes};
  asked.clear();
  bool proceed = false;
  Thread().ProcessOverwrite("C:\\t\\v2.dll", "C:\\t\\plain.dll", proceed);
  vars_.SetValue("NATIVE_OVERWRITE_OLDER", "TRUE");
  Thread().ProcessOverwrite("C:\\t\\v2.dll", "C:\\t\\plain.dll", proceed);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Overwrite: C:\\t\\plain.dll\r\rOld file version: <no version "
                          "information>\rOld file date: "),
            std::string::npos)
      << asked[0];
  EXPECT_NE(asked[0].find("\r\rNew file version: 2.0.0.0\rNew file date: "), std::string::npos);
}

}  // namespace
}  // namespace tovrin
