// Answers files (TOVRIN_ANSWERS), as the engine reads one at start and the headless host plays
// it: the input is the answers file, played on a dialog named "Fuzz" whose rules tie its
// controls together.
#include <stdexcept>

#include "dialogs/Answers.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/DialogSession.h"
#include "fuzz/support/FuzzSupport.h"

namespace tovrin::fuzz {

void FuzzAnswers(std::string_view input) {
  dialogs::Answers answers;
  try {
    answers = dialogs::ParseAnswers(input, "answers.txt");
  } catch (const std::runtime_error& e) {
    Refused(e);
    return;
  }
  for (const dialogs::DialogAnswer& dialog : answers.dialogs) {
    for (const dialogs::AnswerAction& action : dialog.actions) {
      // What the host reads of an action without looking at its size first.
      if (action.verb == "expect" || action.verb == "set" || action.verb == "select" ||
          action.verb == "feature") {
        FUZZ_CHECK(!action.arguments.empty(), "a \"" + action.verb + "\" without its value");
      }
      if (action.verb == "feature") {
        FUZZ_CHECK(action.arguments.size() == 2, "a feature answer without its choice");
      }
    }
  }
  ShowFuzzDialog(
      "IF (NameEdit.Text = )  THEN  NextButton.Enabled := False;\n"
      "IF (NameEdit.Text <> )  THEN  NextButton.Enabled := True;\n"
      "IF (Agree.Checked = True)  THEN  Large.Checked := True;\n"
      "IF (Colour.Text = Red)  THEN  Level.Position := 9;\n"
      "IF (Level.Position = 9)  THEN  NameEdit.Text := Colour.Text;\n",
      std::move(answers));
}

}  // namespace tovrin::fuzz
