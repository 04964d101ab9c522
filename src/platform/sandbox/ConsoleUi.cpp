/*
 * Writes each message box to the stream given at construction as one line, "[title] kind: text",
 * and answers with the first button of its set; a diagnostic goes out as bare text.
 */
#include "platform/sandbox/ConsoleUi.h"

#include <ostream>

namespace tovrin::sandbox {

ConsoleUi::ConsoleUi(std::ostream& out) : out_(out) {}

MessageResult ConsoleUi::MessageBox(std::string_view text, std::string_view title, MessageIcon icon,
                                    MessageButtons buttons) {
  const char* kind = icon == MessageIcon::Error      ? "error"
                     : icon == MessageIcon::Warning  ? "warning"
                     : icon == MessageIcon::Question ? "question"
                                                     : "message";
  // The lock keeps lines from two threads from interleaving, and std::endl flushes each line at
  // once.
  std::lock_guard lock(mutex_);
  out_ << "[" << title << "] " << kind << ": " << text << std::endl;
  return DefaultButton(buttons);
}

void ConsoleUi::Diagnostic(std::string_view text) {
  std::lock_guard lock(mutex_);
  out_ << text << std::endl;
}

}  // namespace tovrin::sandbox
