// The error and overwrite processors, and the file operations of the engine thread run by
// scripts on a machine.
#include <gtest/gtest.h>

#include <deque>

#include "interpreter/mscriptexec.h"
#include "native/FileOperations.h"
#include "platform/Text.h"
#include "platform/sandbox/MachineDb.h"
#include "script/EngineError.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestImage.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using native::TNativeThread;
using test::ScriptBuilder;

class ProcessorsTest : public ::testing::Test {
 protected:
  ProcessorsTest() : services_(script_, vars_, machine_.platform(), loop_) {
    services_.prompt = [this](std::string_view text, std::string_view caption, MessageIcon,
                              MessageButtons) {
      asked.push_back(std::string(caption) + ": " + std::string(text));
      const MessageResult a = answers.front();
      answers.pop_front();
      return a;
    };
  }
  TNativeThread Thread(std::string kind = "Create Folder") {
    return TNativeThread(services_, std::move(kind), 1, {}, 1, {}, Bitness::Win32);
  }
  // A file of the machine with contents and a last write time (seconds after 2001-09-09; DOS
  // dates begin in 1980).
  void File(const std::string& path, const std::string& contents, int64_t seconds) {
    ASSERT_EQ(machine_.files().WriteFile(path, contents), kErrorSuccess);
    const FileTime t =
        kFileTimeUnixEpoch + static_cast<uint64_t>(1000000000 + seconds) * kFileTimeTicksPerSecond;
    ASSERT_EQ(machine_.files().SetTimes(path, nullptr, nullptr, &t), kErrorSuccess);
  }

  test::TestMachine machine_;
  HeadlessEventLoop loop_{machine_.platform().Time()};
  CompiledScript script_;
  TVariableManager vars_;
  native::EngineServices services_;
  std::deque<MessageResult> answers;
  std::vector<std::string> asked;
};

TEST_F(ProcessorsTest, ProcessErrorFollowsNativeErrorOrTheUser) {
  using R = MessageResult;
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
  services_.diagnostic = [&](std::string_view line) { told.emplace_back(line); };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.silent ? " silent " : " ") + c.kind + " " +
                 std::to_string(c.code));
    vars_.SetValue("NATIVE_ERROR", c.mode);
    vars_.SetValue("KUVO_IsCancelled", "FALSE");
    vars_.SetSilent(c.silent);
    asked.clear();
    told.clear();
    if (c.answer) answers = {*c.answer};
    TNativeThread t = Thread(c.kind);
    bool retry = !c.retry;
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
      EXPECT_EQ(told[0], std::string(std::string(c.kind) == "ROLLBACK" ? "The rollback" : c.kind) +
                             " failed: C:\\x: Access is denied." + (ignored ? " (ignored)" : ""));
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
}

TEST_F(ProcessorsTest, ProcessOverwriteFollowsTheTableOfModesVersionsAndDates) {
  machine_.files().CreateDirectories("C:\\t");
  File("C:\\t\\old.txt", "old", 1000);
  File("C:\\t\\newer.txt", "new", 5000);
  File("C:\\t\\older.txt", "new", 10);
  File("C:\\t\\v1.dll", test::VersionedImage(1, 0, 0, 0), 9000);
  File("C:\\t\\v2.dll", test::VersionedImage(2, 0, 0, 0), 10);
  File("C:\\t\\v2b.dll", test::VersionedImage(2, 0, 0, 0), 20);
  File("C:\\t\\plain.dll", "no version", 99999);
  using R = MessageResult;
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
    bool proceed = !c.proceed;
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

// ---------------------------------------------------------------------------------------------
// The file operations in scripts

class FileOperationsTest : public ::testing::Test {
 protected:
  // Runs the script; an Install Files statement takes its files from C:\Media\OFFLINE\ as the
  // pairs of files_ list them.
  void Run(const ScriptBuilder& builder) {
    script_ = builder.Build();
    script_.productCode = "{11111111-2222-3333-4444-555555555555}";
    script_.revisionCode = "{66666666-7777-8888-9999-000000000000}";
    script_.mediaNames.assign(script_.StatementCount(), "");
    for (size_t i = 0; i < script_.StatementCount(); ++i) {
      if (script_.statementNames[i] != "Install Files") continue;
      script_.commandHeaders = {"0000ABCD", std::to_string(i)};
      script_.mediaNames[i] = "OFFLINE\\";
      script_.componentFiles = {"0000ABCD", "NEWHEADER"};
      script_.componentFiles.insert(script_.componentFiles.end(), media_.begin(), media_.end());
    }
    ScriptServices services(machine_.platform(), ui_);
    services.facts.dataFolder = "C:\\Media\\";
    services.trace = &trace_;
    ScriptRun run(script_, vars_, services, commands_);
    run.Run();
    base_ = run.LogBasePath();
  }
  std::vector<std::string> Lines(std::string_view suffix) {
    std::string bytes;
    machine_.files().ReadFile(base_ + std::string(suffix), bytes);
    std::vector<std::string> lines;
    for (std::string_view l : SplitView(bytes, '\n')) {
      if (!l.empty()) lines.emplace_back(l.substr(0, l.size() - 1));
    }
    return lines;
  }
  std::string Trace() {
    return Utf16LeBytesToUtf8(test::ReadHostFile(machine_.folder() + "/drive_c/trace.log"));
  }

  test::TestMachine machine_;
  TraceLog trace_{machine_.files()};
  CompiledScript script_;
  TVariableManager vars_;
  test::RecordingUi ui_;
  CommandTable commands_ = BuiltCommands();
  std::string base_;
  std::vector<std::string> media_;  // pairs: path below the media folder, target subfolder
};

TEST_F(FileOperationsTest, FoldersAreCreatedAndLoggedOnlyWhereTheyWereMissing) {
  trace_.SetPath("C:\\trace.log");
  ASSERT_EQ(machine_.files().CreateDirectories("C:\\Apps"), kErrorSuccess);
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Set Variable", {"DELAYUNTIL_APPLYCHANGES", "TRUE"})
      .Add("Create Folder", {"C:\\Apps\\Acme\\Data"})
      .Add("Create Folder", {"C:\\Apps"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  EXPECT_TRUE(machine_.files().DirectoryExists("C:\\Apps\\Acme\\Data"));
  EXPECT_EQ(Lines(native::kElementsSuffix), std::vector<std::string>{"Delete Folder"});
  EXPECT_EQ(Lines(native::kDataSuffix),
            std::vector<std::string>{"C:\\Apps\\Acme\\Data,C:\\Apps\\Acme"});
  EXPECT_EQ(Lines(native::kWeightSuffix), std::vector<std::string>{"2048"});
  EXPECT_EQ(Lines(native::kBitnessSuffix), std::vector<std::string>{"Win32"});
  EXPECT_NE(Trace().find("        < C:\\Apps\\Acme\\Data >"), std::string::npos);
}

TEST_F(FileOperationsTest, DeleteFilesRemovesMatchesAndRefusesWhatLeadsOut) {
  trace_.SetPath("C:\\trace.log");
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\Data\\sub");
  for (const char* f : {"C:\\Data\\a.txt", "C:\\Data\\b.txt", "C:\\Data\\c.log",
                        "C:\\Data\\sub\\d.txt", "C:\\keep.txt"}) {
    files.WriteFile(f, "x");
  }
  files.SetAttributes("C:\\Data\\a.txt", kAttrReadOnly);
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Set Variable", {"NATIVE_ERROR", "IGNORE"})
      .Add("Delete Files", {"C:\\Data", "*.txt", "TRUE", "FALSE"})
      .Add("Delete Files", {"C:\\", "keep.txt", "TRUE", "FALSE"})
      .Add("Delete Files", {"C:\\Data\\..", "keep.txt", "TRUE", "FALSE"})
      .Add("Delete Files", {"C:\\Data", "..\\keep.txt", "TRUE", "FALSE"})
      // No folder, or one of the host: not the setup's to delete in, the run ends there.
      .Add("Delete Files", {"", "*.txt", "TRUE", "FALSE"});
  Run(b);
  EXPECT_FALSE(files.FileExists("C:\\Data\\a.txt")) << "read-only goes too";
  EXPECT_FALSE(files.FileExists("C:\\Data\\b.txt"));
  EXPECT_TRUE(files.FileExists("C:\\Data\\c.log"));
  EXPECT_TRUE(files.FileExists("C:\\Data\\sub\\d.txt")) << "this folder only";
  EXPECT_TRUE(files.FileExists("C:\\keep.txt"));
  const std::string trace = Trace();
  EXPECT_NE(trace.find("the folder is the root of a drive"), std::string::npos);
  size_t outside = 0;
  for (size_t at = trace.find("leads out of its folder"); at != std::string::npos;
       at = trace.find("leads out of its folder", at + 1)) {
    ++outside;
  }
  EXPECT_EQ(outside, 2u) << trace;
  EXPECT_EQ(Lines(native::kElementsSuffix).size(), 0u) << "deleting is not undone";
}

TEST_F(FileOperationsTest, SharedFilesCountTheirInstallations) {
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\Media\\OFFLINE\\0000ABCD");
  files.WriteFile("C:\\Media\\OFFLINE\\0000ABCD\\lib.dll", "lib");
  files.WriteFile("C:\\Media\\OFFLINE\\0000ABCD\\own.dll", "own");
  files.CreateDirectories("C:\\Common");
  files.WriteFile("C:\\Common\\own.dll", "an unshared copy");
  media_ = {"0000ABCD\\lib.dll", "", "0000ABCD\\own.dll", ""};
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Set Variable", {"NATIVE_OVERWRITE", "ALWAYS"})
      .Add("Set Variable", {"NATIVE_OVERWRITE_OLDER", "TRUE"})
      .Add("Install Files", {"", "", "C:\\Common", "FALSE", "FALSE", "FALSE", "FALSE", "", "FALSE",
                             "TRUE", "FALSE", "FALSE"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  const auto count = [&](const char* file) {
    RegValue v;
    machine_.reg().ReadValue(RegRoot::LocalMachine,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", file, v,
                             RegView::View32);
    return v.AsDword();
  };
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  EXPECT_EQ(count("C:\\Common\\lib.dll"), 1u) << "first installation";
  EXPECT_EQ(count("C:\\Common\\own.dll"), 2u) << "a copy was there before: two owners";
  std::vector<std::string> actions = Lines(native::kElementsSuffix);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Unshare File"), 2);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Delete File"), 0) << "shared: not deleted";
  Run(b);
  EXPECT_EQ(count("C:\\Common\\lib.dll"), 2u) << "second installation";
}

TEST_F(FileOperationsTest, SelfRegisteringFilesAreRegisteredAndLogged) {
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\Media\\OFFLINE\\0000ABCD");
  files.WriteFile("C:\\Media\\OFFLINE\\0000ABCD\\com.dll", test::VersionedImage());
  media_ = {"0000ABCD\\com.dll", ""};
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Install Files", {"", "", "C:\\App", "FALSE", "FALSE", "FALSE", "FALSE", "", "TRUE",
                             "FALSE", "FALSE", "FALSE"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  std::vector<std::string> started;
  sandbox::Statement q =
      machine_.platform().machine().db().Prepare("SELECT text FROM journal WHERE kind='program'");
  while (q.Step())
    started.push_back(q.Text(0));
  EXPECT_EQ(started, std::vector<std::string>{"\"C:\\Windows\\System32\\regsvr32.exe\" "
                                              "\"C:\\App\\com.dll\" /s (in C:\\App\\)"});
  const std::vector<std::string> actions = Lines(native::kElementsSuffix);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Unregister File"), 1);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Delete File"), 1);
}

TEST_F(FileOperationsTest, CopyAndMoveLocalFilesPlaceAndLogTheirTargets) {
  FileSystem& files = machine_.files();
  files.CreateDirectories("C:\\In\\s");
  for (const char* f : {"C:\\In\\a.txt", "C:\\In\\s\\b.txt", "C:\\In\\c.log"})
    files.WriteFile(f, f);
  ScriptBuilder b;
  b.Add("Set Variable", {"NATIVE_ENGINE", "TRUE"})
      .Add("Copy/Move Local Files", {"C:\\In", "*.txt", "C:\\Out", "one.txt", "TRUE", "x|TRUE"})
      .Add("Copy/Move Local Files", {"C:\\In", "c.log", "C:\\Out", "d.log", "FALSE", "x"})
      .Add("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  Run(b);
  EXPECT_EQ(vars_.GetValue("RESULT"), "COMPLETE");
  for (const char* f : {"C:\\Out\\a.txt", "C:\\Out\\s\\b.txt", "C:\\Out\\d.log", "C:\\In\\a.txt"})
    EXPECT_TRUE(files.FileExists(f)) << f;
  EXPECT_FALSE(files.FileExists("C:\\Out\\one.txt")) << "a name for many files is dropped";
  EXPECT_FALSE(files.FileExists("C:\\In\\c.log")) << "moved";
  const std::vector<std::string> data = Lines(native::kDataSuffix);
  for (const char* f : {"C:\\Out\\a.txt", "C:\\Out\\s\\b.txt", "C:\\Out\\d.log"})
    EXPECT_NE(std::find(data.begin(), data.end(), f), data.end()) << f;
}

TEST(ComponentBlockTest, FilesThatLeadOutOfTheirFoldersAreADamagedSetup) {
  CompiledScript script;
  script.componentFiles = {"H1", "NEWHEADER", "A\\a.txt", "sub\\deeper",
                           "H2", "NEWHEADER", "..\\x",    "",
                           "H3", "NEWHEADER", "A\\b",     "..\\..\\Windows",
                           "H4", "NEWHEADER", "A\\c",     "C:\\x",
                           "H5", "NEWHEADER", "A\\d",     "\\x"};
  using native::BlockSecond;
  using native::ComponentBlock;
  EXPECT_EQ(ComponentBlock(script, "H1").size(), 1u);
  for (const char* header : {"H2", "H3", "H4", "H5"}) {
    EXPECT_THROW(ComponentBlock(script, header), EngineError) << header;
  }
  // An assembly's display name is no path; a driver's setup file is a name in its folder.
  EXPECT_EQ(ComponentBlock(script, "H3", BlockSecond::Name).size(), 1u);
  EXPECT_THROW(ComponentBlock(script, "H1", BlockSecond::FileName), EngineError);
}

}  // namespace
}  // namespace tovrin
