// The examples built with tovrin-build and run as processes through the Qt host, offscreen, with
// their answers played on the real widgets: the same end as through the headless host, and a
// picture of every dialog they showed.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/sandbox/SandboxPlatform.h"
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
    for (const char* example : {"wizard", "hello"}) {
      const std::string command = std::string("'") + TOVRIN_BUILD + "' '" + TOVRIN_EXAMPLES + "/" +
                                  example + "/" + example + ".tvs' -o '" + built_->Sub(example) +
                                  "' >/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
  }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }

  // Runs a built setup on the machine with the answers, through the host ui names.
  static WizardRun Run(const std::string& setup, const std::string& machine, const std::string& ui,
                       const std::string& answers, const std::string& pictures) {
    TempDir dir;
    WriteHostFile(dir.Sub("answers.txt"), answers);
    const std::string command =
        "TOVRIN_MACHINE='" + machine + "' TOVRIN_ANSWERS='" + dir.Sub("answers.txt") +
        "' TOVRIN_UI=" + ui + " QT_QPA_PLATFORM=offscreen TOVRIN_SCREENSHOTS='" + pictures + "' '" +
        built_->Sub(setup) + "' </dev/null 2>'" + dir.Sub("err") + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(dir.Sub("err"))};
  }
  // The wizard example on a fresh machine.
  WizardRun Wizard(const std::string& ui, const std::string& answers, const std::string& pictures) {
    TempDir machine;
    return Run("wizard/wizard", machine.Sub("machine"), ui, answers, pictures);
  }
  // The pictures a run saved, in order; each dialog's a drawn dialog of the default size, a
  // message box's smaller.
  static QStringList Pictures(const std::string& folder) {
    const QDir pictures(QString::fromStdString(folder));
    const QStringList names = pictures.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
      SCOPED_TRACE(name.toStdString());
      const QImage image(pictures.filePath(name));
      EXPECT_FALSE(image.isNull());
      if (name.endsWith("-MessageBox.png")) {
        EXPECT_LT(image.width(), 497);
      } else {
        EXPECT_EQ(image.size(), QSize(497, 360)) << "the client size of the default dialogs";
      }
      // A drawn dialog: its face, its texts, its banner.
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
          colours.insert(image.pixel(x, y));
      }
      EXPECT_GT(colours.size(), 1);
    }
    return names;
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
       {"01-Welcome.png", "02-License.png", "03-Welcome.png", "04-MessageBox.png"}},
      // What the window shows stops a click as the model does.
      {"qt",
       "dialog Welcome\nclick NextButton\ndialog License\nclick NextButton\n",
       11,
       "answers.txt:4: NextButton is disabled: a user cannot click it.",
       {"01-Welcome.png", "02-License.png", "03-MessageBox.png"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.ui) + ": " + run.answers);
    TempDir pictures;
    const WizardRun result = Wizard(run.ui, run.answers, pictures.path());
    EXPECT_EQ(result.exitCode, run.exitCode) << result.err;
    EXPECT_NE(result.err.find(run.err), std::string::npos) << result.err;
    EXPECT_EQ(Pictures(pictures.path()), run.pictures);
  }
}

// Hello installed into a folder the user typed, then modified from its maintenance dialog: the
// machine ends the same through either host, and the Qt host drew every dialog on the way.
TEST_F(QtWizardTest, HelloInstallsAndIsMaintainedAlikeThroughEitherHost) {
  const struct {
    const char* answers;
    QStringList pictures;
  } steps[] = {
      {"dialog Welcome\nclick NextButton\n"
       "dialog Destination\nset FolderEdit \"C:\\Tools\\Hello\\\"\nclick NextButton\n"
       "dialog Ready\nclick NextButton\n",
       {"01-Welcome.png", "02-Destination.png", "03-Ready.png", "04-Progress.png",
        "05-Progress-progress.png"}},
      {"dialog Maintenance\ncheck ModifyRadio\nclick NextButton\n"
       "dialog Components\nclick NextButton\ndialog Ready\nclick NextButton\n",
       {"01-Maintenance.png", "02-Components.png", "03-Ready.png", "04-Progress.png",
        "05-Progress-progress.png"}},
  };
  std::set<std::string> ends[2];
  const char* uis[] = {"headless", "qt"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(uis[i]);
    TempDir machine;
    for (const auto& step : steps) {
      SCOPED_TRACE(step.answers);
      TempDir pictures;
      const WizardRun result =
          Run("hello/hello-setup", machine.Sub("machine"), uis[i], step.answers, pictures.path());
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(Pictures(pictures.path()), i == 1 ? step.pictures : QStringList());
    }
    sandbox::SandboxOptions options;
    options.machineFolder = machine.Sub("machine");
    sandbox::SandboxPlatform platform(options);
    EXPECT_TRUE(platform.Files().FileExists("C:\\Tools\\Hello\\bin\\hello.cmd"));
    ends[i] = test::Snapshot(platform);
  }
  EXPECT_EQ(test::Differences(ends[0], ends[1]), "");
}

}  // namespace
}  // namespace tovrin
