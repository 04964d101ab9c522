// The Qt widgets of one dialog form. They are built once, when the dialog is loaded, from its
// control model; the model stays the truth: the widgets are refreshed from it whenever the runtime
// may have changed it, and a user's change is written into the model first and then reported as
// the events the designed toolkit would fire, so that binding and rules run exactly as they do
// without a display. Only the Qt host uses this header.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/Control.h"
#include "dialogs/DialogRuntime.h"
#include "dialogs/qt/RichText.h"
#include "platform/FileSystem.h"

class QMenu;
class QTreeWidgetItem;

namespace tovrin::dialogs::qt {

// Where the widgets of a form send the user's actions. The control's model already holds the
// new state when these are called.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void Act(HostForm& form, Control& control,
                   std::initializer_list<std::string_view> events) = 0;
  virtual void ScrolledToEnd(HostForm& form, Control& control) = 0;
  virtual void FeatureMenu(HostForm& form, Control& tree, TreeNode& node, FeatureMenuItem item) = 0;
  // The window's close box or Escape.
  virtual void CloseRequested(HostForm& form) = 0;
};

// The items of the feature menu a user sees, in order, with the choice each makes.
struct FeatureMenuEntry {
  const char* caption;
  FeatureMenuItem item;
};
const std::vector<FeatureMenuEntry>& FeatureMenuEntries();

class FormWindow {
 public:
  // files: where pictures named by the controls are read from and what the file and shell
  // controls list; none: only pictures stored in the form are drawn, and those lists are empty.
  FormWindow(HostForm& form, FormEvents& events, FileSystem* files);
  ~FormWindow();
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  HostForm& form() const { return form_; }
  QDialog* window() const { return window_.get(); }
  // The widget that draws a control, or null.
  QWidget* Widget(const Control& control) const;

  // Model to widgets: texts, states, items, positions. Signals stay blocked meanwhile, so a
  // refresh never reads as a user's action.
  void Refresh();
  // After the window is shown: a watched text that fits without scrolling has been read.
  void CheckReadToEnd();

  // The feature menu of a node, as the user opens it; its actions report to FeatureMenu.
  std::unique_ptr<QMenu> FeatureMenuFor(Control& tree, TreeNode& node);
  QTreeWidgetItem* ItemOf(const Control& tree, const TreeNode* node) const;

 private:
  struct Entry {
    Control* control;
    QWidget* widget;
  };
  QWidget* Build(Control& control, QWidget* parent);
  QWidget* BuildUpDown(Control& control, QWidget* parent);
  void LowerGraphics(const Control& parent);
  void Connect(Control& control, QWidget* widget);
  void RefreshControl(Control& control, QWidget* widget);
  void RefreshTree(Control& tree, QWidget* widget);
  QPixmap Picture(const Control& control);

  HostForm& form_;
  FormEvents& events_;
  FileSystem* files_;
  std::unique_ptr<QDialog> window_;
  std::vector<Entry> entries_;
  QPixmap selectedIcon_;  // the feature tree's node icons
  QPixmap leftOutIcon_;
  // The tree nodes each tree view shows, to rebuild only when the runtime made new ones.
  std::vector<std::pair<const Control*, std::vector<const TreeNode*>>> shownNodes_;
};

// A picture stored in a form (a picture property's data): the class name the designer wrote
// before it, then the image. Null when it cannot be read.
QPixmap PictureFromFormData(std::string_view data);

}  // namespace tovrin::dialogs::qt
