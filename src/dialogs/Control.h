// The control model of a loaded dialog: the form and its controls as a tree, each with its
// class, its name and its properties by name in their text form, plus the state a control has
// only while it is shown (selections, check marks, the nodes of a tree). The runtime binds,
// fills and reads it; a host (headless or a toolkit) draws it and feeds the user's actions back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/FormModel.h"

namespace tovrin::dialogs {

// The kinds a dialog file may hold. Kind tests follow the classes' inheritance: a BitBtn is
// also a Button, an AeroBackButton also an AeroPngButton.
enum class Kind {
  Form,
  Label,
  GlowLabel,
  Edit,
  MaskEdit,
  Memo,
  RichEdit,
  Button,
  BitBtn,
  AeroButton,
  AeroPngButton,
  AeroBackButton,
  RzBmpButton,
  SpeedButton,
  CheckBox,
  RadioButton,
  ListBox,
  CheckListBox,
  ComboBox,
  GroupBox,
  Panel,
  Image,
  Shape,
  Bevel,
  StaticText,
  Gauge,
  PageControl,
  TabSheet,
  TrackBar,
  ProgressBar,
  UpDown,
  Animate,
  TreeView,
  HtmlViewer,
  FileListBox,
  DirectoryListBox,
  DriveComboBox,
  FilterComboBox,
  ShellTree,
  ShellList,
  ShellCombo,
  FlashFrame,
  FormShape,
  VistaGlass,
  AeroPngImage,
};

// The kind of a registered control class, or false for a class a dialog file may not hold.
bool KindOfClass(std::string_view className, Kind& kind);

// A node of a tree view: the feature tree keeps a component's 1-based index in data.
struct TreeNode {
  std::string text;
  int image = 0;
  int64_t data = 0;
  TreeNode* parent = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children;
  // The texts from the root down, joined by "\".
  std::string Path() const;
};

class Control {
 public:
  Control(std::string className, Kind kind, std::string name);

  const std::string& className() const { return className_; }
  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  Control* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Control>>& children() const { return children_; }
  Control& Add(std::unique_ptr<Control> child);

  // Whether the control is of the kind, by inheritance.
  bool Is(Kind kind) const;
  bool IsButtonLike() const;  // the kinds whose click acts by Tag

  // A property's text, as a property inspector shows it; a property the file does not state
  // reads as the class's default, and one the class does not have as "" (has: false).
  std::string Get(std::string_view property, bool* has = nullptr) const;
  // Assigns a property by its text; false when the class has no such property.
  bool Set(std::string_view property, std::string_view text);
  // The whole value, for properties that are lists (Lines.Strings, Items.Strings).
  std::vector<std::string> GetLines(std::string_view property) const;
  void SetLines(std::string_view property, const std::vector<std::string>& lines);
  const std::vector<Property>& properties() const { return properties_; }

  // Conveniences.
  int64_t Tag() const;
  std::string Hint() const { return Get("Hint"); }
  bool Enabled() const { return Get("Enabled") == "True"; }
  // The text a user sees: Text for edits and combo boxes, the lines of a memo, else Caption.
  std::string Text() const;
  void SetText(std::string_view text);
  // The list property that holds a control's items or lines ("Items.Strings", "Lines.Strings").
  std::string ItemsProperty() const;

  // The event handler bound to an event ("OnClick" -> "Button1Click"), or "".
  std::string Handler(std::string_view event) const;
  void Bind(std::string_view event, std::string_view handler);
  void Unbind(std::string_view event);

  // State that exists only while the dialog lives.
  std::vector<bool> selected;  // list box items (several with MultiSelect)
  std::vector<bool> checked;   // check list box items
  std::vector<std::unique_ptr<TreeNode>> nodes;
  TreeNode* selectedNode = nullptr;
  bool readToEnd = false;  // a watched text was scrolled to its end
  std::string loadedFile;  // the support file or picture shown, when one is
  // What the HTML viewer's events carry. A hot spot click: the link, which the runtime empties
  // when it handled the link itself; the viewer follows a link left to it. A meta refresh: the
  // page's delay in seconds and its URL, which the runtime turns into the file to show once the
  // delay is over, or empties.
  std::string link;
  int refreshDelay = 0;
  std::string refreshTarget;

 private:
  friend std::unique_ptr<Control> BuildControl(const FormObject& object, bool root);
  Property* Find(std::string_view property);
  const Property* Find(std::string_view property) const;

  std::string className_;
  Kind kind_;
  std::string name_;
  Control* parent_ = nullptr;
  std::vector<std::unique_ptr<Control>> children_;
  std::vector<Property> properties_;
};

// The controls of a form object tree; the root is the form itself. Throws FormError for a
// class a dialog may not hold.
std::unique_ptr<Control> BuildControl(const FormObject& object, bool root = true);

// Every control below (not including) root, depth first in file order.
std::vector<Control*> AllControls(Control& root);

// The node of a tree at a path of node texts joined by "\\" (ignoring case); null when there is
// none.
TreeNode* FindTreeNode(std::vector<std::unique_ptr<TreeNode>>& nodes, std::string_view path);
// Checks a radio button; the other radio buttons of its container go off, as the toolkit does.
void CheckRadioButton(Control& radio);

// The control of that name below root (ignoring case), or null.
Control* FindControl(Control& root, std::string_view name);

}  // namespace tovrin::dialogs
