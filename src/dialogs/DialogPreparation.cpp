// The dialog runtime: a form and its controls prepared before they are shown.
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

void DialogRuntime::PrepareDesign(HostForm& form) {
  // Silent runs show no dialog, so none is prepared.
  if (vars_.Silent()) return;
  // preparing_ stays true through preparation so that rule assignments fire no handlers. It is
  // reset on the way out when an exception is thrown as well.
  preparing_ = true;
  // The watched names are cleared so that the first read-only text of this showing is chosen
  // again.
  form.watchedMemo.clear();
  form.watchedRichEdit.clear();
  // The control list is taken once and then reused for the selection pass after preparation.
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
      // These handlers run only after preparing_ is false, so the first selection of trees and
      // lists reaches their variables.
      TreeView1Change(form, *c);
    } else if (c->Is(Kind::CheckListBox)) {
      CheckListBox1Click(form, *c);
      // The condition matches the one under which PrepareControl binds OnClickCheck.
      if (c->Tag() == 1 || !c->Hint().empty()) CheckListBox1ClickCheck(form, *c);
    }
  }
}

void DialogRuntime::PrepareForm(HostForm& form) {
  Control& root = *form.root;
  // The caption goes through the template cache and is then expanded.
  std::string caption = vars_.Expand(Template(form, root, root.Get("Caption")));
  const std::string suffix = kCaptionSuffix;
  const bool hasSuffix =
      caption.size() >= suffix.size() &&
      caption.compare(caption.size() - suffix.size(), suffix.size(), suffix) == 0;
  // Testing for the suffix first keeps at most one copy of it, whatever the translated or expanded
  // caption already holds.
  if (AsciiEqualsIgnoreCase(vars_.GetVariable("KUVOLOGO"), "TRUE")) {
    if (hasSuffix) caption.resize(caption.size() - suffix.size());
  } else if (!hasSuffix) {
    caption += suffix;
  }
  root.Set("Caption", caption);
}

// Kinds are tested with separate ifs rather than else-if, so a control that answers to several
// kinds gets every matching block. The Button block itself checks AeroButton and BitBtn to choose
// the handler name. Tag 1 on a folder control means "show the target's anchor folder", and it
// overrides the bound value.
void DialogRuntime::PrepareControl(HostForm& form, Control& c) {
  const int64_t tag = c.Tag();
  const std::optional<std::string> bound = BoundValue(c);
  FileSystem& files = platform_.Files();
  // The template is read from the designed text, expanded, and written back as the control's text.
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
    // A bound path is shown only when its folder exists.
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
      // A shell list bound to a file shows the file's folder. The other controls take the bound
      // value as the folder itself.
      const std::string folder = c.Is(Kind::ShellList) ? folderOf(*bound) : *bound;
      if (files.DirectoryExists(folder)) c.Set(property, folder);
    }
    if (tag == 1) {
      const std::string anchor = TargetAnchorFolder();
      if (c.Is(Kind::ShellCombo)) {
        // The combo gets the drive root, the first three characters, e.g. "C:\".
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
    // A tag-1 caption shows PROGRESSTEXT in place of its template.
    if (tag == 1) c.Set("Caption", vars_.GetVariable("PROGRESSTEXT"));
  }
  if (c.Is(Kind::Panel) || c.Is(Kind::GroupBox) || c.Is(Kind::TabSheet))
    templated(c.Get("Caption"));
  if ((c.Is(Kind::ProgressBar) || c.Is(Kind::Gauge)) && tag == 1) {
    const std::string progress = vars_.GetVariable("PROGRESS");
    if (!progress.empty()) {
      const auto value = ParseInt(progress);
      // "42" becomes 42, "150" is clamped to 100, "-5" to 0, and text that is not a number gives
      // 100. An empty PROGRESS leaves the designed position untouched.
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
    // The image file is named by the variable with the control's own name. If expansion leaves
    // "$Image1$" unchanged, no such variable exists and nothing is loaded.
    const std::string file = vars_.Expand("$" + c.name() + "$");
    if (file != "$" + c.name() + "$" && files.FileExists(file)) c.loadedFile = file;
  }
  if (c.Is(Kind::Shape)) c.Bind("OnMouseUp", "Shape1MouseUp");
  if (c.Is(Kind::Memo) || c.Is(Kind::RichEdit)) {
    const bool rich = c.Is(Kind::RichEdit);
    // The template is read before SetText replaces the text, so the designed text is what gets
    // cached.
    const std::string tmpl = Template(form, c, c.Text());
    if (!c.Hint().empty()) c.Bind("OnChange", rich ? "RichEdit1Change" : "Memo1Change");
    // A memo bound to a variable can be edited; an unbound one is read-only.
    c.Set("ReadOnly", c.Hint().empty() ? "True" : "False");
    // Tag 1 is the readme and tag 2 the license. Their MaxLength is raised to at least kLargeText.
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
      // Localized names are tried with the .txt ones last. Rich edits try the .rtf names first.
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
        // With no language and a plain memo of tag 1, this reads "Add a readme.txt file to your
        // project ...". With language "fr" the name becomes "readme.fr.txt or readme.txt".
        text = "Add a " + (rich ? named(".rtf") + ", or " : std::string()) + named(".txt") +
               " file to your project as a support file/creative to display it here.";
      }
    }
    c.SetText(text);
    // The first read-only text of each kind is watched: its end reached counts as read.
    std::string& watched = rich ? form.watchedRichEdit : form.watchedMemo;
    // ReadOnly was set above from the Hint, so only unbound texts can be watched. A watched text
    // without a vertical bar gets kReadToEnd as its MaxLength.
    if (c.Get("ReadOnly") == "True" && watched.empty()) {
      watched = c.name();
      const std::string bars = c.Get("ScrollBars");
      if (bars != "ssVertical" && bars != "ssBoth") c.Set("MaxLength", std::to_string(kReadToEnd));
    }
    if (rich) {
      c.Set("ScrollBars", "ssBoth");
    } else {
      // This runs after SetText because FitScrollBars measures the lines just written.
      FitScrollBars(c);
    }
  }
  if (c.Is(Kind::CheckBox) || c.Is(Kind::RadioButton)) {
    c.Bind("OnClick", c.Is(Kind::CheckBox) ? "CheckBox1Click" : "RadioButton1Click");
    c.Set("WordWrap", "False");
    // A bound true value on a radio button goes through CheckRadioButton. Every other bound value
    // sets Checked directly.
    if (bound && IsTrueText(*bound) && c.Is(Kind::RadioButton)) {
      CheckRadioButton(c);  // the others of its group go off, as the toolkit does
    } else if (bound) {
      c.Set("Checked", IsTrueText(*bound) ? "True" : "False");
    }
    templated(c.Get("Caption"));
  }
  if (c.Is(Kind::ListBox) || c.Is(Kind::CheckListBox) || c.Is(Kind::ComboBox)) {
    std::vector<std::string> items;
    // Empty lines are dropped before the selected and checked flags are sized, so flag indices
    // match item indices.
    for (std::string& line : TextLines(vars_.Expand(ItemsTemplate(form, c)))) {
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
                                                    ? TextLines(NewlineToLineBreak(*bound))
                                                    : std::vector<std::string>{*bound};
        for (size_t i = 0; i < items.size(); ++i) {
          c.selected[i] = std::find(wanted.begin(), wanted.end(), items[i]) != wanted.end();
        }
        const auto first = std::find(c.selected.begin(), c.selected.end(), true);
        // ItemIndex points to the first selected item, or -1 when the bound value matched nothing.
        c.Set("ItemIndex",
              std::to_string(first == c.selected.end() ? -1 : first - c.selected.begin()));
      }
    } else if (c.Is(Kind::CheckListBox)) {
      c.Bind("OnClick", "CheckListBox1Click");
      if (tag == 1 || !c.Hint().empty()) c.Bind("OnClickCheck", "CheckListBox1ClickCheck");
      if (bound) {
        // Each line of the bound value checks every item equal to it, with a case-sensitive
        // comparison.
        for (const std::string& line : TextLines(NewlineToLineBreak(*bound))) {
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
        // In a drop-down list the first item matching the value case-insensitively is selected and
        // its own spelling shown. With no match, ItemIndex and Text keep their designed values.
        // Other styles take the bound text verbatim.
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
      // The form's metaPage wins when it exists. After that comes a localized index.htm. Failing
      // both, a hint caption is shown and no file is loaded.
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
      // Tag 1 makes the tree the feature tree, and mouse and key releases are routed to its
      // handler.
      BuildFeatureTree(c);
    }
  }
  if (c.Is(Kind::Edit) || c.Is(Kind::MaskEdit)) {
    const bool mask = c.Is(Kind::MaskEdit);
    c.Bind("OnChange", mask ? "MaskEdit1Change" : "Edit1Change");
    if (mask) c.Bind("OnKeyUp", "MaskEdit1KeyUp");
    // The templated text comes first and a bound value overrides it. Mask edits keep the value as
    // written; plain edits get it collapsed.
    c.Set("Text", Template(form, c, c.Get("Text")));
    if (bound) c.Set("Text", mask ? *bound : Collapse(*bound));
    if (c.Get("Text").empty()) {
      // Entry 0 is unused, so tags 1 to 4 index straight into the list.
      static const char* const kDefaults[] = {"", "$STARTMENU$", "$TARGETDIR$", "$USERNAME$",
                                              "$USERCOMPANY$"};
      if (tag >= 1 && tag <= 4) {
        const std::string value = vars_.Expand(kDefaults[tag]);
        // Defaults apply only when the text is still empty after the template and the binding.
        c.Set("Text", mask ? value : Collapse(value));
      }
    }
  }
}

}  // namespace tovrin::dialogs
