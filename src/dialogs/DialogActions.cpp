// The dialog runtime: what the controls do when the user acts on them.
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
      ProgramStart start;
      start.program = file;
      start.parameters = parameters;
      uint32_t exitCode = 0;
      platform_.CurrentProcess().StartProgram(start, false, exitCode);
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

}  // namespace tovrin::dialogs
