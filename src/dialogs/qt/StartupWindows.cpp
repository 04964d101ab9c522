/*
 * Builds and drives the two windows a setup shows while it starts: an optional borderless splash
 * label with a picture read through the FileSystem, and a small fixed-size translucent dialog with
 * a logo, a wrapped glowing text and a progress bar. Show calls Close first, so calling it again
 * replaces both windows. SetProgress and SetLogo act on the widgets made by the last Show, and do
 * nothing once Close has run. The splash and the dialog are owned through unique_ptrs, while the
 * logo and the bar are children of the dialog held as raw pointers.
 */
#include "dialogs/qt/StartupWindows.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <string>

#include "dialogs/qt/PaintedWidgets.h"
#include "platform/Ui.h"

namespace tovrin::dialogs::qt {
namespace {

constexpr const char* kCaption = "Tovrin Wizard";
constexpr const char* kPreparing =
    "Tovrin is preparing the Tovrin Wizard which will install this application. Please wait.";
// The client size of the "preparing" window, and its look on current systems: translucent.
constexpr int kWidth = 369;
constexpr int kHeight = 89;
// An 8-bit alpha of 224 turned into Qt's 0..1 scale, about 0.88, which Show applies to the whole
// preparing window.
constexpr double kOpacity = 224.0 / 255.0;

// Without a primary screen a 1024x768 area at the origin is used, so the centring arithmetic in
// Show still has numbers to work with.
QRect ScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

StartupWindows::StartupWindows(FileSystem* files) : files_(files) {}

StartupWindows::~StartupWindows() = default;

QPixmap StartupWindows::DefaultLogo(int size) {
  // The download sign of the wizard's pictures, on their blue-to-teal square.
  QPixmap pixmap(size, size);
  // Filled transparent first, so the corners outside the rounded square show through.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, size * 0.35, size);
  gradient.setColorAt(0, QColor(24, 54, 120));
  gradient.setColorAt(1, QColor(22, 140, 150));
  QPainterPath square;
  square.addRoundedRect(QRectF(1, 1, size - 2, size - 2), size * 0.2, size * 0.2);
  painter.fillPath(square, gradient);
  // Everything is drawn in units of s, 62% of the size, around a centre one pixel below the
  // middle: a shaft, an arrow head, and a tray made of a base bar and two posts. At size 32, s is
  // about 19.8 and the centre is (16, 17), so the shaft is about 3.6 pixels wide.
  const double s = size * 0.62;
  const QPointF c(size / 2.0, size / 2.0 + 1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(c.x() - 0.09 * s, c.y() - 0.42 * s, 0.18 * s, 0.47 * s));
  painter.drawPolygon(QPolygonF({QPointF(c.x() - 0.26 * s, c.y()), QPointF(c.x() + 0.26 * s, c.y()),
                                 QPointF(c.x(), c.y() + 0.26 * s)}));
  painter.drawRect(QRectF(c.x() - 0.42 * s, c.y() + 0.34 * s, 0.84 * s, 0.10 * s));
  painter.drawRect(QRectF(c.x() - 0.42 * s, c.y() + 0.12 * s, 0.10 * s, 0.32 * s));
  painter.drawRect(QRectF(c.x() + 0.32 * s, c.y() + 0.12 * s, 0.10 * s, 0.32 * s));
  return pixmap;
}

// Returns a null pixmap when there is no file system, the path is empty, the read fails or Qt
// cannot decode the bytes; callers test isNull.
QPixmap StartupWindows::Read(std::string_view path) const {
  QPixmap pixmap;
  std::string bytes;
  if (files_ && !path.empty() && files_->ReadFile(path, bytes) == kErrorSuccess) {
    pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                        static_cast<uint>(bytes.size()));
  }
  return pixmap;
}

void StartupWindows::Show(std::string_view splashBitmap) {
  // Closing first means a repeated Show replaces both windows instead of leaving the old ones
  // open.
  Close();
  const QRect screen = ScreenArea();
  const QPixmap picture = Read(splashBitmap);
  if (!picture.isNull()) {
    // Borderless, at the picture's own size, in the middle of the screen.
    splash_ = std::make_unique<QLabel>(
        nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    splash_->setObjectName("SetupSplash");
    splash_->setPixmap(picture);
    splash_->setFixedSize(picture.size());
    splash_->move(screen.left() + (screen.width() - picture.width()) / 2,
                  screen.top() + (screen.height() - picture.height()) / 2);
    splash_->show();
    splash_->raise();
    splash_->repaint();
  }

  window_ = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint |
                                                   Qt::WindowTitleHint |
                                                   Qt::MSWindowsFixedSizeDialogHint);
  window_->setObjectName("SetupInit");
  window_->setWindowTitle(kCaption);
  window_->setFixedSize(kWidth, kHeight);
  QFont font("Tahoma");
  font.setPointSize(8);
  window_->setFont(font);
  window_->setWindowOpacity(kOpacity);

  logo_ = new QLabel(window_.get());
  logo_->setObjectName("AeroPngImage1");
  logo_->setGeometry(16, 16, 32, 32);
  logo_->setPixmap(DefaultLogo(32));

  auto* text = new QLabel(kPreparing, window_.get());
  text->setObjectName("GlowLabel1");
  text->setGeometry(50, 10, 309, 45);
  text->setContentsMargins(6, 0, 0, 0);  // clear of the logo's edge
  text->setWordWrap(true);
  AddGlow(text, 10);

  progress_ = new QProgressBar(window_.get());
  progress_->setObjectName("ProgressBar");
  progress_->setGeometry(16, 56, 337, 17);
  progress_->setTextVisible(false);
  // A range of 0 to 0 makes the bar a busy indicator until SetProgress gives it a maximum.
  progress_->setRange(0, 0);

  if (splash_) {
    // Below and to the right of the picture's middle, kept on the screen.
    window_->show();
    // The window is shown before it is measured, since its frame geometry includes the title bar
    // and border only once it is on screen.
    const QSize outer = window_->frameGeometry().size();
    const QRect s = splash_->frameGeometry();
    // The splash rectangle is passed relative to the screen's origin, and the place returned is
    // shifted back by that origin.
    const WindowRect r = PlaceStartupWindow(
        {s.left() - screen.left(), s.top() - screen.top(), s.width(), s.height()}, outer.width(),
        outer.height(), screen.width(), screen.height());
    window_->move(screen.left() + r.left, screen.top() + r.top);
  } else {
    window_->move(screen.left() + (screen.width() - kWidth) / 2,
                  screen.top() + (screen.height() - kHeight) / 2);
    window_->show();
  }
  window_->raise();
  window_->repaint();
}

void StartupWindows::SetProgress(int maximum, int position) {
  if (!progress_) return;
  // A negative maximum counts as 0, which returns the bar to its busy look. The position is
  // clamped into range, so maximum 5 with position 7 shows 5.
  progress_->setRange(0, std::max(maximum, 0));
  progress_->setValue(std::clamp(position, 0, std::max(maximum, 0)));
  window_->repaint();
  if (splash_) splash_->repaint();
}

void StartupWindows::SetLogo(std::string_view pngFile) {
  if (!logo_) return;
  const QPixmap picture = Read(pngFile);
  if (picture.isNull()) return;
  // Scaled to fit 32x32 with its aspect kept, so a 64x48 file becomes 32x24.
  logo_->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  window_->repaint();
}

// The raw pointers are cleared before the dialog is destroyed, because the dialog owns those
// widgets as children. After this, SetProgress and SetLogo return at once.
void StartupWindows::Close() {
  logo_ = nullptr;
  progress_ = nullptr;
  window_.reset();
  splash_.reset();
}

QWidget* StartupWindows::splash() const {
  return splash_.get();
}

QWidget* StartupWindows::window() const {
  return window_.get();
}

}  // namespace tovrin::dialogs::qt
