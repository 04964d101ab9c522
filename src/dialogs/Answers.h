// The answers of an unattended run: what a user would do in each dialog and how they would
// answer each message box, read from a file (TOVRIN_ANSWERS). The headless host plays them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace tovrin::dialogs
