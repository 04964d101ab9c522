#include "dialogs/DialogRuntime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <set>

#include "dialogs/FormStream.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {
namespace {

// The names of a support file to look for, in order: the language's variant first
// ("license.German.txt"), then the plain one. Without a language only the plain one.
std::vector<std::string> Localized(const std::string& base, const std::string& lang,
                                   const std::string& extension) {
  if (lang.empty()) return {base + extension};
  return {base + "." + lang + extension, base + extension};
}

constexpr const char* kCaptionSuffix = " - Tovrin Wizard";
constexpr const char* kCancelQuestion = "Are you sure you want to cancel?";
constexpr int64_t kReadToEnd = 2147483647;
constexpr int64_t kLargeText = 0x100000;

std::optional<int64_t> ParseInt(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Doubled backslashes once, left to right; a network path keeps its leading pair.
std::string Collapse(std::string_view text) {
  const bool network = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return network && (out.size() < 2 || out[1] != '\\') ? "\\" + out : out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// A folder equals or contains another, by whole path components.
bool IsSameOrUnderFolder(std::string_view path, std::string_view folder) {
  if (folder.empty() || !StartsWithIgnoreCase(path, folder)) return false;
  return path.size() == folder.size() || folder.back() == '\\' || path[folder.size()] == '\\';
}

// The properties dialog rules may assign whose values the toolkit checks.
enum class ValueType { Text, Boolean, Integer };
ValueType TypeOf(std::string_view property) {
  static const char* const kBooleans[] = {
      "Enabled",    "Visible",        "Checked", "ReadOnly",    "WordWrap",      "ShowHint",
      "TabStop",    "Default",        "Cancel",  "AutoSize",    "Transparent",   "MultiSelect",
      "ParentFont", "DoubleBuffered", "Sorted",  "AllowGrayed", "HideSelection", "WantReturns"};
  static const char* const kIntegers[] = {"Tag",         "MaxLength", "Left",        "Top",
                                          "Width",       "Height",    "Position",    "Min",
                                          "Max",         "ItemIndex", "Progress",    "MinValue",
                                          "MaxValue",    "TabOrder",  "ClientWidth", "ClientHeight",
                                          "Font.Height", "Font.Size", "ModalResult"};
  for (const char* p : kBooleans) {
    if (AsciiEqualsIgnoreCase(p, property)) return ValueType::Boolean;
  }
  for (const char* p : kIntegers) {
    if (AsciiEqualsIgnoreCase(p, property)) return ValueType::Integer;
  }
  return ValueType::Text;
}

// The value a typed property takes from a text, as the toolkit converts it; throws
// EngineError with the toolkit's message for a text it cannot take.
std::string Converted(std::string_view property, std::string_view text) {
  switch (TypeOf(property)) {
    case ValueType::Boolean:
      if (AsciiEqualsIgnoreCase(text, "True")) return "True";
      if (AsciiEqualsIgnoreCase(text, "False")) return "False";
      throw EngineError("'" + std::string(text) + "' is not a valid boolean value");
    case ValueType::Integer:
      if (const auto value = ParseInt(text)) return std::to_string(*value);
      throw EngineError("'" + std::string(text) + "' is not a valid integer value");
    case ValueType::Text:
      break;
  }
  return std::string(text);
}

constexpr const char* kPreparedEvents[] = {"OnClick",        "OnChange",     "OnMouseUp",
                                           "OnKeyUp",        "OnClickCheck", "OnFolderChanged",
                                           "OnHotSpotClick", "OnMetaRefresh"};

}  // namespace

std::string SizeText(int64_t bytes) {
  if (bytes < 0) return "-" + Grouped(static_cast<uint64_t>(-(bytes + 1)) + 1) + " bytes";
  const uint64_t n = static_cast<uint64_t>(bytes);
  if (n < 1048576) return Grouped(n) + " bytes";
  if (n < 1073741824) return Grouped(n / 1024) + " KB";
  return Grouped(n / 1048576) + " MB";
}

std::string HtmlLinkFile(std::string_view pageFolder, std::string_view link) {
  std::string target(link.substr(0, std::min(link.find('#'), link.find('?'))));
  const bool url = StartsWithIgnoreCase(target, "file:");
  if (url) target.erase(0, 5);
  // Percent escapes, as a URL writes blanks and other characters ("my%20page.htm").
  std::string decoded;
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() &&
        std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
      decoded += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += target[i] == '/' ? '\\' : target[i];
    }
  }
  if (url) {
    // "file:///C:/page.htm" and "file://C|/page.htm" name a drive; "file://server/share" a UNC
    // path.
    size_t slashes = 0;
    while (slashes < decoded.size() && decoded[slashes] == '\\')
      ++slashes;
    if (slashes + 1 < decoded.size() &&
        (decoded[slashes + 1] == ':' || decoded[slashes + 1] == '|')) {
      decoded.erase(0, slashes);
      decoded[1] = ':';
    }
  } else if (const size_t colon = decoded.find(':'); colon != std::string::npos && colon != 1) {
    return {};  // a scheme: no file
  }
  if (decoded.empty()) return {};
  return winpath::FullPath(decoded, pageFolder);
}

DialogRuntime::DialogRuntime(Platform& platform, TVariableManager& vars, Ui& ui, DialogHost& host)
    : platform_(platform), vars_(vars), ui_(ui), host_(host) {}

DialogRuntime::~DialogRuntime() = default;

const std::unordered_map<std::string, DialogRuntime::Handler>& DialogRuntime::Handlers() {
  static const std::unordered_map<std::string, Handler> handlers = [] {
    std::unordered_map<std::string, Handler> h;
    for (const char* click :
         {"Button1Click", "BitBtn1Click", "SpeedButton1Click", "AeroButton1Click",
          "AeroBackButton1Click", "AeroPngButton1Click", "RzBmpButton1Click", "Label1Click",
          "GlowLabel1Click", "Image1Click", "Shape1MouseUp"}) {
      h[FoldCase(click)] = &DialogRuntime::ButtonClick;
    }
    h[FoldCase("Edit1Change")] = &DialogRuntime::Edit1Change;
    h[FoldCase("MaskEdit1Change")] = &DialogRuntime::MaskEdit1Change;
    h[FoldCase("MaskEdit1KeyUp")] = &DialogRuntime::MaskEdit1KeyUp;
    h[FoldCase("Memo1Change")] = &DialogRuntime::Memo1Change;
    h[FoldCase("RichEdit1Change")] = &DialogRuntime::Memo1Change;
    h[FoldCase("CheckBox1Click")] = &DialogRuntime::CheckBox1Click;
    h[FoldCase("RadioButton1Click")] = &DialogRuntime::RadioButton1Click;
    h[FoldCase("ListBox1Click")] = &DialogRuntime::ListBox1Click;
    h[FoldCase("ComboBox1Click")] = &DialogRuntime::ComboBox1Change;
    h[FoldCase("ComboBox1Change")] = &DialogRuntime::ComboBox1Change;
    h[FoldCase("TrackBar1Change")] = &DialogRuntime::TrackBar1Change;
    h[FoldCase("CheckListBox1Click")] = &DialogRuntime::CheckListBox1Click;
    h[FoldCase("CheckListBox1ClickCheck")] = &DialogRuntime::CheckListBox1ClickCheck;
    h[FoldCase("TreeView1Change")] = &DialogRuntime::TreeView1Change;
    h[FoldCase("TreeView1MouseUp")] = &DialogRuntime::TreeView1MouseUp;
    h[FoldCase("TreeView1KeyUp")] = &DialogRuntime::TreeView1MouseUp;
    h[FoldCase("htmlLite1HotSpotClick")] = &DialogRuntime::HtmlHotSpotClick;
    h[FoldCase("htmlLite1MetaRefresh")] = &DialogRuntime::HtmlMetaRefresh;
    for (const char* folder :
         {"FileListBox1Change", "DirectoryListBox1Change", "DriveComboBox1Change",
          "PTShellTree1Change", "PTShellList1Change", "PTShellCombo1Change"}) {
      h[FoldCase(folder)] = &DialogRuntime::FolderControlChange;
    }
    h[FoldCase("PTShellList1FolderChanged")] = &DialogRuntime::ShellListFolderChanged;
    return h;
  }();
  return handlers;
}

// ---------------------------------------------------------------------------------------------
// Loading

void DialogRuntime::InitDesigns(const std::string& dialogsFolder) {
  dialogsFolder_ = winpath::AddTrailingBackslash(dialogsFolder);
  recenter_ = true;
  registry_.clear();
  currentKey_.clear();
  vars_.AssignVariable("KUVO_IsCancelled", "FALSE", "InitDesigns");
}

uint64_t DialogRuntime::LoadDesign(const std::string& key, const std::string& path) {
  FileSystem& files = platform_.Files();
  const std::string upper = FoldCase(key);
  std::string bytes;
  if (const WinError err = files.ReadFile(path, bytes); err != kErrorSuccess) {
    throw EngineError("Cannot open the dialog " + path + ": " + WinErrorMessage(err));
  }
  auto form = std::make_unique<HostForm>();
  form->key = upper;
  form->path = path;
  form->fileName = std::string(winpath::FileName(path));
  form->root = BuildControl(ReadForm(bytes, platform_.Codec(), path));
  form->root->Set("Hint", form->fileName);
  std::string rules;
  const std::string rulesPath = path + ".kazf";
  if (const WinError err = files.ReadFile(rulesPath, rules); err != kErrorSuccess) {
    throw EngineError("Cannot open file \"" + rulesPath + "\". " + WinErrorMessage(err));
  }
  for (std::string& line : SplitLines(platform_.Codec().ToUtf8(rules))) {
    if (!line.empty()) form->rules.push_back(std::move(line));
  }
  form->window = host_.CreateWindow(*form);
  const uint64_t window = form->window;
  for (auto& entry : registry_) {
    if (entry->key == upper) {
      if (entry->visible) host_.HideWindow(*entry);
      if (lastShown_ == entry.get()) lastShown_ = nullptr;
      entry = std::move(form);
      return window;
    }
  }
  registry_.push_back(std::move(form));
  return window;
}

void DialogRuntime::FreeDesigns() {
  registry_.clear();
  templates_.clear();
  lastShown_ = nullptr;
  activeWindow_ = 0;
  currentKey_.clear();
}

HostForm* DialogRuntime::FindForm(std::string_view key) {
  const std::string upper = FoldCase(key);
  for (const auto& form : registry_) {
    if (form->key == upper) return form.get();
  }
  return nullptr;
}

HostForm* DialogRuntime::CurrentForm() {
  return currentKey_.empty() ? nullptr : FindForm(currentKey_);
}

// ---------------------------------------------------------------------------------------------
// Binding

std::optional<std::string> DialogRuntime::BoundValue(const Control& c) const {
  const std::string hint = c.Hint();
  if (hint.empty()) return std::nullopt;
  const std::string value = vars_.ReadReferenceOrMarker(hint);
  if (value == kUndefinedMarker) return std::nullopt;
  return value;
}

void DialogRuntime::Write(const Control& c, std::string_view value, std::string_view handler) {
  const std::string hint = c.Hint();
  if (hint.empty()) return;
  // The Hint as written names the variable written, "$NAME$" included.
  vars_.AssignVariable(FoldCase(hint), value, handler);
}

std::string DialogRuntime::Template(HostForm& form, const Control& c, const std::string& designed) {
  const std::string key = form.fileName + "." + c.name();
  auto it = templates_.find(key);
  if (it == templates_.end()) {
    std::string text = designed;
    if (translate) {
      if (auto translated = translate(form.fileName, c.name())) text = *translated;
    }
    it = templates_.emplace(key, std::move(text)).first;
  }
  return it->second;
}

std::string DialogRuntime::ItemsTemplate(HostForm& form, Control& c) {
  const std::string designed = JoinLines(c.GetLines(c.ItemsProperty()), "\r\n");
  return Template(form, c, designed);
}

std::string DialogRuntime::Language() const {
  return vars_.GetValue("LANGUAGE");
}

std::string DialogRuntime::TargetAnchorFolder() {
  FileSystem& files = platform_.Files();
  std::string folder = Collapse(vars_.GetVariable("TARGETDIR"));
  while (!folder.empty() && !files.DirectoryExists(folder)) {
    const std::string parent = winpath::Parent(files.FullPath(folder));
    if (parent.empty() || winpath::Equals(parent, folder)) break;
    folder = parent;
  }
  return folder;
}

std::string DialogRuntime::LoadSupportFile(const std::vector<std::string>& candidates,
                                           std::string* found) {
  FileSystem& files = platform_.Files();
  for (const std::string& name : candidates) {
    std::string bytes;
    if (files.ReadFile(dialogsFolder_ + name, bytes) == kErrorSuccess) {
      if (found) *found = name;
      return platform_.Codec().ToUtf8(bytes);
    }
  }
  return {};
}

std::string DialogRuntime::MessageBoxTitle() const {
  const std::string title = vars_.GetVariable("TITLE");
  if (AsciiEqualsIgnoreCase(vars_.GetVariable("KUVOLOGO"), "TRUE")) return title;
  return title.empty() ? "Tovrin Wizard" : title + " - Tovrin Wizard";
}

// The scroll bars a text needs, estimated from its font the way the toolkit measures it.
void DialogRuntime::FitScrollBars(Control& memo) {
  const int64_t fontHeight =
      std::max<int64_t>(8, std::llabs(ParseInt(memo.Get("Font.Height")).value_or(-11)));
  const int64_t charHeight = fontHeight + 2;
  const int64_t charWidth = std::max<int64_t>(1, (fontHeight * 6 + 5) / 11);
  const int64_t clientWidth = ParseInt(memo.Get("Width")).value_or(0) - 4 - 17;
  const int64_t clientHeight = ParseInt(memo.Get("Height")).value_or(0) - 4 - 17;
  const bool wrap = memo.Get("WordWrap") == "True";
  const std::vector<std::string> lines = memo.GetLines("Lines.Strings");
  int64_t shownLines = 0;
  int64_t longest = 0;
  for (const std::string& line : lines) {
    const int64_t width = static_cast<int64_t>(Utf16Length(line)) * charWidth + 1;
    longest = std::max(longest, width);
    shownLines +=
        wrap && clientWidth > 0 ? std::max<int64_t>(1, (width + clientWidth - 1) / clientWidth) : 1;
  }
  std::string bars = memo.Get("ScrollBars");
  bool horizontal = bars == "ssHorizontal" || bars == "ssBoth";
  bool vertical = bars == "ssVertical" || bars == "ssBoth";
  if (!wrap && longest >= clientWidth) horizontal = true;
  if (shownLines * charHeight + 1 >= clientHeight) vertical = true;
  memo.Set("ScrollBars", horizontal && vertical ? "ssBoth"
                         : horizontal           ? "ssHorizontal"
                         : vertical             ? "ssVertical"
                                                : "ssNone");
}

// ---------------------------------------------------------------------------------------------
// Preparation

void DialogRuntime::PrepareDesign(HostForm& form) {
  if (vars_.Silent()) return;
  preparing_ = true;
  form.watchedMemo.clear();
  form.watchedRichEdit.clear();
  std::vector<Control*> controls = AllControls(*form.root);
  try {
    for (Control* c : controls)
      PrepareControl(form, *c);
    PrepareForm(form);
    RefreshInfoTexts(form);
    ApplyDesignRules(form);
  } catch (...) {
    preparing_ = false;
    throw;
  }
  preparing_ = false;
  // Trees and lists write their first selection once the dialog is ready.
  for (Control* c : controls) {
    if (c->Is(Kind::TreeView)) {
      TreeView1Change(form, *c);
    } else if (c->Is(Kind::CheckListBox)) {
      CheckListBox1Click(form, *c);
      if (c->Tag() == 1 || !c->Hint().empty()) CheckListBox1ClickCheck(form, *c);
    }
  }
}

void DialogRuntime::PrepareForm(HostForm& form) {
  Control& root = *form.root;
  std::string caption = vars_.Expand(Template(form, root, root.Get("Caption")));
  const std::string suffix = kCaptionSuffix;
  const bool hasSuffix =
      caption.size() >= suffix.size() &&
      caption.compare(caption.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (AsciiEqualsIgnoreCase(vars_.GetVariable("KUVOLOGO"), "TRUE")) {
    if (hasSuffix) caption.resize(caption.size() - suffix.size());
  } else if (!hasSuffix) {
    caption += suffix;
  }
  root.Set("Caption", caption);
}

void DialogRuntime::PrepareControl(HostForm& form, Control& c) {
  const int64_t tag = c.Tag();
  const std::optional<std::string> bound = BoundValue(c);
  FileSystem& files = platform_.Files();
  const auto templated = [&](const std::string& designed) {
    c.SetText(vars_.Expand(Template(form, c, designed)));
  };
  // The folder part of a bound path is what stands before its last backslash: "C:\Data\"
  // names C:\Data itself, "C:\Data\a.txt" its folder.
  const auto folderOf = [&](const std::string& path) {
    const std::string full = files.FullPath(path);
    return !path.empty() && path.back() == '\\' ? full : winpath::Parent(full);
  };
  const auto parentOf = [&](const std::string& path) {
    return winpath::Parent(files.FullPath(path));
  };

  if (c.Is(Kind::FileListBox)) {
    c.Bind("OnChange", "FileListBox1Change");
    if (bound && files.DirectoryExists(folderOf(*bound))) c.Set("Directory", folderOf(*bound));
    if (tag == 1) {
      const std::string anchor = TargetAnchorFolder();
      if (files.DirectoryExists(anchor)) c.Set("Directory", anchor);
    }
  }
  if (c.Is(Kind::ShellList) || c.Is(Kind::ShellTree) || c.Is(Kind::ShellCombo) ||
      c.Is(Kind::DirectoryListBox)) {
    const char* property = c.Is(Kind::DirectoryListBox) ? "Directory" : "Path";
    c.Bind("OnChange", c.Is(Kind::ShellList)    ? "PTShellList1Change"
                       : c.Is(Kind::ShellTree)  ? "PTShellTree1Change"
                       : c.Is(Kind::ShellCombo) ? "PTShellCombo1Change"
                                                : "DirectoryListBox1Change");
    if (c.Is(Kind::ShellList)) c.Bind("OnFolderChanged", "PTShellList1FolderChanged");
    if (bound) {
      const std::string folder = c.Is(Kind::ShellList) ? folderOf(*bound) : *bound;
      if (files.DirectoryExists(folder)) c.Set(property, folder);
    }
    if (tag == 1) {
      const std::string anchor = TargetAnchorFolder();
      if (c.Is(Kind::ShellCombo)) {
        if (!anchor.empty()) c.Set(property, anchor.substr(0, 3));
      } else if (files.DirectoryExists(anchor)) {
        c.Set(property, anchor);
      } else if (!c.Is(Kind::ShellList) && files.DirectoryExists(parentOf(anchor))) {
        c.Set(property, parentOf(anchor));
      }
    }
  }
  if (c.Is(Kind::DriveComboBox)) {
    c.Bind("OnChange", "DriveComboBox1Change");
    if (bound && !bound->empty() && files.DirectoryExists(bound->substr(0, 1) + ":\\")) {
      c.Set("Drive", AsciiLower(bound->substr(0, 1)));
    }
    if (tag == 1) {
      const std::string anchor = TargetAnchorFolder();
      if (!anchor.empty()) c.Set("Drive", AsciiLower(anchor.substr(0, 1)));
    }
  }
  if (c.Is(Kind::Label)) {
    c.Bind("OnClick", "Label1Click");
    templated(c.Get("Caption"));
  }
  if (c.Is(Kind::GlowLabel) || c.Is(Kind::StaticText)) {
    templated(c.Get("Caption"));
    if (tag == 1) c.Set("Caption", vars_.GetVariable("PROGRESSTEXT"));
  }
  if (c.Is(Kind::Panel) || c.Is(Kind::GroupBox) || c.Is(Kind::TabSheet))
    templated(c.Get("Caption"));
  if ((c.Is(Kind::ProgressBar) || c.Is(Kind::Gauge)) && tag == 1) {
    const std::string progress = vars_.GetVariable("PROGRESS");
    if (!progress.empty()) {
      const auto value = ParseInt(progress);
      const int64_t position = value ? std::clamp<int64_t>(*value, 0, 100) : 100;
      c.Set(c.Is(Kind::Gauge) ? "Progress" : "Position", std::to_string(position));
    }
  }
  if (c.Is(Kind::TrackBar)) {
    c.Bind("OnChange", "TrackBar1Change");
    if (bound) c.Set("Position", Converted("Position", *bound));
  }
  if (c.Is(Kind::Button)) {
    c.Bind("OnClick", c.Is(Kind::AeroButton) ? "AeroButton1Click"
                      : c.Is(Kind::BitBtn)   ? "BitBtn1Click"
                                             : "Button1Click");
    templated(c.Get("Caption"));
  }
  if (c.Is(Kind::AeroPngButton)) c.Bind("OnClick", "AeroPngButton1Click");
  if (c.Is(Kind::RzBmpButton)) {
    c.Bind("OnClick", "Button1Click");
    templated(c.Get("Caption"));
  }
  if (c.Is(Kind::SpeedButton)) {
    c.Bind("OnClick", "SpeedButton1Click");
    templated(c.Get("Caption"));
  }
  if (c.Is(Kind::Image)) {
    c.Bind("OnClick", "Image1Click");
    const std::string file = vars_.Expand("$" + c.name() + "$");
    if (file != "$" + c.name() + "$" && files.FileExists(file)) c.loadedFile = file;
  }
  if (c.Is(Kind::Shape)) c.Bind("OnMouseUp", "Shape1MouseUp");
  if (c.Is(Kind::Memo) || c.Is(Kind::RichEdit)) {
    const bool rich = c.Is(Kind::RichEdit);
    const std::string tmpl = Template(form, c, c.Text());
    if (!c.Hint().empty()) c.Bind("OnChange", rich ? "RichEdit1Change" : "Memo1Change");
    c.Set("ReadOnly", c.Hint().empty() ? "True" : "False");
    if ((tag == 1 || tag == 2) && ParseInt(c.Get("MaxLength")).value_or(0) < kLargeText) {
      c.Set("MaxLength", std::to_string(kLargeText));
    }
    std::string text =
        bound ? NewlineToLineBreak(Collapse(*bound)) : NewlineToLineBreak(vars_.Expand(tmpl));
    if (tag == 1 || tag == 2) {
      const std::string lang = Language();
      const std::string base = tag == 1 ? "readme" : "license";
      // Without a language there is no language variant to look for or to name.
      const auto named = [&](const std::string& extension) {
        return lang.empty() ? base + extension
                            : base + "." + lang + extension + " or " + base + extension;
      };
      std::vector<std::string> candidates = Localized(base, lang, ".txt");
      if (rich) {
        const std::vector<std::string> rtf = Localized(base, lang, ".rtf");
        candidates.insert(candidates.begin(), rtf.begin(), rtf.end());
      }
      std::string found;
      const std::string contents = LoadSupportFile(candidates, &found);
      if (!found.empty()) {
        text = contents;
        c.loadedFile = dialogsFolder_ + found;
      } else {
        text = "Add a " + (rich ? named(".rtf") + ", or " : std::string()) + named(".txt") +
               " file to your project as a support file/creative to display it here.";
      }
    }
    c.SetText(text);
    // The first read-only text of each kind is watched: its end reached counts as read.
    std::string& watched = rich ? form.watchedRichEdit : form.watchedMemo;
    if (c.Get("ReadOnly") == "True" && watched.empty()) {
      watched = c.name();
      const std::string bars = c.Get("ScrollBars");
      if (bars != "ssVertical" && bars != "ssBoth") c.Set("MaxLength", std::to_string(kReadToEnd));
    }
    if (rich) {
      c.Set("ScrollBars", "ssBoth");
    } else {
      FitScrollBars(c);
    }
  }
  if (c.Is(Kind::CheckBox) || c.Is(Kind::RadioButton)) {
    c.Bind("OnClick", c.Is(Kind::CheckBox) ? "CheckBox1Click" : "RadioButton1Click");
    c.Set("WordWrap", "False");
    if (bound && IsTrueText(*bound) && c.Is(Kind::RadioButton)) {
      CheckRadioButton(c);  // the others of its group go off, as the toolkit does
    } else if (bound) {
      c.Set("Checked", IsTrueText(*bound) ? "True" : "False");
    }
    templated(c.Get("Caption"));
  }
  if (c.Is(Kind::ListBox) || c.Is(Kind::CheckListBox) || c.Is(Kind::ComboBox)) {
    std::vector<std::string> items;
    for (std::string& line : SplitLines(vars_.Expand(ItemsTemplate(form, c)))) {
      if (!line.empty()) items.push_back(std::move(line));
    }
    c.SetLines(c.ItemsProperty(), items);
    c.selected.assign(items.size(), false);
    c.checked.assign(items.size(), false);
    if (c.Is(Kind::ListBox)) {
      c.Bind("OnClick", "ListBox1Click");
      if (bound) {
        // A multi-select list gets back every item it wrote.
        const std::vector<std::string> wanted = c.Get("MultiSelect") == "True"
                                                    ? SplitLines(NewlineToLineBreak(*bound))
                                                    : std::vector<std::string>{*bound};
        for (size_t i = 0; i < items.size(); ++i) {
          c.selected[i] = std::find(wanted.begin(), wanted.end(), items[i]) != wanted.end();
        }
        const auto first = std::find(c.selected.begin(), c.selected.end(), true);
        c.Set("ItemIndex",
              std::to_string(first == c.selected.end() ? -1 : first - c.selected.begin()));
      }
    } else if (c.Is(Kind::CheckListBox)) {
      c.Bind("OnClick", "CheckListBox1Click");
      if (tag == 1 || !c.Hint().empty()) c.Bind("OnClickCheck", "CheckListBox1ClickCheck");
      if (bound) {
        for (const std::string& line : SplitLines(NewlineToLineBreak(*bound))) {
          for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == line) c.checked[i] = true;
          }
        }
      }
      if (tag == 1) BuildFeatureList(c);
    } else {
      c.Bind("OnChange", "ComboBox1Change");
      if (!c.Hint().empty()) c.Bind("OnClick", "ComboBox1Click");
      if (bound) {
        if (c.Get("Style") == "csDropDownList") {
          for (size_t i = 0; i < items.size(); ++i) {
            if (EqualsIgnoreCase(items[i], *bound)) {
              c.Set("ItemIndex", std::to_string(i));
              c.Set("Text", items[i]);
              break;
            }
          }
        } else {
          c.Set("Text", *bound);
        }
      }
    }
  }
  if (c.Is(Kind::HtmlViewer)) {
    c.Bind("OnMetaRefresh", "htmlLite1MetaRefresh");
    c.Bind("OnHotSpotClick", "htmlLite1HotSpotClick");
    if (tag == 1) {
      const std::string lang = Language();
      std::string found;
      if (!form.metaPage.empty() && files.FileExists(form.metaPage)) {
        c.loadedFile = form.metaPage;
      } else if (LoadSupportFile(Localized("index", lang, ".htm"), &found); !found.empty()) {
        c.loadedFile = dialogsFolder_ + found;
      } else {
        c.loadedFile.clear();
        c.Set("Caption",
              "Add an index.htm file to your project to display it here, along with any other "
              "additional support/linked files.");
      }
    }
  }
  if (c.Is(Kind::FlashFrame) && tag == 1) {
    const std::string lang = Language();
    std::string found;
    LoadSupportFile(Localized("movie", lang, ".swf"), &found);
    if (!found.empty()) {
      c.loadedFile = dialogsFolder_ + found;
    } else {
      c.Set("Caption", "Add a movie.swf file to your project to display it here.");
    }
  }
  if (c.Is(Kind::TreeView)) {
    c.Bind("OnChange", "TreeView1Change");
    c.Set("ReadOnly", "True");
    if (tag == 1) {
      c.Bind("OnMouseUp", "TreeView1MouseUp");
      c.Bind("OnKeyUp", "TreeView1KeyUp");
      BuildFeatureTree(c);
    }
  }
  if (c.Is(Kind::Edit) || c.Is(Kind::MaskEdit)) {
    const bool mask = c.Is(Kind::MaskEdit);
    c.Bind("OnChange", mask ? "MaskEdit1Change" : "Edit1Change");
    if (mask) c.Bind("OnKeyUp", "MaskEdit1KeyUp");
    c.Set("Text", Template(form, c, c.Get("Text")));
    if (bound) c.Set("Text", mask ? *bound : Collapse(*bound));
    if (c.Get("Text").empty()) {
      static const char* const kDefaults[] = {"", "$STARTMENU$", "$TARGETDIR$", "$USERNAME$",
                                              "$USERCOMPANY$"};
      if (tag >= 1 && tag <= 4) {
        const std::string value = vars_.Expand(kDefaults[tag]);
        c.Set("Text", mask ? value : Collapse(value));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Showing

DialogResult DialogRuntime::Show(const std::string& key, const std::string& name, bool modal) {
  HostForm* form = FindForm(key);
  if (!form) throw EngineError("The dialog " + name + " was not loaded when the setup started.");
  PrepareDesign(*form);
  vars_.AssignVariable("KUVO_IsCancelled", "FALSE", "ShowDesign");
  currentKey_ = form->key;
  if (vars_.Silent()) return {kDialogNext, "", 0};
  const int width = static_cast<int>(ParseInt(form->root->Get("Width")).value_or(0));
  const int height = static_cast<int>(ParseInt(form->root->Get("Height")).value_or(0));
  if (width != lastWidth_ || height != lastHeight_) recenter_ = true;
  if (recenter_) {
    lastWidth_ = width;
    lastHeight_ = height;
  }
  recenter_ = false;
  form->notModal = !modal;
  if (!modal) {
    ShowForm(*form);
    return {kDialogNotModal, "", form->window};
  }
  form->resultCode = -1;
  ShowForm(*form);
  host_.WaitForAnswer(*form);
  DialogResult result{form->resultCode, "", 0};
  if (result.code == kDialogCustomButton) result.button = form->customResult;
  currentKey_.clear();
  return result;
}

void DialogRuntime::ShowForm(HostForm& form) {
  // What folder browsing starts from: the target folder, and the part of it still to be made.
  FileSystem& files = platform_.Files();
  form.targetDir = Collapse(vars_.GetVariable("TARGETDIR"));
  const std::string anchor = TargetAnchorFolder();
  form.targetDirSuffix.clear();
  if (!anchor.empty() && IsSameOrUnderFolder(form.targetDir, anchor) &&
      files.DirectoryExists(anchor)) {
    form.targetDirSuffix = form.targetDir.substr(
        std::min(form.targetDir.size(), winpath::AddTrailingBackslash(anchor).size()));
  }
  form.hiddenByEngine = false;
  form.visible = true;
  host_.ShowWindow(form);
  activeWindow_ = form.window;
  if (lastShown_ && lastShown_ != &form) {
    // The new dialog is up before the old one goes, so the screen is never without one.
    lastShown_->hiddenByEngine = true;
    lastShown_->visible = false;
    host_.HideWindow(*lastShown_);
  }
  lastShown_ = &form;
}

void DialogRuntime::Hide() {
  HostForm* form = CurrentForm();
  if (!form) return;
  form->hiddenByEngine = true;
  form->visible = false;
  host_.HideWindow(*form);
  activeWindow_ = 0;
  if (lastShown_ == form) lastShown_ = nullptr;
  currentKey_.clear();
}

void DialogRuntime::Release(const std::string& key) {
  if (vars_.Silent()) return;
  HostForm* form = FindForm(key);
  if (!form) return;
  lastReleasedWindow_ = form->window;
  preparing_ = true;
  for (Control* c : AllControls(*form->root)) {
    for (const char* event : kPreparedEvents)
      c->Unbind(event);
    if (c->Is(Kind::TreeView)) c->Set("ReadOnly", "True");
  }
  form->watchedMemo.clear();
  form->watchedRichEdit.clear();
  try {
    RefreshInfoTexts(*form);
    ApplyDesignRules(*form);
  } catch (...) {
    preparing_ = false;
    throw;
  }
  preparing_ = false;
}

// ---------------------------------------------------------------------------------------------
// Actions and handlers

void DialogRuntime::Fire(HostForm& form, Control& control, std::string_view event) {
  if (preparing_) return;
  const std::string handler = control.Handler(event);
  if (handler.empty()) return;
  const auto& handlers = Handlers();
  const auto it = handlers.find(FoldCase(handler));
  if (it == handlers.end()) return;
  (this->*(it->second))(form, control);
}

void DialogRuntime::ScrolledToEnd(HostForm& form, Control& control) {
  const bool watched = EqualsIgnoreCase(control.name(), form.watchedMemo) ||
                       EqualsIgnoreCase(control.name(), form.watchedRichEdit);
  if (!watched || control.Get("MaxLength") == std::to_string(kReadToEnd)) return;
  control.Set("MaxLength", std::to_string(kReadToEnd));
  ApplyDesignRules(form);
}

void DialogRuntime::ButtonClick(HostForm& form, Control& c) {
  form.resultCode = -1;
  const bool button = !c.Is(Kind::Label) && !c.Is(Kind::GlowLabel) && !c.Is(Kind::Shape);
  switch (c.Tag()) {
    case 1:
      form.resultCode = kDialogNext;
      break;
    case 2:
      form.resultCode = kDialogBack;
      break;
    case 3:
      if (ui_.MessageBox(kCancelQuestion, MessageBoxTitle(), MessageIcon::Question,
                         MessageButtons::YesNo) == MessageResult::Yes) {
        vars_.AssignVariable("KUVO_IsCancelled", "TRUE", "Button1Click");
        c.Set("Enabled", "False");
        form.resultCode = kDialogCancel;
      }
      break;
    case 4: {
      std::string folder;
      if (host_.BrowseForFolder(form, folder) && (!button || !folder.empty())) {
        SetTargetDirEditText(form, folder);
      }
      break;
    }
    case 5:
      form.resultCode = kDialogCustomButton;
      form.customResult = c.name();
      break;
    case 6: {
      std::string folder;
      if (host_.BrowseForFolder(form, folder) && !folder.empty()) {
        SetCustomDirectoryEditText(form, folder, c.name());
      }
      break;
    }
    default:
      break;
  }
}

void DialogRuntime::Edit1Change(HostForm& form, Control& c) {
  Write(c, c.Get("Text"), "Edit1Change");
  RefreshInfoTexts(form);
  RefreshBoundControls(form);
  ApplyDesignRules(form);
}

void DialogRuntime::MaskEdit1Change(HostForm& form, Control& c) {
  Write(c, c.Get("Text"), "MaskEdit1Change");
  RefreshInfoTexts(form);
  RefreshBoundControls(form);
  ApplyDesignRules(form);
}

void DialogRuntime::MaskEdit1KeyUp(HostForm&, Control&) {
  // Only moves the focus on, which a dialog's values do not see.
}

void DialogRuntime::Memo1Change(HostForm& form, Control& c) {
  Write(c, LineBreakToNewline(c.Text()), c.Is(Kind::RichEdit) ? "RichEdit1Change" : "Memo1Change");
  RefreshInfoTexts(form);
  ApplyDesignRules(form);
}

void DialogRuntime::CheckBox1Click(HostForm& form, Control& c) {
  Write(c, c.Get("Checked") == "True" ? "TRUE" : "FALSE", "CheckBox1Click");
  ApplyDesignRules(form);
}

void DialogRuntime::RadioButton1Click(HostForm& form, Control&) {
  for (Control* radio : AllControls(*form.root)) {
    if (radio->Is(Kind::RadioButton) && !radio->Hint().empty()) {
      Write(*radio, radio->Get("Checked") == "True" ? "TRUE" : "FALSE", "RadioButton1Click");
    }
  }
  ApplyDesignRules(form);
}

void DialogRuntime::ListBox1Click(HostForm& form, Control& c) {
  const std::vector<std::string> items = c.GetLines("Items.Strings");
  std::vector<std::string> chosen;
  for (size_t i = 0; i < items.size() && i < c.selected.size(); ++i) {
    if (c.selected[i]) chosen.push_back(items[i]);
  }
  Write(c, JoinLines(chosen, "$NEWLINE$"), "ListBox1Click");
  ApplyDesignRules(form);
}

void DialogRuntime::ComboBox1Change(HostForm& form, Control& c) {
  Write(c, c.Get("Text"), "ComboBox1Change");
  ApplyDesignRules(form);
}

void DialogRuntime::TrackBar1Change(HostForm& form, Control& c) {
  Write(c, c.Get("Position"), "TrackBar1Change");
  ApplyDesignRules(form);
}

void DialogRuntime::CheckListBox1Click(HostForm& form, Control& c) {
  const int64_t index = ParseInt(c.Get("ItemIndex")).value_or(-1);
  const std::vector<std::string> items = c.GetLines("Items.Strings");
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
  if (c.Tag() == 1) {
    form.selectedFeature = items[static_cast<size_t>(index)];
    RefreshInfoTexts(form);
  }
  ApplyDesignRules(form);
}

void DialogRuntime::CheckListBox1ClickCheck(HostForm& form, Control& c) {
  const std::vector<std::string> items = c.GetLines("Items.Strings");
  c.checked.resize(items.size(), false);
  if (c.Tag() == 1 && components_) {
    const ComponentModel::Lists lists = components_->Snapshot();
    for (size_t i = 0; i < items.size(); ++i) {
      for (size_t k = 0; k < lists.names.size(); ++k) {
        // The item's own component and the ones below it, never a mere namesake prefix.
        if (!IsSameOrUnderFolder(lists.names[k], items[i])) continue;
        if (ChoiceDisabled(static_cast<int64_t>(k) + 1)) continue;
        components_->SetComponentState(lists.names[k], c.checked[i]);
      }
      c.checked[i] = components_->IsSelected(items[i]);
    }
    RefreshInfoTexts(form);
  } else {
    std::vector<std::string> chosen;
    for (size_t i = 0; i < items.size(); ++i) {
      if (c.checked[i]) chosen.push_back(items[i]);
    }
    Write(c, JoinLines(chosen, "$NEWLINE$"), "CheckListBox1ClickCheck");
  }
  ApplyDesignRules(form);
}

void DialogRuntime::TreeView1Change(HostForm& form, Control& c) {
  if (c.selectedNode) {
    Write(c, c.selectedNode->text, "TreeView1Change");
    if (c.Tag() == 1) {
      form.selectedFeature = c.selectedNode->Path();
      RefreshInfoTexts(form);
    }
  }
  ApplyDesignRules(form);
}

void DialogRuntime::TreeView1MouseUp(HostForm&, Control&) {
  // The host opens the feature menu; its choice comes back through FeatureMenu.
}

void DialogRuntime::FolderControlChange(HostForm& form, Control& c) {
  FileSystem& files = platform_.Files();
  std::string value;
  std::string folder;
  const std::string handler = c.Handler("OnChange");
  if (c.Is(Kind::FileListBox)) {
    value = c.Get("FileName");
    folder = winpath::Parent(files.FullPath(value));
  } else if (c.Is(Kind::DirectoryListBox)) {
    value = folder = c.Get("Directory");
  } else if (c.Is(Kind::DriveComboBox)) {
    value = folder = AsciiUpper(c.Get("Drive").substr(0, 1)) + ":\\";
  } else {
    value = folder = c.Get("Path");
    // A shell list reports a selection that is a file; a folder it shows changes its path.
    if (c.Is(Kind::ShellList) && files.DirectoryExists(value)) return;
  }
  if (value.empty()) return;
  Write(c, value, handler.empty() ? "FolderChange" : handler);
  RefreshBoundControls(form);
  if (c.Tag() == 1) SetTargetDirEditText(form, folder);
  ApplyDesignRules(form);
}

void DialogRuntime::ShellListFolderChanged(HostForm& form, Control& c) {
  // The shell list browsed into a folder: that folder is written, where choosing a folder in
  // the list writes nothing.
  const std::string folder = c.Get("Path");
  if (folder.empty()) return;
  Write(c, folder, "PTShellList1FolderChanged");
  RefreshBoundControls(form);
  if (c.Tag() == 1) SetTargetDirEditText(form, folder);
  ApplyDesignRules(form);
}

void DialogRuntime::HtmlHotSpotClick(HostForm&, Control& c) {
  // The link, cut to 255 characters.
  std::string link = c.link;
  size_t end = 0;
  for (size_t characters = 0; end < link.size(); ++end) {
    if ((static_cast<unsigned char>(link[end]) & 0xC0) == 0x80) continue;
    if (characters++ == 255) break;
  }
  link.resize(end);
  const size_t colon = link.find(':');
  if (colon == std::string::npos || colon < 2 ||
      FindIgnoreCase(link, "FILE:") != std::string::npos) {
    // A file: sounds and programs are the runtime's, other files (pages) the viewer's.
    size_t split = link.find(' ');
    if (split == std::string::npos) split = link.find('?');
    const std::string parameters = split == std::string::npos ? "" : link.substr(split + 1);
    const std::string folder =
        c.loadedFile.empty() ? dialogsFolder_ : winpath::Parent(c.loadedFile);
    const std::string file = HtmlLinkFile(folder, link.substr(0, split));
    const std::string_view extension = winpath::Extension(file);
    if (AsciiEqualsIgnoreCase(extension, ".wav")) {
      // Played while the dialog goes on; the machine has no sound to play it on.
      c.link.clear();
    } else if (AsciiEqualsIgnoreCase(extension, ".exe")) {
      // Started as WinExec starts it: shown normally, not waited for, a failure unreported.
      uint32_t exitCode = 0;
      platform_.CurrentProcess().StartProgram({file, parameters, ""}, false, exitCode);
      c.link.clear();
    }
  } else if (FindIgnoreCase(link, "MAILTO:") != std::string::npos ||
             FindIgnoreCase(link, "HTTP:") != std::string::npos) {
    // Opened by the shell's handler for them; the machine has no shell to open them with yet.
    c.link.clear();
  }
}

void DialogRuntime::HtmlMetaRefresh(HostForm& form, Control& c) {
  std::string url = c.refreshTarget;
  c.refreshTarget.clear();
  // Percent escapes, the first one again and again, as long as it is an escape not at the start.
  for (;;) {
    const size_t percent = url.find('%');
    if (percent == std::string::npos || percent == 0 || percent + 2 >= url.size() ||
        !std::isxdigit(static_cast<unsigned char>(url[percent + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(url[percent + 2]))) {
      break;
    }
    const char byte = static_cast<char>(std::stoi(url.substr(percent + 1, 2), nullptr, 16));
    // A byte of the ANSI code page, as the URL's characters are.
    url.replace(percent, 3, platform_.Codec().ToUtf8(std::string(1, byte)));
  }
  if (url.find('/') != std::string::npos) {
    size_t scheme = FindIgnoreCase(url, "file:///");
    if (scheme != std::string::npos) {
      url.erase(scheme, 8);
    } else if (scheme = FindIgnoreCase(url, "file://"); scheme != std::string::npos) {
      url.erase(scheme, 7);
    }
    std::replace(url.begin(), url.end(), '|', ':');
    std::replace(url.begin(), url.end(), '/', '\\');
  }
  if (url.empty()) return;
  // A relative URL is relative to the page, as the viewer loads it.
  const std::string folder = c.loadedFile.empty() ? dialogsFolder_ : winpath::Parent(c.loadedFile);
  const std::string file = winpath::FullPath(url, folder);
  if (file.empty() || !platform_.Files().FileExists(file)) return;
  // The page is shown again the next time the dialog is; the viewer loads the target once the
  // delay is over, when it still shows this page.
  form.metaPage = c.loadedFile;
  c.refreshTarget = file;
}

// ---------------------------------------------------------------------------------------------
// Targets, bound controls, info texts

void DialogRuntime::SetTargetDirEditText(HostForm& form, const std::string& folder) {
  const std::string base = form.targetDir.empty() ? folder : form.targetDir;
  std::string result;
  if (!folder.empty()) {
    // A whole folder of the target: "C:\Prog" is no part of "C:\Program Files\App".
    result = IsSameOrUnderFolder(base, folder)
                 ? base
                 : winpath::AddTrailingBackslash(folder) + form.targetDirSuffix;
  }
  for (Control* c : AllControls(*form.root)) {
    if (c->Is(Kind::Edit) && c->Tag() == 2) {
      c->Set("Text", result);
      Edit1Change(form, *c);
    }
  }
  RefreshInfoTexts(form);
  ApplyDesignRules(form);
}

void DialogRuntime::SetCustomDirectoryEditText(HostForm& form, const std::string& folder,
                                               const std::string& button) {
  vars_.AssignVariable(FoldCase(button), winpath::AddTrailingBackslash(folder),
                       "SetCustomDirectoryEditText");
  RefreshInfoTexts(form);
  RefreshBoundControls(form);
  ApplyDesignRules(form);
}

void DialogRuntime::RefreshBoundControls(HostForm& form) {
  const bool was = preparing_;
  preparing_ = true;
  FileSystem& files = platform_.Files();
  for (Control* c : AllControls(*form.root)) {
    if (c->Tag() != 100 || c->Hint().empty()) continue;
    try {
      const std::string value = Collapse(vars_.Expand(vars_.GetVariable(VariableName(c->Hint()))));
      if (c->Is(Kind::Edit) || c->Is(Kind::MaskEdit)) {
        c->Set("Text", value);
      } else if (c->Is(Kind::FileListBox)) {
        if (files.Exists(value)) c->Set("FileName", value);
      } else if (c->Is(Kind::DirectoryListBox)) {
        if (files.DirectoryExists(value)) c->Set("Directory", value);
      } else if (c->Is(Kind::ShellTree) || c->Is(Kind::ShellList) || c->Is(Kind::ShellCombo)) {
        if (files.DirectoryExists(value)) c->Set("Path", value);
      } else if (c->Is(Kind::DriveComboBox)) {
        if (!value.empty() && files.DirectoryExists(value.substr(0, 1) + ":\\")) {
          c->Set("Drive", AsciiLower(value.substr(0, 1)));
        }
      }
    } catch (const std::exception&) {
      // One control that cannot take its value leaves the others to be refreshed.
    }
  }
  preparing_ = was;
}

void DialogRuntime::RefreshInfoTexts(HostForm& form) {
  for (Control* c : AllControls(*form.root)) {
    if (!c->Is(Kind::StaticText) && !c->Is(Kind::GlowLabel)) continue;
    const int64_t tag = c->Tag();
    if (tag < 2 || tag > 6) continue;
    std::string text;
    try {
      const auto freeSpace = [&]() -> int64_t {
        const std::string target = vars_.GetVariable("TARGETDIR");
        if (target.empty()) return -1;
        DiskSpace space;
        if (platform_.Files().GetDiskSpace(target.substr(0, std::min<size_t>(3, target.size())),
                                           space) != kErrorSuccess) {
          throw EngineError("no disk");
        }
        return static_cast<int64_t>(space.freeBytesToCaller);
      };
      if (components_) {
        switch (tag) {
          case 2:
            text = NewlineToLineBreak(components_->Description(form.selectedFeature));
            break;
          case 3:
            text = SizeText(components_->ComponentSize(form.selectedFeature));
            break;
          case 4:
            text = SizeText(components_->RequiredSpace());
            break;
          case 5:
            text = SizeText(freeSpace());
            break;
          case 6:
            text = SizeText(freeSpace() - components_->RequiredSpace());
            break;
        }
      }
    } catch (const std::exception&) {
      text.clear();
    }
    c->Set("Caption", text);
  }
}

// ---------------------------------------------------------------------------------------------
// Rules

void DialogRuntime::ApplyDesignRules(HostForm& form) {
  // A rule's assignment can fire a handler that applies the rules: the pass in progress does
  // not start over.
  if (rulesDepth_ > 0) return;
  ++rulesDepth_;
  std::set<Control*> fired;
  try {
    Control& root = *form.root;
    const auto resolve = [&](const std::string& value) {
      const size_t dot = value.find('.');
      if (dot == std::string::npos) return value;
      Control* c = FindControl(root, value.substr(0, dot));
      bool has = false;
      std::string text;
      if (c) text = c->Get(value.substr(dot + 1), &has);
      return c && has ? text : value;
    };
    for (const std::string& line : form.rules) {
      if (line.size() <= 4) continue;
      const std::string rule = line.substr(4);  // "IF (" is not read
      const size_t then = rule.find(")  THEN  ");
      if (then == std::string::npos) continue;
      const std::string condition = rule.substr(0, then);
      std::string action = rule.substr(then + 9);
      bool equal = false;
      size_t op = condition.find(" <> ");
      size_t opLength = 4;
      if (op == std::string::npos) {
        op = condition.find(" = ");
        opLength = 3;
        equal = true;
      }
      const size_t assign = action.find(" := ");
      if (op == std::string::npos || assign == std::string::npos) continue;
      const std::string left = condition.substr(0, op);
      const std::string valueA = resolve(condition.substr(op + opLength));
      const size_t leftDot = left.find('.');
      std::string current;
      if (leftDot != std::string::npos) {
        if (Control* a = FindControl(root, left.substr(0, leftDot))) {
          current = a->Get(left.substr(leftDot + 1));
        }
      }
      if ((current == valueA) != equal) continue;
      const std::string target = action.substr(0, assign);
      std::string valueB = action.substr(assign + 4);
      if (!valueB.empty() && valueB.back() == ';') valueB.pop_back();
      valueB = resolve(valueB);
      const size_t targetDot = target.find('.');
      if (targetDot == std::string::npos) continue;
      Control* b = FindControl(root, target.substr(0, targetDot));
      const std::string property = target.substr(targetDot + 1);
      bool has = false;
      if (!b) continue;
      const std::string before = b->Get(property, &has);
      if (!has) continue;
      const std::string value = Converted(property, valueB);
      if (value == before) continue;
      if (AsciiEqualsIgnoreCase(property, "Checked") && b->Is(Kind::RadioButton) &&
          value == "True") {
        CheckRadioButton(*b);
      } else if (AsciiEqualsIgnoreCase(property, "Text") &&
                 (b->Is(Kind::Memo) || b->Is(Kind::RichEdit))) {
        b->SetText(value);
      } else {
        b->Set(property, value);
      }
      // The toolkit fires a control's change when a property it watches changes: at most
      // once per pass.
      const bool changes = (AsciiEqualsIgnoreCase(property, "Text") &&
                            (b->Is(Kind::Edit) || b->Is(Kind::MaskEdit) || b->Is(Kind::Memo) ||
                             b->Is(Kind::RichEdit) || b->Is(Kind::ComboBox))) ||
                           (AsciiEqualsIgnoreCase(property, "Checked") &&
                            (b->Is(Kind::CheckBox) || b->Is(Kind::RadioButton))) ||
                           (AsciiEqualsIgnoreCase(property, "Position") && b->Is(Kind::TrackBar));
      if (changes && !preparing_ && fired.insert(b).second) {
        Fire(form, *b, b->Is(Kind::CheckBox) || b->Is(Kind::RadioButton) ? "OnClick" : "OnChange");
      }
    }
  } catch (...) {
    --rulesDepth_;
    throw;
  }
  --rulesDepth_;
}

// ---------------------------------------------------------------------------------------------
// Features

std::string DialogRuntime::ComponentName(int64_t index) const {
  if (!components_ || index < 1) return {};
  const ComponentModel::Lists lists = components_->Snapshot();
  return static_cast<size_t>(index) <= lists.names.size()
             ? lists.names[static_cast<size_t>(index) - 1]
             : std::string();
}

bool DialogRuntime::ChoiceDisabled(int64_t componentIndex) const {
  const std::string name = ComponentName(componentIndex);
  return !name.empty() && components_->IsFixed(name);
}

void DialogRuntime::BuildFeatureTree(Control& tree) {
  tree.nodes.clear();
  tree.selectedNode = nullptr;
  if (!components_) return;
  const ComponentModel::Lists lists = components_->Snapshot();
  for (size_t i = 0; i < lists.names.size(); ++i) {
    const std::string& name = lists.names[i];
    if (EqualsIgnoreCase(name, kPredefinedComponent)) continue;
    if (std::any_of(lists.deleted.begin(), lists.deleted.end(),
                    [&](const std::string& d) { return EqualsIgnoreCase(d, name); }) ||
        components_->IsHidden(name)) {
      continue;
    }
    std::vector<std::unique_ptr<TreeNode>>* level = &tree.nodes;
    TreeNode* parent = nullptr;
    TreeNode* node = nullptr;
    for (std::string_view part : SplitView(name, '\\')) {
      node = nullptr;
      for (auto& candidate : *level) {
        if (EqualsIgnoreCase(candidate->text, part)) node = candidate.get();
      }
      if (!node) {
        auto created = std::make_unique<TreeNode>();
        created->text = std::string(part);
        created->parent = parent;
        level->push_back(std::move(created));
        node = level->back().get();
      }
      parent = node;
      level = &node->children;
    }
    node->image = i < lists.states.size() && AsciiEqualsIgnoreCase(lists.states[i], "TRUE") ? 1 : 0;
    node->data = static_cast<int64_t>(i) + 1;
  }
  // Node texts are expanded, as the designed texts of any tree view are.
  std::vector<TreeNode*> stack;
  for (auto& n : tree.nodes)
    stack.push_back(n.get());
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    n->text = vars_.Expand(n->text);
    for (auto& child : n->children)
      stack.push_back(child.get());
  }
  if (!tree.nodes.empty()) tree.selectedNode = tree.nodes.front().get();
}

void DialogRuntime::BuildFeatureList(Control& list) {
  if (!components_) return;
  const ComponentModel::Lists lists = components_->Snapshot();
  std::vector<std::string> items;
  std::vector<bool> checked;
  for (size_t i = 0; i < lists.names.size(); ++i) {
    const std::string& name = lists.names[i];
    if (name.find('\\') != std::string::npos || EqualsIgnoreCase(name, kPredefinedComponent)) {
      continue;
    }
    if (std::any_of(lists.deleted.begin(), lists.deleted.end(),
                    [&](const std::string& d) { return EqualsIgnoreCase(d, name); }) ||
        components_->IsHidden(name)) {
      continue;
    }
    items.push_back(name);
    checked.push_back(i < lists.states.size() && AsciiEqualsIgnoreCase(lists.states[i], "TRUE"));
  }
  list.SetLines("Items.Strings", items);
  list.checked = checked;
  list.selected.assign(items.size(), false);
}

void DialogRuntime::SetFeatureNodeState(TreeNode& node, bool recursive, bool selected) {
  if (node.data > 0 && components_) {
    components_->SetComponentState(ComponentName(node.data), selected);
    node.image = selected ? 1 : 0;
  }
  if (!recursive) return;
  for (auto& child : node.children) {
    // A fixed feature, or one below a fixed one, keeps its state.
    const std::string name = ComponentName(child->data);
    if (!name.empty() && components_ && components_->IsFixed(name)) continue;
    SetFeatureNodeState(*child, true, selected);
  }
}

void DialogRuntime::FeatureMenu(HostForm& form, Control& tree, TreeNode& node,
                                FeatureMenuItem item) {
  const std::string name = ComponentName(node.data);
  if (!name.empty() && components_ && components_->IsFixed(name)) return;
  const auto selectAncestors = [&] {
    for (TreeNode* p = node.parent; p; p = p->parent)
      SetFeatureNodeState(*p, false, true);
  };
  switch (item) {
    case FeatureMenuItem::InstallComponentOnly:
      SetFeatureNodeState(node, false, true);
      selectAncestors();
      break;
    case FeatureMenuItem::InstallWithSubComponents:
      SetFeatureNodeState(node, true, true);
      selectAncestors();
      break;
    case FeatureMenuItem::EntireFeatureUnavailable:
    case FeatureMenuItem::DoNotInstallWithSubComponents:
      SetFeatureNodeState(node, true, false);
      break;
    case FeatureMenuItem::DoNotInstallComponentOnly:
      SetFeatureNodeState(node, false, false);
      break;
  }
  (void)tree;
  RefreshInfoTexts(form);
  ApplyDesignRules(form);
}

// ---------------------------------------------------------------------------------------------
// Progress

void DialogRuntime::RefreshCaption(HostForm& form, Control& c) {
  const auto it = templates_.find(form.fileName + "." + c.name());
  if (it == templates_.end()) return;
  const std::string caption = vars_.Expand(it->second);
  if (c.Get("Caption") != caption) c.Set("Caption", caption);
}

bool DialogRuntime::UpdateProgressDisplay(std::string_view textIn, bool propagate, int64_t minimum,
                                          int64_t maximum, int64_t position) {
  const bool cancelled = IsTrueText(vars_.GetVariable("KUVO_IsCancelled"));
  if (propagate) vars_.SetValue("KUVO_thCancelled", cancelled ? "TRUE" : "FALSE");
  if (vars_.Silent()) return cancelled;
  std::string text(textIn);
  if (text == "$KUVO$") {
    text = vars_.GetVariable("KUVO_thProgressText");
    position = ParseInt(vars_.GetVariable("KUVO_thProgress")).value_or(0);
    maximum = ParseInt(vars_.GetVariable("KUVO_thMax")).value_or(100);
    minimum = ParseInt(vars_.GetVariable("KUVO_thMin")).value_or(0);
  }
  HostForm* form = CurrentForm();
  if (!form) return cancelled;
  const bool marquee = AsciiEqualsIgnoreCase(vars_.GetVariable("PROGRESSMODE"), "MARQUEE");
  if (HasTaskbarProgress()) {
    TaskbarProgress bar{ActiveDialogWindow(), TaskbarState::Normal, 0, 0};
    if (AsciiEqualsIgnoreCase(vars_.GetVariable("CUSTOM_TASKBAR_PROGRESS_ENABLED"), "TRUE")) {
      bar.value = static_cast<uint64_t>(std::max<int64_t>(
          0, ParseInt(vars_.GetVariable("CUSTOM_TASKBAR_PROGRESS_PERCENT")).value_or(0)));
      bar.maximum = static_cast<uint64_t>(std::max<int64_t>(
          0, ParseInt(vars_.GetVariable("CUSTOM_TASKBAR_PROGRESS_MAX")).value_or(0)));
    } else {
      bar.value = static_cast<uint64_t>(std::max<int64_t>(0, position));
      bar.maximum = static_cast<uint64_t>(std::max<int64_t>(0, maximum));
    }
    bar.state = TaskbarStateOf(vars_.GetVariable("PROGRESSMODE"));
    ui_.SetTaskbarProgress(bar);
  }
  for (Control* c : AllControls(*form->root)) {
    const int64_t tag = c->Tag();
    if (c->IsButtonLike() && (c->Is(Kind::Label) || c->Is(Kind::Button) ||
                              c->Is(Kind::AeroPngButton) || c->Is(Kind::RzBmpButton))) {
      RefreshCaption(*form, *c);
    } else if (c->Is(Kind::Panel) || c->Is(Kind::TabSheet)) {
      RefreshCaption(*form, *c);
    } else if (c->Is(Kind::GlowLabel) || c->Is(Kind::StaticText)) {
      if (tag == 1) {
        if (text != "$IGNORE$") c->Set("Caption", text);
      } else {
        RefreshCaption(*form, *c);
      }
    } else if (c->Is(Kind::ProgressBar) || c->Is(Kind::Gauge)) {
      const bool gauge = c->Is(Kind::Gauge);
      const char* minName = gauge ? "MinValue" : "Min";
      const char* maxName = gauge ? "MaxValue" : "Max";
      const char* posName = gauge ? "Progress" : "Position";
      if (tag == 1 && position != -1) {
        if (!gauge) c->Set("Style", marquee ? "pbstMarquee" : "pbstNormal");
        // A bar counts in 32 bits: byte counts of large media are shown in KiB.
        const bool scale = !gauge && maximum > INT32_MAX;
        const int64_t d = scale ? 1024 : 1;
        c->Set(maxName, std::to_string(maximum / d));
        c->Set(minName, std::to_string(minimum / d));
        c->Set(posName, std::to_string(position / d));
      } else if (tag == 100) {
        c->Set(minName, "0");
        c->Set(maxName, "100");
        const auto value = ParseInt(vars_.GetVariable(VariableName(c->Hint())));
        c->Set(posName, value ? std::to_string(*value) : "100");
      }
    }
  }
  ApplyDesignRules(*form);
  return cancelled;
}

bool DialogRuntime::HasTaskbarProgress() const {
  return platform_.System().Version().AtLeast(6, 1);
}

TaskbarState TaskbarStateOf(std::string_view progressMode) {
  if (AsciiEqualsIgnoreCase(progressMode, "MARQUEE")) return TaskbarState::Indeterminate;
  if (AsciiEqualsIgnoreCase(progressMode, "ERROR")) return TaskbarState::Error;
  if (AsciiEqualsIgnoreCase(progressMode, "PAUSE")) return TaskbarState::Paused;
  return TaskbarState::Normal;
}

void DialogRuntime::SetTaskbarPause(bool enter, bool error, bool reapply) {
  if (!HasTaskbarProgress()) return;
  if (reapply) {
    enter = pauseEnter_;
    error = pauseError_;
  } else {
    pauseEnter_ = enter;
    pauseError_ = error;
  }
  if (enter) {
    if (!pauseNested_) savedProgressMode_ = vars_.GetVariable("PROGRESSMODE");
    pauseNested_ = true;
    vars_.SetValue("PROGRESSMODE", error ? "ERROR" : "PAUSE");
  } else if (pauseNested_) {
    vars_.SetValue("PROGRESSMODE", savedProgressMode_);
    pauseNested_ = false;
  }
  TaskbarProgress bar = ui_.taskbar();
  bar.window = ActiveDialogWindow();
  bar.state = TaskbarStateOf(vars_.GetVariable("PROGRESSMODE"));
  ui_.SetTaskbarProgress(bar);
}

}  // namespace tovrin::dialogs
