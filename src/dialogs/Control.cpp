/*
 * Maps the class names a dialog file may hold to control kinds, builds a tree of Control objects
 * from a parsed form object tree, and serves reads and writes of each control's properties by
 * name. Get answers in a fixed order: the name, a property the file states, the kind's default,
 * the common defaults, then any event name. Set relies on Get to refuse properties the class
 * lacks. Lists such as memo lines are held as List values and event bindings as Identifier values
 * naming the handler. The tree walkers rely on the parent links that Add sets.
 */
#include "dialogs/Control.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "dialogs/FormStream.h"
#include "formats/Text.h"

namespace tovrin::dialogs {
namespace {

// One row of the class table; KindOfClass compares name ignoring ASCII case, and the first
// matching row gives the kind.
struct ClassEntry {
  const char* name;
  Kind kind;
};

// The classes a dialog file may hold. The plain check box and radio button of the toolkit are
// taken for the ones the dialogs use, so that hand-written forms may name either.
constexpr ClassEntry kClasses[] = {
    {"TLabel", Kind::Label},
    {"TEdit", Kind::Edit},
    {"TMemo", Kind::Memo},
    {"TButton", Kind::Button},
    {"TRzCheckBox", Kind::CheckBox},
    {"TCheckBox", Kind::CheckBox},
    {"TRzRadioButton", Kind::RadioButton},
    {"TRadioButton", Kind::RadioButton},
    {"TListBox", Kind::ListBox},
    {"TComboBox", Kind::ComboBox},
    {"TGroupBox", Kind::GroupBox},
    {"TPanel", Kind::Panel},
    {"TBitBtn", Kind::BitBtn},
    {"TSpeedButton", Kind::SpeedButton},
    {"TMaskEdit", Kind::MaskEdit},
    {"TImage", Kind::Image},
    {"TShape", Kind::Shape},
    {"TBevel", Kind::Bevel},
    {"TStaticText", Kind::StaticText},
    {"TGauge", Kind::Gauge},
    {"TPageControl", Kind::PageControl},
    {"TTabSheet", Kind::TabSheet},
    {"TRichEdit", Kind::RichEdit},
    {"TTrackBar", Kind::TrackBar},
    {"TProgressBar", Kind::ProgressBar},
    {"TUpDown", Kind::UpDown},
    {"TAnimate", Kind::Animate},
    {"TCheckListBox", Kind::CheckListBox},
    {"TTreeView", Kind::TreeView},
    {"THTMLViewer", Kind::HtmlViewer},
    {"TFileListBox", Kind::FileListBox},
    {"TDirectoryListBox", Kind::DirectoryListBox},
    {"TDriveComboBox", Kind::DriveComboBox},
    {"TFilterComboBox", Kind::FilterComboBox},
    {"TPTShellTree", Kind::ShellTree},
    {"TPTShellList", Kind::ShellList},
    {"TPTShellCombo", Kind::ShellCombo},
    {"TFlashFrame", Kind::FlashFrame},
    {"TRzFormShape", Kind::FormShape},
    {"TRzBmpButton", Kind::RzBmpButton},
    {"TVistaGlass", Kind::VistaGlass},
    {"TGlowLabel", Kind::GlowLabel},
    {"TAeroButton", Kind::AeroButton},
    {"TAeroPngImage", Kind::AeroPngImage},
    {"TAeroBackButton", Kind::AeroBackButton},
    {"TAeroPngButton", Kind::AeroPngButton},
};

// The kind a kind inherits from, for kind tests.
Kind BaseOf(Kind kind) {
  // Only one step up: an AeroBackButton maps to AeroPngButton and no further, so Is and
  // KindDefault see a kind and its direct base only.
  switch (kind) {
    case Kind::BitBtn:
    case Kind::AeroButton:
      return Kind::Button;
    case Kind::AeroBackButton:
      return Kind::AeroPngButton;
    default:
      return kind;
  }
}

// The properties every control has, with the value a control has when its file does not
// state one.
const std::vector<std::pair<const char*, const char*>>& CommonDefaults() {
  // Built once on first use. Get takes the first entry whose name matches, after a stated property
  // and a kind default have both been missed.
  static const std::vector<std::pair<const char*, const char*>> defaults = {
      {"Left", "0"},
      {"Top", "0"},
      {"Width", "0"},
      {"Height", "0"},
      {"Enabled", "True"},
      {"Visible", "True"},
      {"Tag", "0"},
      {"Hint", ""},
      {"ShowHint", "False"},
      {"TabOrder", "0"},
      {"TabStop", "False"},
      {"Caption", ""},
      {"Color", "clBtnFace"},
      {"ParentFont", "True"},
      {"Font.Charset", "DEFAULT_CHARSET"},
      {"Font.Color", "clWindowText"},
      {"Font.Height", "-11"},
      {"Font.Name", "MS Sans Serif"},
      {"Font.Style", "[]"},
      {"Align", "alNone"},
      {"Anchors", "[akLeft,akTop]"},
      {"DoubleBuffered", "False"},
      {"Cursor", "crDefault"},
  };
  return defaults;
}

// What some kinds add to the common properties.
const char* KindDefault(Kind kind, std::string_view property) {
  struct Entry {
    Kind kind;
    const char* property;
    const char* value;
  };
  // Searched front to back with the first match winning. An entry applies to its own kind and to
  // any kind whose BaseOf is that kind.
  static const Entry kEntries[] = {
      {Kind::Edit, "Text", ""},
      {Kind::Edit, "ReadOnly", "False"},
      {Kind::Edit, "MaxLength", "0"},
      {Kind::Edit, "PasswordChar", "#0"},
      {Kind::MaskEdit, "Text", ""},
      {Kind::MaskEdit, "ReadOnly", "False"},
      {Kind::MaskEdit, "MaxLength", "0"},
      {Kind::MaskEdit, "EditMask", ""},
      {Kind::Memo, "ReadOnly", "False"},
      {Kind::Memo, "MaxLength", "0"},
      {Kind::Memo, "WordWrap", "True"},
      {Kind::Memo, "ScrollBars", "ssNone"},
      {Kind::RichEdit, "ReadOnly", "False"},
      {Kind::RichEdit, "MaxLength", "0"},
      {Kind::RichEdit, "WordWrap", "True"},
      {Kind::RichEdit, "ScrollBars", "ssBoth"},
      {Kind::CheckBox, "Checked", "False"},
      {Kind::CheckBox, "State", "cbUnchecked"},
      {Kind::CheckBox, "WordWrap", "False"},
      {Kind::RadioButton, "Checked", "False"},
      {Kind::RadioButton, "WordWrap", "False"},
      {Kind::ListBox, "ItemIndex", "-1"},
      {Kind::ListBox, "MultiSelect", "False"},
      {Kind::CheckListBox, "ItemIndex", "-1"},
      {Kind::ComboBox, "ItemIndex", "-1"},
      {Kind::ComboBox, "Text", ""},
      {Kind::ComboBox, "Style", "csDropDown"},
      {Kind::ProgressBar, "Min", "0"},
      {Kind::ProgressBar, "Max", "100"},
      {Kind::ProgressBar, "Position", "0"},
      {Kind::TrackBar, "Min", "0"},
      {Kind::TrackBar, "Max", "10"},
      {Kind::TrackBar, "Position", "0"},
      {Kind::UpDown, "Min", "0"},
      {Kind::UpDown, "Max", "100"},
      {Kind::UpDown, "Position", "0"},
      {Kind::UpDown, "Increment", "1"},
      {Kind::UpDown, "Wrap", "False"},
      {Kind::UpDown, "Associate", ""},
      {Kind::UpDown, "Orientation", "udVertical"},
      {Kind::Gauge, "MinValue", "0"},
      {Kind::Gauge, "MaxValue", "100"},
      {Kind::Gauge, "Progress", "0"},
      {Kind::TreeView, "ReadOnly", "False"},
      {Kind::Button, "Default", "False"},
      {Kind::Button, "Cancel", "False"},
      {Kind::Button, "ModalResult", "0"},
      {Kind::DirectoryListBox, "Directory", ""},
      {Kind::FileListBox, "FileName", ""},
      {Kind::FileListBox, "Directory", ""},
      {Kind::DriveComboBox, "Drive", "c"},
      {Kind::ShellTree, "Path", ""},
      {Kind::ShellList, "Path", ""},
      {Kind::ShellCombo, "Path", ""},
      {Kind::Form, "ClientWidth", "0"},
      {Kind::Form, "ClientHeight", "0"},
      {Kind::Form, "BorderStyle", "bsSizeable"},
      {Kind::Form, "Position", "poDesigned"},
  };
  for (const Entry& e : kEntries) {
    // For example, a BitBtn asked for "Default" has no entry of its own, but BaseOf(BitBtn) is
    // Button, so {Button, "Default", "False"} gives "False".
    if ((e.kind == kind || e.kind == BaseOf(kind)) && AsciiEqualsIgnoreCase(e.property, property)) {
      return e.value;
    }
  }
  // Null means the kind adds nothing for this name, and Get goes on to the common defaults.
  return nullptr;
}

// Any name longer than two characters that starts with "On" in either case counts, so "OnClick"
// does and "On" does not.
bool IsEventProperty(std::string_view property) {
  return property.size() > 2 && (property[0] == 'O' || property[0] == 'o') &&
         (property[1] == 'n' || property[1] == 'N');
}

}  // namespace

// Leaves kind untouched when no row matches.
bool KindOfClass(std::string_view className, Kind& kind) {
  for (const ClassEntry& entry : kClasses) {
    if (AsciiEqualsIgnoreCase(entry.name, className)) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

// Prepends each ancestor's text on the way up, so a node "B" under "A" under a root "R" gives
// "R\A\B", the form FindTreeNode splits again.
std::string TreeNode::Path() const {
  std::string path = text;
  for (const TreeNode* p = parent; p; p = p->parent)
    path = p->text + "\\" + path;
  return path;
}

Control::Control(std::string className, Kind kind, std::string name)
    : className_(std::move(className)), kind_(kind), name_(std::move(name)) {}

// The parent link is set before the move, and the returned reference stays valid while the child
// is held, because the vector moves only the owning pointers.
Control& Control::Add(std::unique_ptr<Control> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

bool Control::Is(Kind kind) const {
  return kind_ == kind || BaseOf(kind_) == kind;
}

bool Control::IsButtonLike() const {
  return Is(Kind::Button) || Is(Kind::AeroPngButton) || Is(Kind::RzBmpButton) ||
         Is(Kind::SpeedButton) || Is(Kind::Label) || Is(Kind::GlowLabel) || Is(Kind::Image) ||
         Is(Kind::Shape);
}

// The first property whose name matches ignoring ASCII case; a later duplicate is never reached.
// The pointer is invalidated when properties_ grows.
Property* Control::Find(std::string_view property) {
  for (Property& p : properties_) {
    if (AsciiEqualsIgnoreCase(p.name, property)) return &p;
  }
  return nullptr;
}

const Property* Control::Find(std::string_view property) const {
  for (const Property& p : properties_) {
    if (AsciiEqualsIgnoreCase(p.name, property)) return &p;
  }
  return nullptr;
}

// has is set true at once and cleared only when every lookup failed. An unbound event therefore
// reads "" yet still counts as a property, which lets Set assign it.
std::string Control::Get(std::string_view property, bool* has) const {
  if (has) *has = true;
  if (AsciiEqualsIgnoreCase(property, "Name")) return name_;
  if (const Property* p = Find(property)) return p->value.InspectorText();
  if (const char* value = KindDefault(kind_, property)) return value;
  for (const auto& [name, value] : CommonDefaults()) {
    if (AsciiEqualsIgnoreCase(name, property)) return value;
  }
  if (IsEventProperty(property)) return "";
  if (has) *has = false;
  return "";
}

bool Control::Set(std::string_view property, std::string_view text) {
  bool has = false;
  // The value itself is discarded; only has decides whether the class knows the property.
  Get(property, &has);
  if (!has) return false;
  // Get accepts "Name", so it must be refused here explicitly.
  if (AsciiEqualsIgnoreCase(property, "Name")) return false;  // names never change at run time
  Property* p = Find(property);
  if (!p) {
    // The new property gets a default PropertyValue, and p points at it only until properties_
    // grows again.
    properties_.push_back({std::string(property), {}});
    p = &properties_.back();
  }
  PropertyValue& v = p->value;
  // Keep the kind a value has, so that its text form stays what the file wrote.
  if (v.kind == PropertyValue::Kind::Set) {
    v.elements.clear();
    std::string_view inner = TrimBlanks(text);
    if (!inner.empty() && inner.front() == '[') inner.remove_prefix(1);
    if (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
    for (std::string_view element : SplitView(inner, ',')) {
      element = TrimBlanks(element);
      if (!element.empty()) v.elements.emplace_back(element);
    }
    return true;
  }
  // Only the exact spellings "True" and "False" make the value Boolean. The four kinds listed next
  // are reset to a plain String with their items dropped; any other kind keeps its kind and takes
  // the new text.
  if (text == "True" || text == "False") {
    v.kind = PropertyValue::Kind::Boolean;
  } else if (v.kind == PropertyValue::Kind::Nil || v.kind == PropertyValue::Kind::List ||
             v.kind == PropertyValue::Kind::Collection || v.kind == PropertyValue::Kind::Binary) {
    v = PropertyValue{};
    v.kind = PropertyValue::Kind::String;
  }
  v.text = std::string(text);
  return true;
}

// A List yields each item's text. Any other value is split on '\n' with a trailing '\r' cut from
// each line, so "a\r\nb" gives "a", "b" and "a\n" gives "a", "".
std::vector<std::string> Control::GetLines(std::string_view property) const {
  std::vector<std::string> lines;
  if (const Property* p = Find(property)) {
    if (p->value.kind == PropertyValue::Kind::List) {
      for (const PropertyValue& item : p->value.items)
        lines.push_back(item.text);
    } else {
      // A text set as one piece: its lines.
      std::string_view text = p->value.text;
      size_t start = 0;
      // An empty text yields no lines at all, and start never passes the end, which keeps substr
      // in range.
      while (start <= text.size() && !text.empty()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == text.size()) break;
        start = end + 1;
      }
    }
  }
  return lines;
}

// Replaces the whole value; an empty vector leaves an empty List rather than removing the
// property.
void Control::SetLines(std::string_view property, const std::vector<std::string>& lines) {
  Property* p = Find(property);
  if (!p) {
    properties_.push_back({std::string(property), {}});
    p = &properties_.back();
  }
  p->value = PropertyValue{};
  p->value.kind = PropertyValue::Kind::List;
  for (const std::string& line : lines) {
    PropertyValue item;
    item.kind = PropertyValue::Kind::String;
    item.text = line;
    p->value.items.push_back(std::move(item));
  }
}

// from_chars stops at the first non-digit and leaves value at 0 on failure or overflow. So "12x"
// gives 12, "-3" gives -3, and " 5" or "+5" give 0.
int64_t Control::Tag() const {
  const std::string text = Get("Tag");
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string Control::ItemsProperty() const {
  if (Is(Kind::Memo) || Is(Kind::RichEdit)) return "Lines.Strings";
  return "Items.Strings";
}

// Memo and rich edit lines are joined with CRLF, so the lines "a" and "b" read as "a\r\nb".
std::string Control::Text() const {
  if (Is(Kind::Memo) || Is(Kind::RichEdit)) {
    std::string text;
    const std::vector<std::string> lines = GetLines("Lines.Strings");
    for (size_t i = 0; i < lines.size(); ++i)
      text += (i ? "\r\n" : "") + lines[i];
    return text;
  }
  if (Is(Kind::Edit) || Is(Kind::MaskEdit) || Is(Kind::ComboBox)) return Get("Text");
  return Get("Caption");
}

// The inverse of Text for memos: each '\n' ends a line and a trailing '\r' is cut.
void Control::SetText(std::string_view text) {
  if (Is(Kind::Memo) || Is(Kind::RichEdit)) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
      const size_t end = text.find('\n', start);
      // When no '\n' is left, npos as the count takes the rest of the text.
      std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.emplace_back(line);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // The loop always emits at least one line, so empty text is special-cased to store no lines
    // instead of one empty line.
    if (text.empty()) lines.clear();
    SetLines("Lines.Strings", lines);
    return;
  }
  if (Is(Kind::Edit) || Is(Kind::MaskEdit) || Is(Kind::ComboBox)) {
    // Set's result is ignored here. Text is a default property of these kinds, so Set accepts it
    // anyway.
    Set("Text", text);
    return;
  }
  Set("Caption", text);
}

// Reads only a stated property, never a default, so an unbound event gives "".
std::string Control::Handler(std::string_view event) const {
  const Property* p = Find(event);
  return p ? p->value.text : std::string();
}

// Replaces any earlier value outright, so the event holds an Identifier carrying the handler's
// name.
void Control::Bind(std::string_view event, std::string_view handler) {
  Property* p = Find(event);
  if (!p) {
    properties_.push_back({std::string(event), {}});
    p = &properties_.back();
  }
  p->value = PropertyValue{};
  p->value.kind = PropertyValue::Kind::Identifier;
  p->value.text = std::string(handler);
}

// Removes every property with that name, duplicates included, ignoring ASCII case.
void Control::Unbind(std::string_view event) {
  std::erase_if(properties_,
                [&](const Property& p) { return AsciiEqualsIgnoreCase(p.name, event); });
}

// The root is always a Form whatever its class is. Every descendant must have a registered class,
// or the whole build throws FormError naming the class and the control.
std::unique_ptr<Control> BuildControl(const FormObject& object, bool root) {
  Kind kind = Kind::Form;
  if (!root && !KindOfClass(object.className, kind)) {
    throw FormError("Class " + object.className + " not found (control \"" + object.name +
                    "\"): a dialog may hold only the registered control classes");
  }
  auto control = std::make_unique<Control>(object.className, kind, object.name);
  // The control starts with exactly the properties the file stated; defaults are supplied only
  // later, by Get.
  control->properties_ = object.properties;
  for (const FormObject& child : object.children)
    control->Add(BuildControl(child, false));
  return control;
}

// An explicit stack replaces recursion. Children are pushed in reverse so that they pop in file
// order, giving a preorder: root children A (holding B) and C yield A, B, C.
std::vector<Control*> AllControls(Control& root) {
  std::vector<Control*> all;
  std::vector<Control*> stack;
  for (auto it = root.children().rbegin(); it != root.children().rend(); ++it)
    stack.push_back(it->get());
  while (!stack.empty()) {
    Control* c = stack.back();
    stack.pop_back();
    all.push_back(c);
    for (auto it = c->children().rbegin(); it != c->children().rend(); ++it)
      stack.push_back(it->get());
  }
  return all;
}

// Only radio buttons that share this control's parent go off; one without a parent is simply
// checked.
void CheckRadioButton(Control& radio) {
  radio.Set("Checked", "True");
  if (!radio.parent()) return;
  for (const auto& sibling : radio.parent()->children()) {
    if (sibling.get() != &radio && sibling->Is(Kind::RadioButton)) sibling->Set("Checked", "False");
  }
}

// With duplicate names, the first match in preorder wins. The root itself is never compared.
Control* FindControl(Control& root, std::string_view name) {
  for (Control* c : AllControls(root)) {
    if (AsciiEqualsIgnoreCase(c->name(), name)) return c;
  }
  return nullptr;
}

// Descends one level per '\\'-separated part. A missing part returns null, and among siblings with
// equal text the last one wins, because found is overwritten.
TreeNode* FindTreeNode(std::vector<std::unique_ptr<TreeNode>>& nodes, std::string_view path) {
  std::vector<std::unique_ptr<TreeNode>>* level = &nodes;
  TreeNode* found = nullptr;
  for (std::string_view part : SplitView(path, '\\')) {
    found = nullptr;
    for (auto& node : *level) {
      if (EqualsIgnoreCase(node->text, part)) found = node.get();
    }
    if (!found) return nullptr;
    level = &found->children;
  }
  return found;
}

}  // namespace tovrin::dialogs
