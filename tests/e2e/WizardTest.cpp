// The wizard example built with tovrin-build and run as a user would run it, through the
// headless host: its answers file, Back and Cancel, a disabled Next, and runs without answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

// One run's outcome: its exit code, -1 when the process did not exit normally, and all it wrote to
// standard error.
struct WizardRun {
  int exitCode = -1;
  std::string err;
};

// The example is built once per suite into built_, shared by every test; each test has its own
// dir_ for the machine, the answers file and the captured standard error.
class WizardTest : public ::testing::Test {
 protected:
  // Every path goes in single quotes so spaces survive the shell, and any status but 0 stops the
  // suite here.
  static void SetUpTestSuite() {
    built_ = new TempDir();
    const std::string command = std::string("'") + TOVRIN_BUILD + "' '" + TOVRIN_EXAMPLES +
                                "/wizard/wizard.tvs' -o '" + built_->Sub("wizard") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }

  // Runs the wizard on this test's machine; answers (when not empty) are written to a file.
  WizardRun Wizard(const std::string& answers, const std::string& arguments = "") {
    // TOVRIN_ANSWERS is set only for non-empty answers, so Wizard("") is a run with no answers
    // file at all.
    std::string env = "TOVRIN_MACHINE='" + dir_.Sub("machine") + "'";
    if (!answers.empty()) {
      WriteHostFile(dir_.Sub("answers.txt"), answers);
      env += " TOVRIN_ANSWERS='" + dir_.Sub("answers.txt") + "'";
    }
    // Standard input from /dev/null means a run can never wait on a terminal; standard error lands
    // in the err file read back below.
    const std::string command = env + " '" + built_->Sub("wizard/wizard") + "' " + arguments +
                                " </dev/null 2>'" + dir_.Sub("err") + "'";
    const int status = std::system(command.c_str());
    // WEXITSTATUS keeps only the low 8 bits of the code, so 1602 arrives as 1602 & 0xFF, that is
    // 66; a run ended by a signal gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(dir_.Sub("err"))};
  }

  static TempDir* built_;
  TempDir dir_;
};

TempDir* WizardTest::built_ = nullptr;

// kAccept scrolls the license first because AcceptRadio stays disabled until the text is read to
// its end.
constexpr const char* kToLicense = "dialog Welcome\nclick NextButton\ndialog License\n";
constexpr const char* kAccept = "scroll LicenseText\ncheck AcceptRadio\nclick NextButton\n";

TEST_F(WizardTest, TheExampleAnswersEndWithTheCodeItsReadmePromises) {
  const WizardRun run = Wizard(ReadHostFile(std::string(TOVRIN_EXAMPLES) + "/wizard/answers.txt"));
  EXPECT_EQ(run.exitCode, 21) << run.err;
  EXPECT_NE(ReadHostFile(std::string(TOVRIN_EXAMPLES) + "/wizard/README.md").find("exit code 21"),
            std::string::npos);
}

TEST_F(WizardTest, UsersChoicesReachTheScript) {
  const struct {
    const char* name;
    std::string answers;
    int exitCode;
    const char* err;  // a part of standard error
  } cases[] = {
      {"the defaults",
       std::string(kToLicense) + kAccept +
           "dialog Destination\nclick NextButton\n"
           "dialog Components\nclick NextButton\ndialog Ready\nclick NextButton\n"
           "dialog Finish\nclick NextButton\n",
       10, ""},
      {"browse keeps the product's folder name, all features",
       std::string(kToLicense) + kAccept +
           "dialog Destination\nclick BrowseButton\n"
           "expect FolderEdit.Text = \"C:\\Tools\\Wizard Demo\\\"\nclick NextButton\n"
           "dialog Components\nfeature FeatureTree Documentation all\nclick NextButton\n"
           "dialog Ready\nclick NextButton\ndialog Finish\nclick NextButton\n"
           "browse \"C:\\Tools\"\n",
       20, ""},
      {"back from the license returns to the welcome page, then cancel",
       std::string(kToLicense) + "click BackButton\ndialog Welcome\nclick CancelButton\n" +
           "box \"cancel\" Yes\n",
       1602 & 0xFF, "exit code: 1602"},
      {"an empty folder disables Next",
       std::string(kToLicense) + kAccept +
           "dialog Destination\nset FolderEdit \"\"\nexpect NextButton.Enabled = False\n"
           "click NextButton\n",
       11, "answers.txt:10: NextButton is disabled"},
      {"Next is disabled until the license is accepted",
       std::string(kToLicense) + "click NextButton\n", 11,
       "answers.txt:4: NextButton is disabled: a user cannot click it."},
      {"accepting needs the license read to its end",
       std::string(kToLicense) + "check AcceptRadio\n", 11,
       "answers.txt:4: AcceptRadio is disabled"},
      {"answers for another dialog", "dialog License\nclick NextButton\n", 11,
       "answers.txt:1: the answers expect the dialog License next, but the setup shows Welcome."},
      {"a cancel question without an answer", "dialog Welcome\nclick CancelButton\n", 11,
       "no answer for the message box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WizardRun run = Wizard(c.answers);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// With "/s" every dialog takes Next and the run ends 10 like the defaults case; with neither
// answers nor "/s" the first dialog has no one to answer it, and the run ends 11 naming the way
// out.
TEST_F(WizardTest, WithoutADisplayTheRunIsSilentOrItNamesTheWayOut) {
  const WizardRun silent = Wizard("", "/s");
  EXPECT_EQ(silent.exitCode, 10) << "every dialog answers Next: " << silent.err;

  const WizardRun stuck = Wizard("");
  EXPECT_EQ(stuck.exitCode, 11);
  EXPECT_NE(stuck.err.find("The dialog Welcome waits for an answer"), std::string::npos)
      << stuck.err;
  EXPECT_NE(stuck.err.find("TOVRIN_ANSWERS=FILE"), std::string::npos) << stuck.err;
}

TEST_F(WizardTest, AnswersMustFitTheRunAtBothEnds) {
  const std::string example =
      ReadHostFile(std::string(TOVRIN_EXAMPLES) + "/wizard/answers.txt");
  // An answer the run never came to: the file and the setup went apart.
  const WizardRun more = Wizard(example + "\ndialog Extra\nclick NextButton\n");
  // Leftover answers are reported, but they do not replace the run's own exit code.
  EXPECT_EQ(more.exitCode, 21) << "the run's own code stays: " << more.err;
  // The extra text begins with a newline, so after the example's n newlines "dialog Extra" stands
  // on line n + 2, for example 22 after 20, whether or not the example ends in a newline.
  EXPECT_NE(more.err.find("answers.txt:" +
                          std::to_string(std::count(example.begin(), example.end(), '\n') + 2) +
                          ": the answers for the dialog Extra were never used"),
            std::string::npos)
      << more.err;
  // The last dialog without answers.
  const std::string cut = example.substr(0, example.rfind("dialog "));
  // Cutting at the last "dialog " drops the final dialog's answers, so the run stops at Finish
  // with code 11.
  const WizardRun fewer = Wizard(cut);
  EXPECT_EQ(fewer.exitCode, 11) << fewer.err;
  EXPECT_NE(fewer.err.find("no answers are left for the dialog Finish"), std::string::npos)
      << fewer.err;
}

}  // namespace
}  // namespace tovrin
