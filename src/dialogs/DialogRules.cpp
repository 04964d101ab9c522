// The dialog runtime: the rules of a design, applied to its form.
#include "dialogs/DialogRuntime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <set>

#include "dialogs/FormStream.h"
#include "dialogs/RuntimeHelpers.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {

void DialogRuntime::ApplyDesignRules(HostForm& form) {
  // A rule's assignment can fire a handler that applies the rules: the pass in progress does
  // not start over.
  if (rulesDepth_ > 0) return;
  ++rulesDepth_;
  std::set<Control*> fired;
  try {
    Control& root = *form.root;
    // "Control.Prop" is replaced by that property's value when the control and property both
    // exist; otherwise the text stays literal. A value with no dot is always literal.
    const auto resolve = [&](const std::string& value) {
      const size_t dot = value.find('.');
      if (dot == std::string::npos) return value;
      Control* c = FindControl(root, value.substr(0, dot));
      bool has = false;
      std::string text;
      if (c) text = c->Get(value.substr(dot + 1), &has);
      return c && has ? text : value;
    };
    // A rule reads "IF (CheckBox1.Checked = True)  THEN  Edit1.Enabled := False;". Skipping four
    // characters leaves the condition "CheckBox1.Checked = True" and the action "Edit1.Enabled :=
    // False;".
    for (const std::string& line : form.rules) {
      if (line.size() <= 4) continue;
      const std::string rule = line.substr(4);  // "IF (" is not read
      const size_t then = rule.find(")  THEN  ");
      if (then == std::string::npos) continue;
      const std::string condition = rule.substr(0, then);
      std::string action = rule.substr(then + 9);
      bool equal = false;
      // " <> " is looked for first, so a condition is treated as equality only when it holds no
      // inequality.
      size_t op = condition.find(" <> ");
      size_t opLength = 4;
      if (op == std::string::npos) {
        op = condition.find(" = ");
        opLength = 3;
        equal = true;
      }
      const size_t assign = action.find(" := ");
      if (op == std::string::npos || assign == std::string::npos) continue;
      const std::string left = condition.substr(0, op);
      const std::string valueA = resolve(condition.substr(op + opLength));
      const size_t leftDot = left.find('.');
      std::string current;
      // A left side with no dot, or naming no control, compares as an empty string.
      if (leftDot != std::string::npos) {
        if (Control* a = FindControl(root, left.substr(0, leftDot))) {
          current = a->Get(left.substr(leftDot + 1));
        }
      }
      // For "=", the rule goes on only when the values match; for "<>", only when they differ.
      if ((current == valueA) != equal) continue;
      const std::string target = action.substr(0, assign);
      std::string valueB = action.substr(assign + 4);
      if (!valueB.empty() && valueB.back() == ';') valueB.pop_back();
      valueB = resolve(valueB);
      const size_t targetDot = target.find('.');
      if (targetDot == std::string::npos) continue;
      Control* b = FindControl(root, target.substr(0, targetDot));
      const std::string property = target.substr(targetDot + 1);
      bool has = false;
      if (!b) continue;
      const std::string before = b->Get(property, &has);
      // A property the control lacks, or a value equal to the current one, changes nothing and
      // fires nothing.
      if (!has) continue;
      const std::string value = Converted(property, valueB);
      if (value == before) continue;
      if (AsciiEqualsIgnoreCase(property, "Checked") && b->Is(Kind::RadioButton) &&
          value == "True") {
        CheckRadioButton(*b);
      } else if (AsciiEqualsIgnoreCase(property, "Text") &&
                 (b->Is(Kind::Memo) || b->Is(Kind::RichEdit))) {
        b->SetText(value);
      } else {
        b->Set(property, value);
      }
      // The toolkit fires a control's change when a property it watches changes: at most
      // once per pass.
      const bool changes = (AsciiEqualsIgnoreCase(property, "Text") &&
                            (b->Is(Kind::Edit) || b->Is(Kind::MaskEdit) || b->Is(Kind::Memo) ||
                             b->Is(Kind::RichEdit) || b->Is(Kind::ComboBox))) ||
                           (AsciiEqualsIgnoreCase(property, "Checked") &&
                            (b->Is(Kind::CheckBox) || b->Is(Kind::RadioButton))) ||
                           (AsciiEqualsIgnoreCase(property, "Position") && b->Is(Kind::TrackBar));
      // Handlers stay quiet while preparing_ is set. fired keeps each control to one handler call
      // per pass.
      if (changes && !preparing_ && fired.insert(b).second) {
        Fire(form, *b, b->Is(Kind::CheckBox) || b->Is(Kind::RadioButton) ? "OnClick" : "OnChange");
      }
    }
  } catch (...) {
    // The depth is restored before the exception is rethrown, so later calls are not locked out.
    --rulesDepth_;
    throw;
  }
  --rulesDepth_;
}

}  // namespace tovrin::dialogs
