// The host of runs without a display. Silent runs never reach it (every dialog answers at
// once); an unattended run plays an answers file: per dialog the user's actions and what the
// dialog must show, and the answer of each message box. Whatever the answers do not cover ends
// the run with an error instead of waiting for a user who is not there.
#pragma once

#include <iosfwd>
#include <mutex>
#include <optional>

#include "dialogs/Answers.h"
#include "dialogs/DialogRuntime.h"
#include "platform/Ui.h"

namespace tovrin::dialogs {

class HeadlessHost : public DialogHost, public Ui {
 public:
  // out receives the message boxes, as a console would show them. Without answers, a box that
  // asks something takes its first button and a dialog that waits for an answer is an error.
  HeadlessHost(std::ostream& out, std::optional<Answers> answers);

  // DialogHost.
  void Attach(DialogRuntime* runtime) override { runtime_ = runtime; }
  uint64_t CreateWindow(HostForm& form) override;
  void ShowWindow(HostForm& form) override;
  void HideWindow(HostForm& form) override;
  void WaitForAnswer(HostForm& form) override;
  bool BrowseForFolder(HostForm& form, std::string& folder) override;
  std::string UnusedAnswers() const override {
    return answers_ ? dialogs::UnusedAnswers(*answers_) : std::string();
  }

  // Ui.
  MessageResult MessageBox(std::string_view text, std::string_view title, MessageIcon icon,
                           MessageButtons buttons) override;
  void Diagnostic(std::string_view text) override;
  using Ui::BrowseForFolder;  // the script's folder browser, beside the dialogs' one above

 private:
  // Plays the next answers when they are for this dialog; false when they are not.
  bool Play(HostForm& form, bool required);
  void Perform(HostForm& form, const AnswerAction& action);
  std::string Where(size_t line) const;

  std::mutex mutex_;
  std::ostream& out_;
  std::optional<Answers> answers_;
  DialogRuntime* runtime_ = nullptr;
  uint64_t nextWindow_ = 0x10010;
};

// The dialog a form shows, by the name Display Dialog gives it ("Welcome" of "Welcome.dfm").
std::string DialogName(const HostForm& form);

}  // namespace tovrin::dialogs
