// The wizard example built with tovrin-build and run as a process through the Qt host, offscreen,
// with its answers played on the real widgets: the same end as through the headless host, and a
// picture of every dialog it showed.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <cstdlib>
#include <string>

#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

struct WizardRun {
  int exitCode = -1;
  std::string err;
};

class QtWizardTest : public ::testing::Test {
 protected:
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

  // Runs the wizard on a fresh machine with the answers, through the host ui names.
  WizardRun Wizard(const std::string& ui, const std::string& answers, const std::string& pictures) {
    TempDir dir;
    WriteHostFile(dir.Sub("answers.txt"), answers);
    const std::string command =
        "TOVRIN_MACHINE='" + dir.Sub("machine") + "' TOVRIN_ANSWERS='" + dir.Sub("answers.txt") +
        "' TOVRIN_UI=" + ui + " QT_QPA_PLATFORM=offscreen TOVRIN_SCREENSHOTS='" + pictures + "' '" +
        built_->Sub("wizard/wizard") + "' </dev/null 2>'" + dir.Sub("err") + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(dir.Sub("err"))};
  }

  static TempDir* built_;
};

TempDir* QtWizardTest::built_ = nullptr;

std::string ExampleAnswers() {
  return ReadHostFile(std::string(TOVRIN_EXAMPLES) + "/wizard/answers.txt");
}

TEST_F(QtWizardTest, TheExampleEndsAsThroughTheHeadlessHostWithAPictureOfEveryDialog) {
  const struct {
    const char* ui;
    std::string answers;
    int exitCode;
    const char* err;  // a part of standard error
    QStringList pictures;
  } runs[] = {
      {"headless", ExampleAnswers(), 21, "", {}},
      {"qt",
       ExampleAnswers(),
       21,
       "",
       {"01-Welcome.png", "02-License.png", "03-Destination.png", "04-Components.png",
        "05-Ready.png", "06-Finish.png"}},
      // Back, then Cancel answered in the real message box.
      {"qt",
       "dialog Welcome\nclick NextButton\ndialog License\nclick BackButton\n"
       "dialog Welcome\nclick CancelButton\nbox \"cancel\" Yes\n",
       1602 & 0xFF,
       "exit code: 1602",
       {"01-Welcome.png", "02-License.png", "03-Welcome.png"}},
      // What the window shows stops a click as the model does.
      {"qt",
       "dialog Welcome\nclick NextButton\ndialog License\nclick NextButton\n",
       11,
       "answers.txt:4: NextButton is disabled: a user cannot click it.",
       {"01-Welcome.png", "02-License.png"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.ui) + ": " + run.answers);
    TempDir pictures;
    const WizardRun result = Wizard(run.ui, run.answers, pictures.path());
    EXPECT_EQ(result.exitCode, run.exitCode) << result.err;
    EXPECT_NE(result.err.find(run.err), std::string::npos) << result.err;
    const QDir folder(QString::fromStdString(pictures.path()));
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), run.pictures);
    for (const QString& name : run.pictures) {
      SCOPED_TRACE(name.toStdString());
      const QImage image(folder.filePath(name));
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), QSize(497, 360)) << "the client size of the default dialogs";
      // A drawn dialog: its face, its texts, its white banner.
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
          colours.insert(image.pixel(x, y));
      }
      EXPECT_GT(colours.size(), 1);
    }
  }
}

}  // namespace
}  // namespace tovrin
