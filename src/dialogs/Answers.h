// The answers of an unattended run: what a user would do in each dialog and how they would
// answer each message box, read from a file (TOVRIN_ANSWERS). The headless host plays them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ui.h"

namespace tovrin::dialogs {

struct AnswerAction {
  std::string verb;  // set, check, uncheck, select, scroll, feature, click, expect
  std::string control;
  std::string property;  // expect
  std::string compare;   // expect: "=" or "<>"
  std::vector<std::string> arguments;
  size_t line = 0;
};

struct DialogAnswer {
  std::string dialog;
  std::vector<AnswerAction> actions;
  size_t line = 0;
};

struct BoxAnswer {
  std::string text;    // a part of the box's text
  std::string button;  // Yes, No, OK, Cancel, Abort, Retry, Ignore
  size_t line = 0;
  bool used = false;
};

struct FolderAnswer {
  std::string folder;  // empty: the user cancels the browser
  size_t line = 0;
};

struct Answers {
  std::string fileName;
  std::vector<DialogAnswer> dialogs;  // in the order the dialogs come
  std::vector<BoxAnswer> boxes;
  std::vector<FolderAnswer> folders;  // in order
  size_t nextDialog = 0;
  size_t nextFolder = 0;
};

// Reads an answers file. Throws std::runtime_error naming the file and line of a fault.
Answers ParseAnswers(std::string_view text, std::string_view fileName);

// Playing the answers, the same for every host, so that one answers file serves them all. Each
// throws EngineError naming the file and line of an answer that does not fit what the setup
// shows.

// Where an answer stands: "file:line: ".
std::string AnswerPlace(const Answers* answers, size_t line);
// The answers for the dialog shown now, taken in turn. Null when the next ones are for another
// dialog, or none are left, and the dialog may go unanswered (required false: one that does not
// wait for the user).
const DialogAnswer* TakeDialogAnswer(Answers& answers, std::string_view dialog, bool required);
// Before each action of a dialog's answers: a dialog closed by an earlier action takes no more.
void RequireStillOpen(const Answers& answers, std::string_view dialog, const AnswerAction& action,
                      bool open);
// The folder the next answer gives a folder browser ("": the user cancels it).
std::string TakeFolderAnswer(Answers* answers);
// The button that answers a message box: the first unused answer whose text is part of the
// box's text; OK for a box that only informs and has none. boxName is how errors name the box.
MessageResult TakeBoxAnswer(Answers& answers, std::string_view text, std::string_view boxName,
                            MessageButtons buttons);

// The first answer the run never came to (a dialog, a folder or a message box), as a fault
// naming it and its line; "" when every answer was used.
std::string UnusedAnswers(const Answers& answers);

}  // namespace tovrin::dialogs
