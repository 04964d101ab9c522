// One dialog shown through the headless host on the fuzz machine, as an unattended run shows
// it: a fixed form that holds a control of every kind a rule or an answer can reach (each bound
// to a variable), with the rules and the answers a target gives.
#pragma once

#include <optional>
#include <string>

#include "dialogs/Answers.h"

namespace tovrin::fuzz {

// The dialog's name, for answers ("dialog Fuzz").
inline constexpr const char* kFuzzDialogName = "Fuzz";

// Loads the form with these rules (the text of its rules file) and shows it until the answers
// close it or run out. An answer or a rule the dialog refuses ends it with the engine's error,
// as it ends the run.
void ShowFuzzDialog(const std::string& rules, std::optional<dialogs::Answers> answers);

}  // namespace tovrin::fuzz
