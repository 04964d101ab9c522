// The dialog runtime: controls bound to variables, the target folder, the info texts.
#include "dialogs/DialogRuntime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <set>

#include "dialogs/FormStream.h"
#include "dialogs/RuntimeHelpers.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {

// A control is bound through its Hint. An empty Hint, or a read that comes back as
// kUndefinedMarker, gives no value. Callers can then tell an unbound or undefined variable from
// one that holds an empty string.
std::optional<std::string> DialogRuntime::BoundValue(const Control& c) const {
  const std::string hint = c.Hint();
  if (hint.empty()) return std::nullopt;
  const std::string value = vars_.ReadReferenceOrMarker(hint);
  if (value == kUndefinedMarker) return std::nullopt;
  return value;
}

// An unbound control, one with an empty Hint, writes nothing. The handler name goes to
// AssignVariable together with the value.
void DialogRuntime::Write(const Control& c, std::string_view value, std::string_view handler) {
  const std::string hint = c.Hint();
  if (hint.empty()) return;
  // The Hint as written names the variable written, "$NAME$" included.
  vars_.AssignVariable(FoldCase(hint), value, handler);
}

// Texts are cached under "<form file>.<control name>", for example "Main.dfm.Label1". The first
// call settles the text: the designed text, or the translate callback's result when that callback
// is set and returns one. Later calls return the cached text whatever designed text they pass,
// until FreeDesigns clears templates_.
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
  // The item lines are joined with CRLF so that a whole list is cached and translated as one text,
  // under the same key as the control's other template.
  const std::string designed = JoinLines(c.GetLines(c.ItemsProperty()), "\r\n");
  return Template(form, c, designed);
}

std::string DialogRuntime::Language() const {
  return vars_.GetValue("LANGUAGE");
}

// Walks up from TARGETDIR to the nearest folder that exists. Suppose only C:\Apps exists and
// TARGETDIR is "C:\Apps\New\Sub": the walk gives "C:\Apps\New", then "C:\Apps", and stops. An
// empty TARGETDIR returns empty. A path whose drive is missing can come back as a folder that does
// not exist.
std::string DialogRuntime::TargetAnchorFolder() {
  FileSystem& files = platform_.Files();
  std::string folder = Collapse(vars_.GetVariable("TARGETDIR"));
  while (!folder.empty() && !files.DirectoryExists(folder)) {
    const std::string parent = winpath::Parent(files.FullPath(folder));
    // At a root the parent is empty or the folder itself, so the walk ends there instead of
    // looping.
    if (parent.empty() || winpath::Equals(parent, folder)) break;
    folder = parent;
  }
  return folder;
}

// Candidates are tried in order under dialogsFolder_, and the first file that reads successfully
// wins. Its name goes to *found and its bytes are converted to UTF-8 by the platform codec. When
// nothing reads, the result is empty and *found is left as it was. Callers therefore start found
// empty and test it, because an empty file also returns empty contents.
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
  // With KUVOLOGO "TRUE" (in any case) the title stands alone, even if empty. Otherwise the wizard
  // name is appended, or used alone when there is no title.
  if (AsciiEqualsIgnoreCase(vars_.GetVariable("KUVOLOGO"), "TRUE")) return title;
  return title.empty() ? "Tovrin Wizard" : title + " - Tovrin Wizard";
}

// The scroll bars a text needs, estimated from its font the way the toolkit measures it.
void DialogRuntime::FitScrollBars(Control& memo) {
  // Font heights can be stored negative, so the absolute value is used. A missing height counts as
  // 11, and anything under 8 becomes 8.
  const int64_t fontHeight =
      std::max<int64_t>(8, std::llabs(ParseInt(memo.Get("Font.Height")).value_or(-11)));
  const int64_t charHeight = fontHeight + 2;
  // A width estimate of about six elevenths of the height: 11 gives (66+5)/11 = 6, and 8 gives
  // (48+5)/11 = 4. The floor of 1 keeps the per-character width from being zero.
  const int64_t charWidth = std::max<int64_t>(1, (fontHeight * 6 + 5) / 11);
  // 4 is taken off for the border and 17 for a scroll bar. A Width of 300 leaves 279, and a
  // missing Width goes negative.
  const int64_t clientWidth = ParseInt(memo.Get("Width")).value_or(0) - 4 - 17;
  const int64_t clientHeight = ParseInt(memo.Get("Height")).value_or(0) - 4 - 17;
  const bool wrap = memo.Get("WordWrap") == "True";
  const std::vector<std::string> lines = memo.GetLines("Lines.Strings");
  int64_t shownLines = 0;
  int64_t longest = 0;
  for (const std::string& line : lines) {
    const int64_t width = static_cast<int64_t>(Utf16Length(line)) * charWidth + 1;
    longest = std::max(longest, width);
    // With word wrap, each line takes ceil(width/clientWidth) rows. Example: 40 characters × 6 + 1
    // = 241 pixels across a 100-pixel client gives 3 rows. Without wrap, or with no client width,
    // each line takes one row.
    shownLines +=
        wrap && clientWidth > 0 ? std::max<int64_t>(1, (width + clientWidth - 1) / clientWidth) : 1;
  }
  std::string bars = memo.Get("ScrollBars");
  bool horizontal = bars == "ssHorizontal" || bars == "ssBoth";
  bool vertical = bars == "ssVertical" || bars == "ssBoth";
  // Bars are only ever added here. A bar the design already asked for stays even when the text
  // fits.
  if (!wrap && longest >= clientWidth) horizontal = true;
  // Example: 20 rows × 13 (font 11 + 2) + 1 = 261, which is under a client height of 279, so no
  // vertical bar is added.
  if (shownLines * charHeight + 1 >= clientHeight) vertical = true;
  memo.Set("ScrollBars", horizontal && vertical ? "ssBoth"
                         : horizontal           ? "ssHorizontal"
                         : vertical             ? "ssVertical"
                                                : "ssNone");
}

// form.targetDir is what ShowForm recorded; when that is empty the chosen folder stands in for it.
// Suppose the target is "C:\Apps\App\New" and its suffix is "New". Picking "C:\Apps" keeps the
// whole target, because it lies under the pick. Picking "D:\Tools" gives "D:\Tools\New". An empty
// folder clears the text.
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
      // Edit1Change is called directly for each tag-2 edit so the new text goes through that
      // edit's change handling. Only then are info texts and rules refreshed against it.
      Edit1Change(form, *c);
    }
  }
  RefreshInfoTexts(form);
  ApplyDesignRules(form);
}

void DialogRuntime::SetCustomDirectoryEditText(HostForm& form, const std::string& folder,
                                               const std::string& button) {
  // The button name, case-folded, names the variable written. The folder is stored with a trailing
  // backslash. Bound controls are then refreshed so that any control bound to that variable shows
  // it.
  vars_.AssignVariable(FoldCase(button), winpath::AddTrailingBackslash(folder),
                       "SetCustomDirectoryEditText");
  RefreshInfoTexts(form);
  RefreshBoundControls(form);
  ApplyDesignRules(form);
}

void DialogRuntime::RefreshBoundControls(HostForm& form) {
  // preparing_ is held true for the refresh and restored to its earlier value afterwards, so a
  // refresh nested inside preparation leaves the outer state intact.
  const bool was = preparing_;
  preparing_ = true;
  FileSystem& files = platform_.Files();
  for (Control* c : AllControls(*form.root)) {
    // Only controls tagged 100 that name a variable in their Hint are refreshed.
    if (c->Tag() != 100 || c->Hint().empty()) continue;
    try {
      // The variable named by the Hint is expanded and then collapsed before it is shown. List,
      // tree and shell controls take only a path that exists on disk.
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
        // Only the first character counts, as a drive letter. For a value "d:\x", the drive root
        // "d:\" must exist, and the combo is then given "d".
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
    // Only static texts and glow labels tagged 2 to 6 are info texts. Tag 2 is the selected
    // feature's description, 3 its size, 4 the required space, 5 the free space, and 6 free minus
    // required. Without components_ each of them gets an empty caption.
    if (!c->Is(Kind::StaticText) && !c->Is(Kind::GlowLabel)) continue;
    const int64_t tag = c->Tag();
    if (tag < 2 || tag > 6) continue;
    std::string text;
    try {
      // The disk is queried at the first three characters of TARGETDIR, so "C:\Apps" asks for
      // "C:\". An empty target gives -1. A failed query throws and is caught below, which leaves
      // the caption blank.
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

}  // namespace tovrin::dialogs
