// The file, folder, drive and shell controls of the dialogs, drawn over the machine's file
// system, and the folder browser. Like every widget of a form they draw the control model and
// report a user's change after writing it into the model; the form sends the report on to the
// runtime as the control's events. Without a file system (a form drawn with no machine behind
// it) they stay empty. Only the Qt host uses this header.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QTreeWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/Control.h"
#include "platform/FileSystem.h"

class QLineEdit;
class QPushButton;

namespace tovrin::dialogs::qt {

// The drive roots of a machine ("C:\", ...), in letter order.
std::vector<std::string> MachineDrives(FileSystem& files);
// How a drive is named in the shell's views: "Local Disk (C:)".
std::string DriveTitle(FileSystem& files, std::string_view root);

// A tree of the machine's folders, the drives as roots, each folder filled when it is first
// opened: a machine's drives hold far more folders than anyone opens.
class FolderTree : public QTreeWidget {
 public:
  explicit FolderTree(FileSystem* files, QWidget* parent = nullptr);

  // The folder an item stands for ("C:\", "C:\Program Files").
  static std::string FolderOf(const QTreeWidgetItem* item);
  std::string CurrentFolder() const;
  // Opens the tree down to a folder and makes it the current item. When the folder is not
  // there, the deepest existing folder on its way is chosen instead; false then.
  bool Select(const std::string& folder);

 private:
  void Fill(QTreeWidgetItem* item);

  FileSystem* machine_;
};

// What every file and shell control does besides drawing.
class FileControl {
 public:
  virtual ~FileControl() = default;
  // Hears a user's change, after the model took it: the events to run.
  std::function<void(std::initializer_list<std::string_view>)> report;
  // Model to widget. Reads the file system again only when what the control shows changed.
  virtual void Refresh() = 0;
  // The answer that picks a folder, file or drive: the model takes it as the headless host puts
  // it, and it is reported as the control's change.
  void Choose(const std::string& value);

 protected:
  FileControl(Control& control, FileSystem* files) : control_(control), files_(files) {}
  virtual void Assign(const std::string& value) = 0;
  void Tell(std::initializer_list<std::string_view> events) {
    if (report) report(events);
  }
  // A path made full, without a trailing backslash but for a root: how the controls spell it.
  std::string Normal(const std::string& path) const;

  Control& control_;
  FileSystem* files_;
  bool quiet_ = false;  // the widget is being drawn: its signals are no user's
};

// Whether the control is one of the file and shell kinds, and its widget.
bool IsFileControl(const Control& control);
QWidget* CreateFileControl(Control& control, FileSystem* files, QWidget* parent);
// The file control a widget is, or null.
FileControl* FileControlOf(QWidget* widget);

// The folder browser: the machine's folders and an edit with the chosen one.
class FolderBrowser : public QDialog {
 public:
  FolderBrowser(FileSystem* files, std::string_view prompt, QWidget* parent = nullptr);
  // Opens the tree at the folder, or at its nearest existing parent.
  void Start(const std::string& folder);
  // The chosen folder, as the edit holds it.
  std::string folder() const;

  FolderTree* tree() const { return tree_; }
  QLineEdit* edit() const { return edit_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  FolderTree* tree_;
  QLineEdit* edit_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Runs the folder browser modally, starting at folder; true with the chosen folder in it, false
// when the user cancelled or chose nothing.
bool BrowseFolder(QWidget* owner, FileSystem* files, std::string_view prompt, std::string& folder);

}  // namespace tovrin::dialogs::qt
