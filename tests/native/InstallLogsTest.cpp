// The installation logs: the elements the recorder makes, the four files written through the
// journal, reading them back, and what a run cut off leaves.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "formats/Text.h"
#include "native/InstallLogs.h"
#include "script/CommaText.h"
#include "script/EngineError.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using native::InstallLogs;
using native::UndoElement;

const std::string kBase = "C:\\ProgramData\\Cache\\{REV}\\{PRODUCT}";

class InstallLogsTest : public ::testing::Test {
 protected:
  std::string File(std::string_view suffix) {
    std::string bytes;
    machine_.files().ReadFile(kBase + std::string(suffix), bytes);
    return bytes;
  }
  test::TestMachine machine_;
  FileSystem& files_ = machine_.files();
  TextCodec& codec_ = machine_.platform().Codec();
};

TEST_F(InstallLogsTest, ElementsComeBackAsTheyWereWrittenInFourAlignedAnsiFiles) {
  InstallLogs logs(files_, codec_);
  const std::vector<UndoElement> elements = {
      {"Delete File", {"C:\\Program Files\\Café, Inc\\a \"b\".txt"}, 1024, Bitness::Win32},
      {"Delete Registry", {"-2147483646", "Software\\Acme", ""}, 512, Bitness::X64},
      {"Remove INI Entry", {"C:\\a b\\x.ini", "Sect", "Key", "v1,v2"}, 10240, Bitness::Win32},
      {"Delete Folder", {"C:\\x\\y", "C:\\x"}, 2048, Bitness::Win32},
  };
  for (const UndoElement& e : elements)
    logs.Record(kBase, e);
  EXPECT_EQ(logs.Flush(kBase), "C:\\ProgramData\\Cache\\{REV}") << "the folder it created";
  EXPECT_FALSE(files_.FileExists(kBase + ".native.journal.log"));
  EXPECT_EQ(File(native::kElementsSuffix),
            "Delete File\r\nDelete Registry\r\nRemove INI Entry\r\nDelete Folder\r\n");
  EXPECT_EQ(File(native::kWeightSuffix), "1024\r\n512\r\n10240\r\n2048\r\n");
  EXPECT_NE(File(native::kDataSuffix).find("Caf\xE9"), std::string::npos) << "ANSI, not UTF-8";
  // The INI element's fields are kept as one item, a comma text quoted once more.
  EXPECT_NE(
      File(native::kDataSuffix).find("\r\n\"\"\"C:\\a b\\x.ini\"\",Sect,Key,\"\"v1,v2\"\"\"\r\n"),
      std::string::npos)
      << File(native::kDataSuffix);
  EXPECT_EQ(InstallLogs(files_, codec_).Read(kBase), elements);

  // Later runs append; a flush with nothing pending writes nothing.
  logs.Record(kBase, {"Delete File", {"C:\\z"}, 1024, Bitness::Win32});
  logs.DropLast();  // its change failed and the error was ignored
  logs.Record(kBase, {"Delete File", {"C:\\y"}, 1024, Bitness::Win32});
  EXPECT_EQ(logs.Flush(kBase), "");
  EXPECT_EQ(logs.Flush(kBase), "");
  const std::vector<UndoElement> again = logs.Read(kBase);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again.back().data, std::vector<std::string>{"C:\\y"});

  // A path the code page cannot hold is written so that it comes back as it was.
  const UndoElement foreign = {"Delete File", {"C:\\日本\\a.txt"}, 1024, Bitness::Win32};
  logs.Record(kBase, foreign);
  logs.Flush(kBase);
  EXPECT_NE(File(native::kDataSuffix).find("\r\n\xEF\xBB\xBF"), std::string::npos);
  EXPECT_EQ(InstallLogs(files_, codec_).Read(kBase).back(), foreign);
}

TEST_F(InstallLogsTest, AWeightReadAsANegativeNumberIsWrittenBackAsOne) {
  // Not written by this engine, but read as a number: kept as it was, so that the logs an
  // uninstall rewrites read again.
  ASSERT_EQ(files_.CreateDirectories("C:\\ProgramData\\Cache\\{REV}"), kErrorSuccess);
  const std::pair<std::string_view, std::string> files[] = {
      {native::kElementsSuffix, "Delete File\r\n"},
      {native::kDataSuffix, "C:\\a\r\n"},
      {native::kWeightSuffix, "-512\r\n"},
      {native::kBitnessSuffix, "Win32\r\n"}};
  for (const auto& [suffix, text] : files)
    ASSERT_EQ(files_.WriteFile(kBase + std::string(suffix), text), kErrorSuccess);
  InstallLogs logs(files_, codec_);
  const std::vector<UndoElement> elements = logs.Read(kBase);
  logs.Rewrite(kBase, elements);
  EXPECT_EQ(File(native::kWeightSuffix), "-512\r\n");
  EXPECT_EQ(logs.Read(kBase), elements);
}

TEST_F(InstallLogsTest, LogsThatAnEarlierEngineWroteReadAsTheyAlwaysHave) {
  // Bytes as the engine before the UTF-8 line form wrote them (Windows-1252, CR LF); the INI
  // element's four fields quoted once more.
  ASSERT_EQ(files_.CreateDirectories("C:\\ProgramData\\Cache\\{REV}"), kErrorSuccess);
  files_.WriteFile(kBase + std::string(native::kElementsSuffix),
                   "Delete Folder\r\nDelete File\r\nRemove INI Entry\r\n");
  files_.WriteFile(kBase + std::string(native::kDataSuffix),
                   "\"C:\\Caf\xE9 Inc\"\r\n"
                   "\"C:\\Caf\xE9 Inc\\a,b.txt\"\r\n"
                   "\"\"\"C:\\Caf\xE9 Inc\\x.ini\"\",S,K,\"\r\n");
  files_.WriteFile(kBase + std::string(native::kWeightSuffix), "1024\r\n1024\r\n10240\r\n");
  files_.WriteFile(kBase + std::string(native::kBitnessSuffix), "Win32\r\nWin32\r\nx64\r\n");
  const std::vector<UndoElement> expected = {
      {"Delete Folder", {"C:\\Café Inc"}, 1024, Bitness::Win32},
      {"Delete File", {"C:\\Café Inc\\a,b.txt"}, 1024, Bitness::Win32},
      {"Remove INI Entry", {"C:\\Café Inc\\x.ini", "S", "K", ""}, 10240, Bitness::X64},
  };
  EXPECT_EQ(InstallLogs(files_, codec_).Read(kBase), expected);
}

TEST_F(InstallLogsTest, WhatIsLeftReplacesTheLogsInOneStepEvenWhenCutOff) {
  const std::vector<UndoElement> all = {
      {"Delete Folder", {"C:\\App"}, 1024, Bitness::Win32},
      {"Delete File", {"C:\\App\\one"}, 1024, Bitness::Win32},
      {"Delete File", {"C:\\App\\two"}, 1024, Bitness::Win32},
  };
  const std::vector<UndoElement> left = {all[0], all[2]};
  const std::string rewrite = kBase + std::string(native::kRewriteSuffix);
  {
    // A rollback keeps in its journal what it did not undo.
    InstallLogs logs(files_, codec_);
    for (const UndoElement& e : all)
      logs.Record(kBase, e);
    logs.KeepJournal(kBase, left);
    logs.Flush(kBase);
    EXPECT_EQ(logs.Read(kBase), left);
  }
  // An uninstall leaves exactly what it could not undo.
  InstallLogs logs(files_, codec_);
  logs.Rewrite(kBase, {all[2]});
  EXPECT_EQ(logs.Read(kBase), std::vector<UndoElement>{all[2]});
  EXPECT_FALSE(files_.FileExists(rewrite));
  for (std::string_view suffix : {native::kElementsSuffix, native::kDataSuffix,
                                  native::kWeightSuffix, native::kBitnessSuffix}) {
    EXPECT_FALSE(files_.FileExists(kBase + std::string(suffix) + std::string(native::kNextSuffix)))
        << suffix;
  }

  // Cut off while the new files replaced the old ones: the next reader finishes the job.
  logs.Rewrite(kBase, all);
  const auto newFiles = [&](const std::vector<UndoElement>& elements) {
    std::string columns[4];
    for (const UndoElement& e : elements) {
      columns[0] += e.action + "\r\n";
      columns[1] += ToCommaText(e.data) + "\r\n";
      columns[2] += std::to_string(e.weight) + "\r\n";
      columns[3] += std::string(BitnessText(e.bitness)) + "\r\n";
    }
    const std::string_view suffixes[] = {native::kElementsSuffix, native::kDataSuffix,
                                         native::kWeightSuffix, native::kBitnessSuffix};
    for (size_t i = 0; i < 4; ++i)
      files_.WriteFile(kBase + std::string(suffixes[i]) + std::string(native::kNextSuffix),
                       columns[i]);
  };
  newFiles(left);
  files_.WriteFile(rewrite, "");
  files_.MoveFile(kBase + std::string(native::kElementsSuffix) + std::string(native::kNextSuffix),
                  kBase + std::string(native::kElementsSuffix), kMoveReplaceExisting);
  EXPECT_EQ(InstallLogs(files_, codec_).Read(kBase), left);
  EXPECT_FALSE(files_.FileExists(rewrite));

  // Cut off before the new files were whole: the old logs stand, the new files go.
  newFiles({all[1]});
  EXPECT_EQ(InstallLogs(files_, codec_).Read(kBase), left);
  EXPECT_FALSE(files_.FileExists(kBase + std::string(native::kDataSuffix) +
                                 std::string(native::kNextSuffix)));
}

TEST_F(InstallLogsTest, ARunCutOffLeavesEveryRecordedElementOnDisk) {
  {
    InstallLogs logs(files_, codec_);
    logs.Record(kBase, {"Delete Folder", {"C:\\App"}, 1024, Bitness::Win32});
    logs.Flush(kBase);
    logs.Record(kBase, {"Delete File", {"C:\\App\\one"}, 1024, Bitness::Win32});
    logs.Record(kBase, {"Delete File", {"C:\\App\\two"}, 1024, Bitness::Win32});
    // The process dies here: no flush.
  }
  // A fold that was itself cut off: one file has a line more than the others.
  files_.WriteFile(kBase + std::string(native::kElementsSuffix),
                   "Delete Folder\r\nDelete File\r\n");
  std::string journal;
  files_.ReadFile(kBase + std::string(native::kJournalSuffix), journal);
  files_.WriteFile(kBase + std::string(native::kJournalSuffix), journal + "Delete Fi");  // torn
  const std::vector<UndoElement> read = InstallLogs(files_, codec_).Read(kBase);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].data, std::vector<std::string>{"C:\\App\\one"});
  EXPECT_EQ(read[2].data, std::vector<std::string>{"C:\\App\\two"});
  EXPECT_FALSE(files_.FileExists(kBase + std::string(native::kJournalSuffix)));
}

TEST_F(InstallLogsTest, DamagedLogsAreReportedNotPaired) {
  InstallLogs logs(files_, codec_);
  ASSERT_EQ(files_.CreateDirectories("C:\\ProgramData\\Cache\\{REV}"), kErrorSuccess);
  ASSERT_TRUE(logs.Ensure(kBase, true));
  EXPECT_TRUE(logs.Ensure(kBase, false));
  const struct {
    const char* what;
    const char* elements;
    const char* weights;
  } cases[] = {
      {"a line missing", "Delete File\r\nDelete File\r\n", "1\r\n"},
      {"a weight that is no number", "Delete File\r\n", "many\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files_.WriteFile(kBase + std::string(native::kElementsSuffix), c.elements);
    files_.WriteFile(kBase + std::string(native::kDataSuffix), "x\r\n");
    files_.WriteFile(kBase + std::string(native::kWeightSuffix), c.weights);
    files_.WriteFile(kBase + std::string(native::kBitnessSuffix), "Win32\r\n");
    EXPECT_THROW(logs.Read(kBase), EngineError);
  }
  files_.DeleteFile(kBase + std::string(native::kDataSuffix));
  EXPECT_FALSE(logs.Ensure(kBase, true)) << "some but not all: not made up";
}

// A ledger in memory that can die: after its cutAt-th keep (the keep itself done) it throws, as
// a run killed right there leaves the logs.
class MemoryLedger : public native::LogsLedger {
 public:
  std::vector<std::string> Digests(const std::string& base) override { return kept[base]; }
  void Keep(const std::string& base, const std::vector<std::string>& digests) override {
    if (digests.empty()) {
      kept.erase(base);
    } else {
      kept[base] = digests;
    }
    if (++calls == cutAt) throw std::runtime_error("cut off");
  }
  std::map<std::string, std::vector<std::string>> kept;
  int calls = 0;
  int cutAt = 0;
};

TEST_F(InstallLogsTest, BoundLogsAreReadOnlyAsWrittenAndEveryCutLeavesThemReadable) {
  const UndoElement first{"Delete Folder", {"C:\\App"}, 1024, Bitness::Win32};
  const UndoElement second{"Delete File", {"C:\\App\\one"}, 1024, Bitness::Win32};
  MemoryLedger ledger;
  {
    // Written by an engine that kept no digest: taken as they are.
    InstallLogs logs(files_, codec_);
    logs.Record(kBase, first);
    logs.Flush(kBase);
  }
  // Cut off at each keep of a run that adds an element: the next reader reads the logs before
  // the run or after it, never refuses them.
  for (int cut = 1; cut <= 4; ++cut) {
    SCOPED_TRACE(cut);
    ledger.calls = 0;
    ledger.cutAt = cut;
    try {
      InstallLogs logs(files_, codec_);
      logs.SetLedger(&ledger);
      logs.Record(kBase, second);
      logs.Flush(kBase);
    } catch (const std::runtime_error&) {
    }
    ledger.cutAt = 0;
    InstallLogs next(files_, codec_);
    next.SetLedger(&ledger);
    // Cut before its journal was begun, the run recorded nothing.
    const std::vector<UndoElement> read = next.Read(kBase);
    const std::vector<UndoElement> expected =
        cut == 1 ? std::vector<UndoElement>{first} : std::vector<UndoElement>{first, second};
    EXPECT_EQ(read, expected);
    next.Rewrite(kBase, {first});  // back to one element for the next cut
    EXPECT_FALSE(ledger.Digests(kBase).empty()) << "bound from the first write on";
  }
  ASSERT_EQ(ledger.kept.size(), 1u) << "no journal mark stays";

  InstallLogs logs(files_, codec_);
  logs.SetLedger(&ledger);
  const std::string data = kBase + std::string(native::kDataSuffix);
  std::string written;
  files_.ReadFile(data, written);
  files_.WriteFile(data, "C:\\Windows\\system.dll\r\n");
  try {
    logs.Read(kBase);
    ADD_FAILURE() << "changed logs were read";
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("are not as the setup wrote them"), std::string::npos)
        << e.what();
  }
  files_.WriteFile(data, written);
  EXPECT_EQ(logs.Read(kBase), std::vector<UndoElement>{first});
  logs.Delete(kBase);
  EXPECT_TRUE(ledger.kept.empty()) << "the digest goes with the logs";
}

}  // namespace
}  // namespace tovrin
