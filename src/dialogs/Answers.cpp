/*
 * Reads an answers file into three lists (dialog answers with their actions, message-box answers
 * and folder answers) and hands them out while a headless run plays the setup. ParseAnswers splits
 * each line into words and attaches every action line to the most recent dialog line. Dialog and
 * folder answers are taken strictly in order through the nextDialog and nextFolder cursors, while
 * box answers are matched by text in any order and marked used. Parsing faults throw
 * std::runtime_error, answers that do not fit the run throw EngineError, and after the run
 * UnusedAnswers reports the first answer that was never reached.
 */
#include "dialogs/Answers.h"

#include <stdexcept>

#include "formats/Text.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {
namespace {

// Whether a box of these buttons offers the button.
bool Offers(MessageButtons buttons, MessageResult result) {
  // An answer naming a button the box lacks is refused; a value outside the listed enumerators
  // falls through to false.
  switch (buttons) {
    case MessageButtons::Ok:
      return result == MessageResult::Ok;
    case MessageButtons::OkCancel:
      return result == MessageResult::Ok || result == MessageResult::Cancel;
    case MessageButtons::AbortRetryIgnore:
      return result == MessageResult::Abort || result == MessageResult::Retry ||
             result == MessageResult::Ignore;
    case MessageButtons::YesNoCancel:
      return result == MessageResult::Yes || result == MessageResult::No ||
             result == MessageResult::Cancel;
    case MessageButtons::YesNoCancelToAll:
      return result == MessageResult::Yes || result == MessageResult::No ||
             result == MessageResult::Cancel || result == MessageResult::YesToAll ||
             result == MessageResult::NoToAll;
    case MessageButtons::YesNo:
      return result == MessageResult::Yes || result == MessageResult::No;
    case MessageButtons::RetryCancel:
      return result == MessageResult::Retry || result == MessageResult::Cancel;
  }
  return false;
}

// The button an answer names (the parser accepts no other names).
MessageResult ButtonOf(std::string_view name) {
  // Anything not named above maps to No, so this relies on ParseAnswers having checked the button
  // against its list; "no" itself takes the last line.
  const std::string n = AsciiLower(name);
  if (n == "ok") return MessageResult::Ok;
  if (n == "cancel") return MessageResult::Cancel;
  if (n == "abort") return MessageResult::Abort;
  if (n == "retry") return MessageResult::Retry;
  if (n == "ignore") return MessageResult::Ignore;
  if (n == "yes") return MessageResult::Yes;
  if (n == "yestoall") return MessageResult::YesToAll;
  if (n == "notoall") return MessageResult::NoToAll;
  return MessageResult::No;
}

// Words separated by blanks; a word in double quotes may hold blanks, "" a quote.
std::vector<std::string> Words(std::string_view line, const std::string& where) {
  // Example: box "Say ""hi""" Yes gives the three words box, Say "hi" and Yes; a quoted "" gives
  // an empty word, and a quote inside an unquoted word is kept as it is.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        word += line[i++];
      }
      if (!closed) throw std::runtime_error(where + "a quoted text has no closing quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t')
        word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

Answers ParseAnswers(std::string_view text, std::string_view fileName) {
  Answers answers;
  answers.fileName = std::string(fileName);
  size_t number = 0;
  size_t start = 0;
  // The <= lets a last line without a newline be read; the breaks where end reaches the text's
  // size end the loop, also for empty text and for text ending in a newline.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // number counts every physical line from 1, blank and comment lines included, so the messages
    // and the line fields match the file.
    ++number;
    // A CRLF file has its carriage return dropped before the line is judged.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = std::string(fileName) + ":" + std::to_string(number) + ": ";
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    const std::vector<std::string> w = Words(trimmed, where);
    // Verbs match in any case; w holds at least one word here because trimmed is not empty.
    const std::string verb = AsciiLower(w[0]);
    const auto need = [&](size_t count, const char* form) {
      // The count must match exactly, so extra words are an error as well.
      if (w.size() != count) throw std::runtime_error(where + "write it as: " + form);
    };
    if (verb == "dialog") {
      need(2, "dialog NAME");
      answers.dialogs.push_back({w[1], {}, number});
    } else if (verb == "box") {
      need(3, "box \"TEXT\" BUTTON");
      static const char* const kButtons[] = {"ok",  "cancel", "abort",    "retry",  "ignore",
                                             "yes", "no",     "yestoall", "notoall"};
      bool known = false;
      for (const char* b : kButtons)
        known = known || AsciiLower(w[2]) == b;
      if (!known) throw std::runtime_error(where + "no button is called \"" + w[2] + "\"");
      // The button is stored as written; ButtonOf lowercases it when the box comes.
      answers.boxes.push_back({w[1], w[2], number, false});
    } else if (verb == "browse") {
      need(2, "browse FOLDER (or: browse cancel)");
      // "browse cancel", in any case, stores an empty folder, the answer that cancels the browser.
      answers.folders.push_back({AsciiLower(w[1]) == "cancel" ? std::string() : w[1], number});
    } else {
      // Every other line is an action of the most recent dialog line, so one may not come before
      // the first dialog line.
      if (answers.dialogs.empty()) {
        throw std::runtime_error(where + "\"" + w[0] + "\" must follow a \"dialog NAME\" line");
      }
      AnswerAction action;
      action.verb = verb;
      action.line = number;
      if (verb == "expect") {
        need(4, "expect CONTROL.PROPERTY = VALUE");
        // Example: expect Name.Text = Bob gives control Name, property Text, compare "=" and
        // arguments {Bob}; the split is at the first dot.
        const size_t dot = w[1].find('.');
        if (dot == std::string::npos || (w[2] != "=" && w[2] != "<>")) {
          throw std::runtime_error(where + "write it as: expect CONTROL.PROPERTY = VALUE");
        }
        action.control = w[1].substr(0, dot);
        action.property = w[1].substr(dot + 1);
        action.compare = w[2];
        action.arguments = {w[3]};
      } else if (verb == "set" || verb == "select") {
        need(3, (verb + " CONTROL VALUE").c_str());
        action.control = w[1];
        action.arguments = {w[2]};
      } else if (verb == "check" || verb == "uncheck") {
        // Two or three words pass; any other count reports the form with its optional item.
        if (w.size() != 2 && w.size() != 3) need(2, (verb + " CONTROL [ITEM]").c_str());
        action.control = w[1];
        if (w.size() == 3) action.arguments = {w[2]};
      } else if (verb == "click" || verb == "scroll") {
        need(2, (verb + " CONTROL").c_str());
        action.control = w[1];
      } else if (verb == "feature") {
        need(4, "feature TREE PATH install|all|none");
        const std::string choice = AsciiLower(w[3]);
        if (choice != "install" && choice != "all" && choice != "none") {
          throw std::runtime_error(where + "a feature is set with install, all or none");
        }
        action.control = w[1];
        // The lowercased choice is kept after the path.
        action.arguments = {w[2], choice};
      } else {
        throw std::runtime_error(where + "unknown answer \"" + w[0] + "\"");
      }
      answers.dialogs.back().actions.push_back(std::move(action));
    }
    if (end == text.size()) break;
  }
  return answers;
}

std::string UnusedAnswers(const Answers& answers) {
  // Only the first unused answer is reported, checked in the order dialogs, folders, boxes.
  if (answers.nextDialog < answers.dialogs.size()) {
    const DialogAnswer& next = answers.dialogs[answers.nextDialog];
    return AnswerPlace(&answers, next.line) + "the answers for the dialog " + next.dialog +
           " were never used: the setup ended without showing it.";
  }
  if (answers.nextFolder < answers.folders.size()) {
    return AnswerPlace(&answers, answers.folders[answers.nextFolder].line) +
           "the folder answer was never used: the setup ended without a folder browser.";
  }
  for (const BoxAnswer& box : answers.boxes) {
    if (!box.used) {
      return AnswerPlace(&answers, box.line) + "no message box \"" + box.text +
             "\" came: the answer was never used.";
    }
  }
  return {};
}

std::string AnswerPlace(const Answers* answers, size_t line) {
  // Without answers the place is named "answers".
  return (answers ? answers->fileName : std::string("answers")) + ":" + std::to_string(line) + ": ";
}

const DialogAnswer* TakeDialogAnswer(Answers& answers, std::string_view dialog, bool required) {
  // With required false, an exhausted or mismatched list just returns null and leaves the cursor
  // where it is.
  if (answers.nextDialog >= answers.dialogs.size()) {
    if (!required) return nullptr;
    throw EngineError(answers.fileName + ": no answers are left for the dialog " +
                      std::string(dialog) + ".");
  }
  const DialogAnswer& next = answers.dialogs[answers.nextDialog];
  // Names compare ignoring case and the cursor moves only on a match, so the answers must list
  // dialogs in exactly the order the setup shows them.
  if (!EqualsIgnoreCase(next.dialog, dialog)) {
    if (!required) return nullptr;
    throw EngineError(AnswerPlace(&answers, next.line) + "the answers expect the dialog " +
                      next.dialog + " next, but the setup shows " + std::string(dialog) + ".");
  }
  ++answers.nextDialog;
  // The pointer is into answers.dialogs and stays valid while that vector is not changed.
  return &next;
}

void RequireStillOpen(const Answers& answers, std::string_view dialog, const AnswerAction& action,
                      bool open) {
  if (open) return;
  throw EngineError(AnswerPlace(&answers, action.line) + "the dialog " + std::string(dialog) +
                    " was closed already by the answers before this one.");
}

std::string TakeFolderAnswer(Answers* answers) {
  // A null answers throws the same as running out of folder answers.
  if (!answers || answers->nextFolder >= answers->folders.size()) {
    throw EngineError(
        "A folder browser opened, but the answers give no folder for it (browse "
        "FOLDER).");
  }
  return answers->folders[answers->nextFolder++].folder;
}

MessageResult TakeBoxAnswer(Answers& answers, std::string_view text, std::string_view boxName,
                            MessageButtons buttons) {
  for (BoxAnswer& answer : answers.boxes) {
    // Each answer serves one box: the first unused answer whose text occurs anywhere in the box's
    // text wins.
    if (answer.used || text.find(answer.text) == std::string_view::npos) continue;
    const MessageResult result = ButtonOf(answer.button);
    // A matching answer whose button the box lacks is an error rather than being passed over for a
    // later answer.
    if (!Offers(buttons, result)) {
      throw EngineError(AnswerPlace(&answers, answer.line) + "the box \"" + std::string(boxName) +
                        "\" has no " + answer.button + " button.");
    }
    answer.used = true;
    return result;
  }
  // A box that only informs needs no decision; one that asks does, and the answers must give it:
  // a default answer could retry a failing change without end, or take the user's decision.
  if (buttons != MessageButtons::Ok) {
    throw EngineError(answers.fileName + ": no answer for the message box \"" +
                      std::string(boxName) + "\" (box \"TEXT\" BUTTON).");
  }
  // A box with only OK gets OK when no answer matched, and nothing is marked used.
  return MessageResult::Ok;
}

}  // namespace tovrin::dialogs
