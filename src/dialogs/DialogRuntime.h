// The dialog runtime: loads every dialog a script can show when the setup starts, and for each
// Display Dialog prepares the dialog (fills its controls from the variables they are bound to,
// attaches the handlers that write them back), shows it through a host and returns the answer.
// Dialog rules, the feature tree and list, read-to-end tracking of licence texts and the
// progress refresh of a shown dialog live here too. A host draws the controls and feeds the
// user's actions back through Fire.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dialogs/Control.h"
#include "dialogs/DialogService.h"
#include "platform/Platform.h"
#include "platform/Ui.h"
#include "script/ComponentModel.h"
#include "script/VariableManager.h"

namespace tovrin::dialogs {

// One loaded dialog: the form of a Display Dialog statement and the state it keeps.
struct HostForm {
  std::string key;       // the statement number, upper-cased
  std::string fileName;  // "Name.dfm": the form's Hint, the first part of its template keys
  std::string path;
  std::unique_ptr<Control> root;
  std::vector<std::string> rules;  // the lines of the rules file
  int resultCode = -1;             // -1 while waiting; 2 cancel, 6 next, 7 back, 8 custom
  std::string customResult;        // the name of the button that gave 8
  bool hiddenByEngine = false;
  bool notModal = false;
  bool visible = false;
  uint64_t window = 0;
  uint64_t desktopWindow = 0;  // on the machine's desktop while shown; 0 when not there
  std::string watchedMemo;     // the read-only texts whose reading to the end is tracked
  std::string watchedRichEdit;
  std::string selectedFeature;  // the feature selected in the feature tree or list
  std::string targetDir;        // TARGETDIR with doubled backslashes collapsed, when shown
  std::string targetDirSuffix;  // the part of it below its nearest existing folder
  std::string metaPage;         // the page a meta refresh left, loaded the next time
};

// The items of the feature tree's menu.
enum class FeatureMenuItem {
  InstallComponentOnly,       // this feature, and the features above it
  InstallWithSubComponents,   // this feature and all below it, and the features above it
  EntireFeatureUnavailable,   // this feature and all below it off
  DoNotInstallComponentOnly,  // this feature off
  DoNotInstallWithSubComponents,
};

// What draws the dialogs: a toolkit, or the headless host of silent and unattended runs.
class DialogRuntime;

// The taskbar state that a PROGRESSMODE asks for.
TaskbarState TaskbarStateOf(std::string_view progressMode);

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The runtime whose dialogs the host shows, and which takes the user's actions.
  virtual void Attach(DialogRuntime* runtime) = 0;
  // A window for the form; its handle (never 0).
  virtual uint64_t CreateWindow(HostForm& form) = 0;
  virtual void ShowWindow(HostForm& form) = 0;
  virtual void HideWindow(HostForm& form) = 0;
  // Lets the user answer a modal dialog: returns once form.resultCode is no longer -1. Throws
  // EngineError when no answer can come (an unattended run without one).
  virtual void WaitForAnswer(HostForm& form) = 0;
  // Brings a shown window in front of the others.
  virtual void RaiseWindow(HostForm& form) { (void)form; }
  // The folder browser; false when the user cancelled.
  virtual bool BrowseForFolder(HostForm& form, std::string& folder) = 0;
  // After the run: what its answers file says that the run never came to, as a fault naming
  // the first such answer; "" when every answer was used (or there are none).
  virtual std::string UnusedAnswers() const { return {}; }
};

class DialogRuntime : public DialogService {
 public:
  DialogRuntime(Platform& platform, TVariableManager& vars, Ui& ui, DialogHost& host);
  ~DialogRuntime() override;

  // The components of the run, which the feature tree and list show and change.
  void SetComponents(ComponentModel* components) { components_ = components; }
  // A translation of a control's designed text (dialog file name, control name), when a
  // language is active.
  std::function<std::optional<std::string>(const std::string&, const std::string&)> translate;

  void InitDesigns(const std::string& dialogsFolder);
  // Loads the dialog file of a Display Dialog statement (key: its number) and its rules file.
  // Throws FormError or EngineError naming the file.
  uint64_t LoadDesign(const std::string& key, const std::string& path);
  void FreeDesigns();

  // DialogService: prepares and shows a dialog, hides the one shown without waiting, releases.
  DialogResult Show(const std::string& key, const std::string& name, bool modal) override;
  void Hide() override;
  void Release(const std::string& key) override;
  uint64_t ActiveDialogWindow() const override { return activeWindow_; }

  // The dialog being shown (the one Display Dialog waits for, or the one shown without
  // waiting), or null.
  HostForm* CurrentForm();
  HostForm* FindForm(std::string_view key);

  // A user's action on a control: runs the handler bound to the event ("OnClick", "OnChange",
  // "OnClickCheck", ...). Does nothing while a dialog is being prepared.
  void Fire(HostForm& form, Control& control, std::string_view event);
  // The feature tree's menu on a node.
  void FeatureMenu(HostForm& form, Control& tree, TreeNode& node, FeatureMenuItem item);
  // Scrolling a watched text: at its end, the text counts as read.
  void ScrolledToEnd(HostForm& form, Control& control);

  // Refreshes the shown dialog with progress ("$KUVO$": from the progress variables) and
  // returns whether the user cancelled. propagate: mirror the cancel into KUVO_thCancelled.
  bool UpdateProgressDisplay(std::string_view text, bool propagate, int64_t minimum,
                             int64_t maximum, int64_t position) override;
  void SetTaskbarPause(bool enter, bool error, bool reapply) override;
  void HideToTray(bool hide) override;
  bool WindowCloseRequested(uint64_t desktopWindow) override;
  // Windows 7 and later show progress on the taskbar.
  bool HasTaskbarProgress() const;

  void ApplyDesignRules(HostForm& form);
  void RefreshInfoTexts(HostForm& form);
  void RefreshBoundControls(HostForm& form);
  void SetTargetDirEditText(HostForm& form, const std::string& folder);
  void SetCustomDirectoryEditText(HostForm& form, const std::string& folder,
                                  const std::string& button);

  // What a run needs to know of the runtime's state.
  bool preparing() const { return preparing_; }
  const std::string& dialogsFolder() const { return dialogsFolder_; }

 private:
  using Handler = void (DialogRuntime::*)(HostForm&, Control&);
  static const std::unordered_map<std::string, Handler>& Handlers();

  void PrepareDesign(HostForm& form);
  void ShowForm(HostForm& form);
  // The form hidden by the engine: its window leaves the screen and the desktop.
  void HideForm(HostForm& form);
  void PrepareControl(HostForm& form, Control& c);
  void PrepareForm(HostForm& form);
  std::string TargetAnchorFolder();
  // The language of the run (LANGUAGE), for the language variants of the support files; empty
  // without one.
  std::string Language() const;

  // Binding.
  // The bound value of a control, or nothing when its Hint names no existing variable.
  std::optional<std::string> BoundValue(const Control& c) const;
  void Write(const Control& c, std::string_view value, std::string_view handler);
  std::string Template(HostForm& form, const Control& c, const std::string& designed);
  std::string ItemsTemplate(HostForm& form, Control& c);
  std::string LoadSupportFile(const std::vector<std::string>& candidates, std::string* found);
  void FitScrollBars(Control& memo);
  void BuildFeatureTree(Control& tree);
  void BuildFeatureList(Control& list);
  void SetFeatureNodeState(TreeNode& node, bool recursive, bool selected);
  bool ChoiceDisabled(int64_t componentIndex) const;
  std::string ComponentName(int64_t index) const;
  std::string MessageBoxTitle() const;
  void RefreshCaption(HostForm& form, Control& c);

  // Handlers, by the names dialog files use.
  void ButtonClick(HostForm& form, Control& c);
  void Edit1Change(HostForm& form, Control& c);
  void MaskEdit1Change(HostForm& form, Control& c);
  void MaskEdit1KeyUp(HostForm& form, Control& c);
  void Memo1Change(HostForm& form, Control& c);
  void CheckBox1Click(HostForm& form, Control& c);
  void RadioButton1Click(HostForm& form, Control& c);
  void ListBox1Click(HostForm& form, Control& c);
  void ComboBox1Change(HostForm& form, Control& c);
  void TrackBar1Change(HostForm& form, Control& c);
  void CheckListBox1Click(HostForm& form, Control& c);
  void CheckListBox1ClickCheck(HostForm& form, Control& c);
  void TreeView1Change(HostForm& form, Control& c);
  void TreeView1MouseUp(HostForm& form, Control& c);
  void FolderControlChange(HostForm& form, Control& c);
  void ShellListFolderChanged(HostForm& form, Control& c);
  void HtmlHotSpotClick(HostForm& form, Control& c);
  void HtmlMetaRefresh(HostForm& form, Control& c);

  Platform& platform_;
  TVariableManager& vars_;
  Ui& ui_;
  // The taskbar pause: the last call's choice, the PROGRESSMODE it replaced, and nesting.
  bool pauseEnter_ = false;
  bool pauseError_ = false;
  bool pauseNested_ = false;
  std::string savedProgressMode_;
  DialogHost& host_;
  ComponentModel* components_ = nullptr;

  std::vector<std::unique_ptr<HostForm>> registry_;
  std::unordered_map<std::string, std::string> templates_;
  std::string dialogsFolder_;
  std::string currentKey_;
  HostForm* lastShown_ = nullptr;
  uint64_t lastReleasedWindow_ = 0;
  uint64_t activeWindow_ = 0;
  int lastWidth_ = -1;
  int lastHeight_ = -1;
  bool recenter_ = true;
  bool preparing_ = false;
  bool logo_ = false;
  int rulesDepth_ = 0;
};

// A size as the dialogs show it: "512 bytes", "1,536 KB", "2,048 MB".
std::string SizeText(int64_t bytes);

// The file that a link of an HTML page names, as the viewer expands it: a path relative to the
// page's folder, or the path of a "file:" URL; percent escapes decoded, without its "#" and "?"
// parts. Empty for a link to no file (a web address).
std::string HtmlLinkFile(std::string_view pageFolder, std::string_view link);

}  // namespace tovrin::dialogs
