/*
 * Parses integers strictly, compares dotted versions, and decides script conditions.
 * EvaluateCondition takes the value of the variable named in parameter 1 and the expanded
 * parameter 3, then passes both with the operator code from parameter 2 to Compare. When both
 * sides parse as 32-bit integers, Compare compares them as numbers; otherwise it compares them as
 * text. Version comparison parses its components as 64-bit integers through VersionComponent.
 */
#include "interpreter/mEval.h"

#include <charconv>
#include <string>

#include "interpreter/mscriptexec.h"
#include "platform/Text.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

// Skips leading spaces and tabs and accepts one leading '+', which from_chars does not accept. The
// whole rest of the text must be consumed, so " +12" gives 12, while "12 ", "" and out-of-range
// values give nullopt.
template <typename T>
std::optional<T> ToInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check, from_chars would read the remaining "-5" and let "+-5" pass as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Components before a dot must be integers and throw otherwise; the last component falls back to
// 0, so "1.2.beta" reads as 1, 2, 0, 0.
int64_t VersionComponent(std::string_view text, bool required) {
  if (const auto value = ToInt64(text)) return *value;
  if (required) throw EngineError("'" + std::string(text) + "' is not a valid integer value");
  return 0;
}

}  // namespace

std::optional<int32_t> ToInt32(std::string_view text) {
  return ToInteger<int32_t>(text);
}
std::optional<int64_t> ToInt64(std::string_view text) {
  return ToInteger<int64_t>(text);
}

// Compares four components from the left, and missing ones count as 0. For example, "1.2.10"
// against "1.2.9" gives [1,2,10,0] against [1,2,9,0], and 10 > 9 makes it true. "1.2" against
// "1.2.0" is equal and therefore false.
bool VersionGreater(std::string_view left, std::string_view right) {
  const auto parts = [](std::string_view text) {
    int64_t out[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const size_t dot = text.find('.');
      // The fourth component takes all the remaining text, dots included, so "1.2.3.4.5" reads
      // "4.5" leniently as 0.
      if (dot == std::string_view::npos || i == 3) {
        out[i] = VersionComponent(text, false);
        break;
      }
      out[i] = VersionComponent(text.substr(0, dot), true);
      text.remove_prefix(dot + 1);
    }
    return std::to_array(out);
  };
  const auto l = parts(left);
  const auto r = parts(right);
  for (int i = 0; i < 4; ++i) {
    if (l[i] != r[i]) return l[i] > r[i];
  }
  return false;
}

bool Compare(std::string_view op, std::string_view left, std::string_view right,
             bool variableExists) {
  // Code "5" ignores both sides; the caller works out whether the variable exists.
  if (op == "5") return variableExists;
  if (op == "6") return VersionGreater(left, right);
  const auto l = ToInt32(left);
  const auto r = ToInt32(right);
  const bool numbers = l && r;
  // With two numbers, codes "1", "3" and "4" fall back to numeric equality, so "10" does not
  // contain "1" here even though the text would.
  if (op == "0") return numbers ? *l == *r : left == right;
  if (op == "1") return numbers ? *l == *r : !right.empty() && left.find(right) != left.npos;
  // As text this is a byte-wise comparison, so "9" > "10" only when one side is not a number.
  if (op == "2") return numbers ? *l > *r : left > right;
  if (op == "3") {
    return numbers ? *l == *r : !right.empty() && FindIgnoreCase(left, right) != left.npos;
  }
  if (op == "4") return numbers ? *l == *r : AsciiEqualsIgnoreCase(left, right);
  // Any unknown code is false, also after the negation flag has been applied.
  return false;
}

// The variable's value is expanded after lookup, and existence is only queried for code "5". The
// result is flipped when flag 4 is set.
bool EvaluateCondition(const Statement& statement) {
  TVariableManager& vars = statement.run().vars();
  const std::string written = statement.Raw(1);
  const std::string left = vars.Expand(vars.GetVariable(VariableName(written)));
  const std::string right = statement.Expanded(3);
  const std::string op = statement.Raw(2);
  const bool c = Compare(op, left, right, op == "5" && vars.Exists(written));
  return c != statement.Flag(4);
}

}  // namespace tovrin
