#include "dialogs/Answers.h"

#include <stdexcept>

#include "platform/Text.h"

namespace tovrin::dialogs {
namespace {

// Words separated by blanks; a word in double quotes may hold blanks, "" a quote.
std::vector<std::string> Words(std::string_view line, const std::string& where) {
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
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = std::string(fileName) + ":" + std::to_string(number) + ": ";
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    const std::vector<std::string> w = Words(trimmed, where);
    const std::string verb = AsciiLower(w[0]);
    const auto need = [&](size_t count, const char* form) {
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
      answers.boxes.push_back({w[1], w[2], number, false});
    } else if (verb == "browse") {
      need(2, "browse FOLDER (or: browse cancel)");
      answers.folders.push_back({AsciiLower(w[1]) == "cancel" ? std::string() : w[1], number});
    } else {
      if (answers.dialogs.empty()) {
        throw std::runtime_error(where + "\"" + w[0] + "\" must follow a \"dialog NAME\" line");
      }
      AnswerAction action;
      action.verb = verb;
      action.line = number;
      if (verb == "expect") {
        need(4, "expect CONTROL.PROPERTY = VALUE");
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

}  // namespace tovrin::dialogs
