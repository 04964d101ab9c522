// Message boxes of a run without a display: written to standard error, answered with the
// box's first button.
#pragma once

#include <iosfwd>
#include <mutex>

#include "platform/Ui.h"

namespace tovrin::sandbox {

class ConsoleUi : public Ui {
 public:
  explicit ConsoleUi(std::ostream& out);
  MessageResult MessageBox(std::string_view text, std::string_view title, MessageIcon icon,
                           MessageButtons buttons) override;
  void Diagnostic(std::string_view text) override;

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace tovrin::sandbox
