// The start-up windows of the Qt host: the splash picture in the middle of the screen, the
// "preparing" window placed beside it and kept on the screen, its progress and its logo.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <sstream>

#include "dialogs/qt/QtHost.h"
#include "tests/support/TestMachine.h"

namespace tovrin::dialogs {
namespace {

// The picture's bytes in the given format, ready to be written as a machine file; a failed save is
// recorded by the EXPECT.
std::string Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return bytes.toStdString();
}

// A one-colour picture, so a shown pixel can be checked against the colour.
std::string Picture(QSize size, QColor colour, const char* format) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return Encoded(image, format);
}

class StartupWindowsTest : public ::testing::Test {
 protected:
  // The host reads the machine's files and writes to out_; C:\Setup is created for the pictures
  // each test writes.
  StartupWindowsTest() {
    QtHostOptions options;
    options.out = &out_;
    options.files = &machine_.files();
    host_ = std::make_unique<QtHost>(std::move(options));
    machine_.files().CreateDirectories("C:\\Setup\\");
  }
  // Declared before host_, so the machine outlives the host that reads its files.
  test::TestMachine machine_;
  std::ostringstream out_;
  std::unique_ptr<QtHost> host_;
};

TEST_F(StartupWindowsTest, ThePreparingWindowStandsBesideTheSplashOnTheScreen) {
  // All positions are checked in the screen's coordinates, offset by its top-left corner.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const struct {
    const char* what;
    QSize splash;  // empty: no splash picture
  } cases[] = {
      {"a small splash", {200, 100}},
      {"a splash nearly as large as the screen", {screen.width() - 20, screen.height() - 40}},
      {"no splash", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bitmap;
    if (!c.splash.isEmpty()) {
      bitmap = "C:\\Setup\\setup.bmp";
      ASSERT_EQ(machine_.files().WriteFile(bitmap, Picture(c.splash, Qt::darkRed, "BMP")),
                kErrorSuccess);
    }
    host_->ShowStartupWindows(bitmap);
    QWidget* window = host_->StartupWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Tovrin Wizard");
    EXPECT_EQ(window->size(), QSize(369, 89));
    const QRect outer = window->frameGeometry();
    QWidget* splash = host_->SplashWindow();
    // Without a splash the window is centred, rounding down: on a 1024 by 768 screen, (1024-369)/2
    // = 327 and (768-89)/2 = 339.
    if (c.splash.isEmpty()) {
      EXPECT_EQ(splash, nullptr);
      EXPECT_EQ(outer.topLeft(), QPoint(screen.left() + (screen.width() - 369) / 2,
                                        screen.top() + (screen.height() - 89) / 2))
          << "in the middle of the screen";
    } else {
      ASSERT_NE(splash, nullptr);
      const QRect s = splash->frameGeometry();
      EXPECT_EQ(s.size(), c.splash) << "the picture at its own size";
      EXPECT_EQ(s.topLeft(), QPoint(screen.left() + (screen.width() - c.splash.width()) / 2,
                                    screen.top() + (screen.height() - c.splash.height()) / 2));
      // PlaceStartupWindow works in coordinates relative to the screen, so the splash rectangle is
      // shifted to the origin and the result shifted back.
      const WindowRect want = PlaceStartupWindow(
          {s.left() - screen.left(), s.top() - screen.top(), s.width(), s.height()}, outer.width(),
          outer.height(), screen.width(), screen.height());
      EXPECT_EQ(outer.topLeft(), QPoint(screen.left() + want.left, screen.top() + want.top));
      // Even beside a splash nearly as large as the screen, the window stays wholly on the screen.
      EXPECT_TRUE(screen.contains(outer)) << "kept on the screen";
    }
    // Closing clears both windows, so each case starts with none.
    host_->CloseStartupWindows();
    EXPECT_EQ(host_->StartupWindow(), nullptr);
    EXPECT_EQ(host_->SplashWindow(), nullptr);
  }
}

TEST_F(StartupWindowsTest, ProgressCountsTheDialogsAndTheSupportFilesMayBringTheirLogo) {
  // A bitmap missing from the machine still shows the preparing window, without a splash.
  host_->ShowStartupWindows("C:\\Setup\\missing.bmp");
  ASSERT_NE(host_->StartupWindow(), nullptr);
  EXPECT_EQ(host_->SplashWindow(), nullptr) << "a picture that is not there shows no splash";
  auto* bar = host_->StartupWindow()->findChild<QProgressBar*>("ProgressBar");
  ASSERT_NE(bar, nullptr);
  // SetStartupProgress's first argument becomes the bar's maximum and the second its value.
  host_->SetStartupProgress(5, 2);
  EXPECT_EQ(bar->maximum(), 5);
  EXPECT_EQ(bar->value(), 2);
  // The logo label is found by its object name; before any SetStartupLogo it holds the engine's
  // own picture.
  auto* logo = host_->StartupWindow()->findChild<QLabel*>("AeroPngImage1");
  ASSERT_NE(logo, nullptr);
  const QImage drawn = logo->pixmap().toImage();
  ASSERT_FALSE(drawn.isNull()) << "the engine's own logo";
  ASSERT_EQ(machine_.files().WriteFile("C:\\Setup\\tovrin.png",
                                       Picture({64, 64}, QColor(0, 200, 0), "PNG")),
            kErrorSuccess);
  ASSERT_EQ(machine_.files().WriteFile("C:\\Setup\\broken.png", "not a picture"), kErrorSuccess);
  // A file that cannot be read as a picture leaves the label's picture as it was.
  host_->SetStartupLogo("C:\\Setup\\broken.png");
  EXPECT_EQ(logo->pixmap().toImage(), drawn) << "a logo that does not read keeps the old one";
  host_->SetStartupLogo("C:\\Setup\\tovrin.png");
  const QImage replaced = logo->pixmap().toImage();
  // The 64 by 64 logo is shown at 32 by 32; its centre pixel shows the green picture replaced the
  // engine's own logo.
  EXPECT_EQ(replaced.size(), QSize(32, 32));
  EXPECT_EQ(QColor(replaced.pixel(16, 16)), QColor(0, 200, 0));
}

}  // namespace
}  // namespace tovrin::dialogs
