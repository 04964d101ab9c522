// Dialog rules (the ".kazf" file beside a form): the input is the rules file of a dialog that
// the answers then fill in and leave, so that the rules run when it is prepared and again on
// every change the answers make.
#include "dialogs/Answers.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/DialogSession.h"

namespace tovrin::fuzz {

void FuzzRules(std::string_view input) {
  static const dialogs::Answers answers = dialogs::ParseAnswers(
      "dialog Fuzz\n"
      "  set NameEdit Grace\n"
      "  set FolderEdit \"C:\\Data\"\n"
      "  check Agree\n"
      "  check Large\n"
      "  select Fruits plum\n"
      "  check Options two\n"
      "  select Colour Red\n"
      "  set Level 7\n"
      "  scroll Licence\n"
      "  uncheck Agree\n"
      "  click NextButton\n"
      "dialog Fuzz\n"
      "  click BackButton\n",
      "rules-answers.txt");
  ShowFuzzDialog(std::string(input), answers);
}

}  // namespace tovrin::fuzz
