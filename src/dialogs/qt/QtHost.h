// The host that draws the wizard dialogs and message boxes with Qt 6 Widgets. The control model
// stays the runtime's: the host draws it, refreshes its widgets from it, and turns what a user
// does to a widget into the model's change and the runtime's event. With answers (an unattended
// run) it plays them on the real widgets instead of on the model, so that a run through it
// proves the drawing and the binding at once. This header does not include Qt, so that start-up
// can choose the host without knowing the toolkit.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/Answers.h"
#include "dialogs/DialogRuntime.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/Ui.h"

class QWidget;

namespace tovrin::dialogs {

struct QtHostOptions {
  // Where the message boxes of an unattended run are written, as the headless host writes them.
  std::ostream* out = nullptr;
  // The answers of an unattended run; none: a user answers.
  std::optional<Answers> answers;
  // A host folder that receives a picture of every dialog shown ("NN-Name.png"); empty: none.
  std::string screenshotFolder;
  // The machine's files, for the pictures controls name, the file and shell controls and the
  // folder browser; none: only pictures stored in forms, and empty lists.
  FileSystem* files = nullptr;
};

class QtHost : public DialogHost, public Ui {
 public:
  // Starts the toolkit when the process has not yet: the platform plugin follows Qt's own
  // rules (QT_QPA_PLATFORM, else the display).
  explicit QtHost(QtHostOptions options);
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  // DialogHost.
  void Attach(DialogRuntime* runtime) override;
  uint64_t CreateWindow(HostForm& form) override;
  void ShowWindow(HostForm& form) override;
  void HideWindow(HostForm& form) override;
  void RaiseWindow(HostForm& form) override;
  void WaitForAnswer(HostForm& form) override;
  bool BrowseForFolder(HostForm& form, std::string& folder) override;
  std::string UnusedAnswers() const override;

  // Ui.
  MessageResult MessageBox(std::string_view text, std::string_view title, MessageIcon icon,
                           MessageButtons buttons) override;
  bool BrowseForFolder(std::string_view prompt, std::string& folder) override;
  void Diagnostic(std::string_view text) override;
  void ShowStartupWindows(std::string_view splashBitmap) override;
  void SetStartupProgress(int maximum, int position) override;
  void SetStartupLogo(std::string_view pngFile) override;
  void CloseStartupWindows() override;
  // Kept, as every host keeps it, and drawn by the desktop's launcher where it can.
  void SetTaskbarProgress(const TaskbarProgress& progress) override;

  // The main thread's event loop on Qt's, so that windows stay alive while the script runs.
  EventLoop& loop();
  // The window of a loaded dialog, or null; its widgets are named as the controls.
  QWidget* Window(const HostForm& form) const;
  // The start-up windows while shown, or null.
  QWidget* SplashWindow() const;
  QWidget* StartupWindow() const;
  // The pictures saved so far.
  int screenshots() const;
  // Saves a picture of a loaded dialog as drawn now (a PNG file on the host); false when it
  // has no window or the file cannot be written.
  bool SavePicture(const HostForm& form, const std::string& file) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrin::dialogs
