/*
 * Runs dialogs without a display. Windows get counted handles, and each dialog plays its next
 * recorded answer, whose actions are done on controls as a user would do them, firing the same
 * events through the dialog runtime. Message boxes are printed to the output stream and answered
 * from the answers file; without one, a box that offers more than OK is an error. MessageBox and
 * Diagnostic hold one mutex so that their lines do not interleave. Perform dereferences runtime_,
 * so it must be set before any answer is played.
 */
#include "dialogs/HeadlessHost.h"

#include <ostream>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {
namespace {

// A box's text on one line: its line breaks (CR pairs between a message and what it is about)
// become blanks, so a log line or an error names the box as it reads.
std::string OneLine(std::string_view text) {
  // Each run of line breaks becomes one blank, and breaks before any text add none. For example,
  // "Error\r\n\r\nC:\x" becomes "Error C:\x". A trailing break still leaves one trailing blank.
  std::string line;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

std::string DialogName(const HostForm& form) {
  // The extension is dropped only when it is ".dfm" in any case, so "Welcome.DFM" gives "Welcome"
  // while "Welcome.txt" stays as it is.
  std::string name = form.fileName;
  const std::string_view extension = winpath::Extension(name);
  if (AsciiEqualsIgnoreCase(extension, ".dfm")) name.resize(name.size() - extension.size());
  return name;
}

HeadlessHost::HeadlessHost(std::ostream& out, std::optional<Answers> answers)
    : out_(out), answers_(std::move(answers)) {}

std::string HeadlessHost::Where(size_t line) const {
  return AnswerPlace(answers_ ? &*answers_ : nullptr, line);
}

uint64_t HeadlessHost::CreateWindow(HostForm&) {
  // Handles step by 0x10 from nextWindow_'s starting value, so no two windows of one host share a
  // handle.
  return nextWindow_ += 0x10;
}

void HeadlessHost::ShowWindow(HostForm& form) {
  // A dialog that does not wait (a progress dialog) may have answers that check it.
  if (form.notModal) Play(form, false);
}

void HeadlessHost::HideWindow(HostForm&) {}

void HeadlessHost::WaitForAnswer(HostForm& form) {
  // A resultCode of -1 means the dialog is still open. It fails here if no answer was found, or if
  // the answer's actions ran out before a button closed it.
  if (!Play(form, true) || form.resultCode == -1) {
    const std::string name = DialogName(form);
    if (!answers_) {
      throw EngineError("The dialog " + name +
                        " waits for an answer, but this run has no display: run the setup "
                        "silently (/s), or give it answers (TOVRIN_ANSWERS=FILE).");
    }
    throw EngineError(answers_->fileName + ": the answers for the dialog " + name +
                      " end before it is closed (click its Next, Back or Cancel button).");
  }
}

bool HeadlessHost::Play(HostForm& form, bool required) {
  // required is passed on to TakeDialogAnswer. The return is false when there is no answers file
  // or no answer was taken.
  if (!answers_) return false;
  const std::string name = DialogName(form);
  const DialogAnswer* next = TakeDialogAnswer(*answers_, name, required);
  if (!next) return false;
  for (const AnswerAction& action : next->actions) {
    // Each action is checked before it runs, so an action that comes after the dialog closed is
    // refused unless the dialog does not wait.
    RequireStillOpen(*answers_, name, action, form.resultCode == -1 || form.notModal);
    Perform(form, action);
  }
  return true;
}

void HeadlessHost::Perform(HostForm& form, const AnswerAction& action) {
  const std::string where = Where(action.line);
  Control* c = FindControl(*form.root, action.control);
  if (!c) {
    throw EngineError(where + "the dialog " + DialogName(form) + " has no control \"" +
                      action.control + "\".");
  }
  DialogRuntime& runtime = *runtime_;
  const std::string& verb = action.verb;
  if (verb == "expect") {
    const std::string actual = c->Get(action.property);
    // A compare of "=" demands equality, and any other compare demands a difference. With "<>" and
    // an equal value, equal is true and differs from false, so it throws.
    const bool equal = actual == action.arguments[0];
    if (equal != (action.compare == "=")) {
      throw EngineError(where + "expected " + action.control + "." + action.property + " " +
                        action.compare + " \"" + action.arguments[0] + "\", but it is \"" + actual +
                        "\".");
    }
    return;
  }
  // Scrolling is the only verb allowed on a disabled control.
  if (verb != "scroll" && !c->Enabled()) {
    throw EngineError(where + action.control + " is disabled: a user cannot " + verb + " it.");
  }
  const auto itemIndex = [&](const std::string& item) {
    // The first item that matches, ignoring case, wins.
    const std::vector<std::string> items = c->GetLines(c->ItemsProperty());
    for (size_t i = 0; i < items.size(); ++i) {
      if (EqualsIgnoreCase(items[i], item)) return i;
    }
    throw EngineError(where + action.control + " has no item \"" + item + "\".");
  };
  if (verb == "set") {
    const std::string& value = action.arguments[0];
    // Only controls that take typed text honour ReadOnly. Each accepted set then fires OnChange.
    if (c->Is(Kind::Edit) || c->Is(Kind::MaskEdit) || c->Is(Kind::ComboBox) || c->Is(Kind::Memo) ||
        c->Is(Kind::RichEdit)) {
      if (c->Get("ReadOnly") == "True") {
        throw EngineError(where + action.control + " is read-only.");
      }
      c->SetText(value);
    } else if (c->Is(Kind::TrackBar)) {
      c->Set("Position", value);
    } else if (c->Is(Kind::DirectoryListBox)) {
      c->Set("Directory", value);
    } else if (c->Is(Kind::FileListBox)) {
      c->Set("FileName", value);
    } else if (c->Is(Kind::DriveComboBox)) {
      // Only the first character is kept, lower-cased: "D:\" gives "d".
      c->Set("Drive", AsciiLower(value.substr(0, 1)));
    } else if (c->Is(Kind::ShellTree) || c->Is(Kind::ShellList) || c->Is(Kind::ShellCombo)) {
      c->Set("Path", value);
    } else {
      throw EngineError(where + action.control + " takes no typed value.");
    }
    runtime.Fire(form, *c, "OnChange");
  } else if (verb == "check" || verb == "uncheck") {
    const bool on = verb == "check";
    // A check list box needs an item argument. Without one, it falls through to the error below.
    if (c->Is(Kind::CheckListBox) && !action.arguments.empty()) {
      const size_t i = itemIndex(action.arguments[0]);
      // checked may be shorter than the list, so it is padded with false before the index is
      // written.
      c->checked.resize(c->GetLines("Items.Strings").size(), false);
      c->checked[i] = on;
      c->Set("ItemIndex", std::to_string(i));
      runtime.Fire(form, *c, "OnClick");
      runtime.Fire(form, *c, "OnClickCheck");
    } else if (c->Is(Kind::CheckBox)) {
      c->Set("Checked", on ? "True" : "False");
      runtime.Fire(form, *c, "OnClick");
    } else if (c->Is(Kind::RadioButton) && on) {
      CheckRadioButton(*c);
      runtime.Fire(form, *c, "OnClick");
    } else {
      throw EngineError(where + action.control + " cannot be " + verb + "ed.");
    }
  } else if (verb == "select") {
    const std::string& item = action.arguments[0];
    if (c->Is(Kind::TreeView)) {
      TreeNode* node = FindTreeNode(c->nodes, item);
      if (!node) throw EngineError(where + action.control + " has no node \"" + item + "\".");
      c->selectedNode = node;
      runtime.Fire(form, *c, "OnChange");
    } else if (c->Is(Kind::ListBox) || c->Is(Kind::CheckListBox)) {
      const size_t i = itemIndex(item);
      c->selected.resize(c->GetLines("Items.Strings").size(), false);
      // A single-select list clears every other selection first, so exactly one item ends up
      // selected.
      if (c->Get("MultiSelect") != "True") std::fill(c->selected.begin(), c->selected.end(), false);
      c->selected[i] = true;
      c->Set("ItemIndex", std::to_string(i));
      runtime.Fire(form, *c, "OnClick");
    } else if (c->Is(Kind::ComboBox)) {
      const size_t i = itemIndex(item);
      c->Set("ItemIndex", std::to_string(i));
      // The text comes from the list as stored, so its case follows the item rather than the
      // answer.
      c->Set("Text", c->GetLines("Items.Strings")[i]);
      runtime.Fire(form, *c, "OnClick");
      runtime.Fire(form, *c, "OnChange");
    } else {
      throw EngineError(where + action.control + " has nothing to select.");
    }
  } else if (verb == "scroll") {
    c->readToEnd = true;
    runtime.ScrolledToEnd(form, *c);
  } else if (verb == "feature") {
    if (!c->Is(Kind::TreeView)) throw EngineError(where + action.control + " is no feature tree.");
    TreeNode* node = FindTreeNode(c->nodes, action.arguments[0]);
    if (!node) {
      throw EngineError(where + action.control + " has no feature \"" + action.arguments[0] +
                        "\".");
    }
    c->selectedNode = node;
    runtime.Fire(form, *c, "OnChange");
    const std::string& choice = action.arguments[1];
    // "install" and "all" pick their menu items; any other choice makes the feature unavailable.
    runtime.FeatureMenu(form, *c, *node,
                        choice == "install" ? FeatureMenuItem::InstallComponentOnly
                        : choice == "all"   ? FeatureMenuItem::InstallWithSubComponents
                                            : FeatureMenuItem::EntireFeatureUnavailable);
  } else if (verb == "click") {
    // A Shape reacts on OnMouseUp rather than OnClick. A verb not handled above does nothing.
    runtime.Fire(form, *c, c->Is(Kind::Shape) ? "OnMouseUp" : "OnClick");
  }
}

bool HeadlessHost::BrowseForFolder(HostForm&, std::string& folder) {
  folder = TakeFolderAnswer(answers_ ? &*answers_ : nullptr);
  // An empty folder counts as a cancelled browse.
  return !folder.empty();
}

MessageResult HeadlessHost::MessageBox(std::string_view text, std::string_view title,
                                       MessageIcon icon, MessageButtons buttons) {
  const char* kind = icon == MessageIcon::Error      ? "error"
                     : icon == MessageIcon::Warning  ? "warning"
                     : icon == MessageIcon::Question ? "question"
                                                     : "message";
  // The lock covers both the printed line and taking the answer, so concurrent boxes keep their
  // order in the answers file.
  std::lock_guard lock(mutex_);
  const std::string line = OneLine(text);
  out_ << "[" << title << "] " << kind << ": " << TerminalText(text) << std::endl;
  if (answers_) return TakeBoxAnswer(*answers_, text, line, buttons);
  // A box that only informs needs no decision; one that asks does, and nobody is there to
  // make it.
  if (buttons != MessageButtons::Ok) {
    throw EngineError("The message box \"" + line +
                      "\" asks for an answer, but this run has no display: run the setup "
                      "silently (/s), or give it answers (TOVRIN_ANSWERS=FILE).");
  }
  // With no answers file, only an OK-only box gets here, and it returns that box's default button.
  return DefaultButton(buttons);
}

void HeadlessHost::Diagnostic(std::string_view text) {
  std::lock_guard lock(mutex_);
  out_ << TerminalText(text) << std::endl;
}

}  // namespace tovrin::dialogs
