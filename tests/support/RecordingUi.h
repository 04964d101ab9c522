// A user interface for tests: it answers every box with its first button and keeps what it
// was shown.
#pragma once

#include <string>
#include <vector>

#include "platform/Ui.h"

namespace tovrin::test {

class RecordingUi : public Ui {
 public:
  MessageResult MessageBox(std::string_view text, std::string_view title, MessageIcon,
                           MessageButtons buttons) override {
    boxes.push_back(std::string(title) + "|" + std::string(text));
    return DefaultButton(buttons);
  }
  void Diagnostic(std::string_view text) override { diagnostics.emplace_back(text); }

  std::vector<std::string> boxes;  // title|text
  std::vector<std::string> diagnostics;
};

}  // namespace tovrin::test
