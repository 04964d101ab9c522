// The windows a setup shows while it starts, before its first dialog: the splash picture of the
// setup ("setup.bmp" beside it), and the small "preparing" window with the engine's logo, a
// glowing line of text and a progress bar that counts the dialogs loaded.
#pragma once

#include <QPixmap>
#include <memory>
#include <string_view>

#include "platform/FileSystem.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace tovrin::dialogs::qt {

class StartupWindows {
 public:
  // files: the machine's files, where the pictures are read from.
  explicit StartupWindows(FileSystem* files);
  ~StartupWindows();
  StartupWindows(const StartupWindows&) = delete;
  StartupWindows& operator=(const StartupWindows&) = delete;

  // Shows the splash (a bitmap on the machine, or none) centred on the screen, and the
  // "preparing" window beside it, or centred when there is no splash.
  void Show(std::string_view splashBitmap);
  void SetProgress(int maximum, int position);
  // Replaces the logo with a PNG file of the machine; a file that does not read keeps the old.
  void SetLogo(std::string_view pngFile);
  void Close();

  // The windows while shown, or null.
  QWidget* splash() const;
  QWidget* window() const;

  // The engine's own logo, drawn at the given size.
  static QPixmap DefaultLogo(int size);

 private:
  QPixmap Read(std::string_view path) const;

  FileSystem* files_;
  std::unique_ptr<QLabel> splash_;
  std::unique_ptr<QWidget> window_;
  QLabel* logo_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace tovrin::dialogs::qt
