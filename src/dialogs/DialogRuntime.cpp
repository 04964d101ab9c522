// The dialog runtime: loading the forms of a run and showing them.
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

// Below 1048576 the size is shown in bytes, below 1073741824 in KB, and above that in MB, with
// truncating division. So 1,500,000 gives 1464 KB. A negative size is negated as -(bytes+1)+1 in
// unsigned arithmetic so that INT64_MIN does not overflow.
std::string SizeText(int64_t bytes) {
  if (bytes < 0) return "-" + Grouped(static_cast<uint64_t>(-(bytes + 1)) + 1) + " bytes";
  const uint64_t n = static_cast<uint64_t>(bytes);
  if (n < 1048576) return Grouped(n) + " bytes";
  if (n < 1073741824) return Grouped(n / 1024) + " KB";
  return Grouped(n / 1048576) + " MB";
}

std::string HtmlLinkFile(std::string_view pageFolder, std::string_view link) {
  // The link is cut at the first '#' or '?'. With neither present, both finds give npos and the
  // whole link is kept.
  std::string target(link.substr(0, std::min(link.find('#'), link.find('?'))));
  const bool url = StartsWithIgnoreCase(target, "file:");
  if (url) target.erase(0, 5);
  // Percent escapes, as a URL writes blanks and other characters ("my%20page.htm").
  std::string decoded;
  for (size_t i = 0; i < target.size(); ++i) {
    // A '%' counts as an escape only when two hex digits follow. Otherwise it is copied as it is.
    // Forward slashes become backslashes.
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
  // A relative path is resolved against the page's folder.
  return winpath::FullPath(decoded, pageFolder);
}

DialogRuntime::DialogRuntime(Platform& platform, TVariableManager& vars, Ui& ui, DialogHost& host)
    : platform_(platform), vars_(vars), ui_(ui), host_(host) {}

DialogRuntime::~DialogRuntime() = default;

const std::unordered_map<std::string, DialogRuntime::Handler>& DialogRuntime::Handlers() {
  // The table is built once, on first use. Keys are case-folded, and several event names share one
  // method.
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

void DialogRuntime::InitDesigns(const std::string& dialogsFolder) {
  // templates_ is left alone here; only FreeDesigns empties it.
  dialogsFolder_ = winpath::AddTrailingBackslash(dialogsFolder);
  recenter_ = true;
  registry_.clear();
  currentKey_.clear();
  vars_.AssignVariable("KUVO_IsCancelled", "FALSE", "InitDesigns");
}

// A design needs both the form and its "<path>.kazf" rules file; if either fails to read, the load
// throws. Only non-empty rule lines are kept. Loading a key again replaces the old form in place,
// after hiding it and clearing lastShown_ so that nothing points at the freed form. The host
// window id is returned.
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
  // The root's Hint carries the form's file name.
  form->root->Set("Hint", form->fileName);
  std::string rules;
  const std::string rulesPath = path + ".kazf";
  if (const WinError err = files.ReadFile(rulesPath, rules); err != kErrorSuccess) {
    throw EngineError("Cannot open file \"" + rulesPath + "\". " + WinErrorMessage(err));
  }
  for (std::string& line : TextLines(platform_.Codec().ToUtf8(rules))) {
    if (!line.empty()) form->rules.push_back(std::move(line));
  }
  form->window = host_.CreateWindow(*form);
  const uint64_t window = form->window;
  for (auto& entry : registry_) {
    if (entry->key == upper) {
      HideForm(*entry);
      if (lastShown_ == entry.get()) lastShown_ = nullptr;
      entry = std::move(form);
      return window;
    }
  }
  registry_.push_back(std::move(form));
  return window;
}

void DialogRuntime::FreeDesigns() {
  // The run is over: a dialog still shown (the progress of its last installation) closes
  // before its form goes.
  for (const auto& form : registry_)
    HideForm(*form);
  registry_.clear();
  templates_.clear();
  lastShown_ = nullptr;
  activeWindow_ = 0;
  currentKey_.clear();
}

HostForm* DialogRuntime::FindForm(std::string_view key) {
  // Keys are case-folded both when stored and when looked up, so lookups ignore case.
  const std::string upper = FoldCase(key);
  for (const auto& form : registry_) {
    if (form->key == upper) return form.get();
  }
  return nullptr;
}

HostForm* DialogRuntime::CurrentForm() {
  return currentKey_.empty() ? nullptr : FindForm(currentKey_);
}

// The design is prepared and the cancel flag reset before showing. Silent runs return kDialogNext
// without showing anything. A non-modal dialog returns its window and stays current. A modal one
// waits for the host and then clears the current key.
DialogResult DialogRuntime::Show(const std::string& key, const std::string& name, bool modal) {
  HostForm* form = FindForm(key);
  if (!form) throw EngineError("The dialog " + name + " was not loaded when the setup started.");
  PrepareDesign(*form);
  vars_.AssignVariable("KUVO_IsCancelled", "FALSE", "ShowDesign");
  currentKey_ = form->key;
  if (vars_.Silent()) return {kDialogNext, "", 0};
  const int width = static_cast<int>(ParseInt(form->root->Get("Width")).value_or(0));
  const int height = static_cast<int>(ParseInt(form->root->Get("Height")).value_or(0));
  // recenter_ is raised whenever the size differs from the last recorded one, and is cleared once
  // the new size has been taken.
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
  // -1 marks "no answer yet" before the host waits.
  form->resultCode = -1;
  ShowForm(*form);
  host_.WaitForAnswer(*form);
  DialogResult result{form->resultCode, "", 0};
  // The button text is returned only for a custom-button result.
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
    // Example: with the target "C:\Apps\App\New" and the existing anchor "C:\Apps\App", the suffix
    // is "New", the part still to be created.
    form.targetDirSuffix = form.targetDir.substr(
        std::min(form.targetDir.size(), winpath::AddTrailingBackslash(anchor).size()));
  }
  form.hiddenByEngine = false;
  form.visible = true;
  host_.ShowWindow(form);
  activeWindow_ = form.window;
  // Other programs see the dialog as the host form's class with its caption.
  Desktop& desktop = platform_.Screen();
  const std::string caption = form.root->Get("Caption");
  if (form.desktopWindow) {
    desktop.SetWindowTitle(form.desktopWindow, caption);
    desktop.BringToTop(form.desktopWindow);
  } else {
    // A second desktop window is opened only when the form has none yet. Otherwise the existing
    // one is retitled and raised.
    form.desktopWindow = desktop.OpenWindow("TPoolTemplate", caption);
  }
  if (lastShown_ && lastShown_ != &form) {
    // The new dialog is up before the old one goes, so the screen is never without one.
    lastShown_->hiddenByEngine = true;
    HideForm(*lastShown_);
  }
  lastShown_ = &form;
}

void DialogRuntime::HideForm(HostForm& form) {
  // The host is asked to hide only a form it is showing. The desktop window is closed and zeroed
  // either way.
  if (form.visible) host_.HideWindow(form);
  form.visible = false;
  if (form.desktopWindow) platform_.Screen().CloseWindow(form.desktopWindow);
  form.desktopWindow = 0;
}

void DialogRuntime::Hide() {
  HostForm* form = CurrentForm();
  if (!form) return;
  form->hiddenByEngine = true;
  HideForm(*form);
  activeWindow_ = 0;
  if (lastShown_ == form) lastShown_ = nullptr;
  currentKey_.clear();
}

void DialogRuntime::HideToTray(bool hide) {
  HostForm* form = CurrentForm();
  // Only the current form can be hidden to the tray, and only while its window is the active one.
  if (!form || form->window != activeWindow_) return;
  form->visible = !hide;
  if (hide) {
    host_.HideWindow(*form);
  } else {
    host_.ShowWindow(*form);
  }
}

bool DialogRuntime::WindowCloseRequested(uint64_t desktopWindow) {
  HostForm* form = CurrentForm();
  // A request for a window the wizard has since hidden is for no window any more.
  if (!form || !desktopWindow || form->desktopWindow != desktopWindow ||
      form->window != activeWindow_) {
    return false;
  }
  // A form hidden to the tray is shown again; a visible one is raised.
  if (!form->visible) {
    HideToTray(false);
  } else {
    host_.RaiseWindow(*form);
  }
  platform_.Screen().BringToTop(desktopWindow);
  return true;
}

void DialogRuntime::Release(const std::string& key) {
  // Silent runs prepared nothing, so there is nothing to release.
  if (vars_.Silent()) return;
  HostForm* form = FindForm(key);
  if (!form) return;
  lastReleasedWindow_ = form->window;
  // With every prepared event unbound and preparing_ set, the final refresh of info texts and
  // rules fires no handlers.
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

}  // namespace tovrin::dialogs
