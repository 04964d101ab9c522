/*
 * Evaluates the tests and arithmetic of script statements. EvaluateCondition takes the variable,
 * operator code and value from a statement and hands them to Compare, which chooses a numeric,
 * textual or version comparison by code. EvaluateExpression wraps its text in parentheses and runs
 * ExpressionParser, a recursive descent that computes while it reads and signals failure as -1.
 * Mathematics reads its operands as 64-bit integers and does wrapping arithmetic, bit operations
 * and code page conversions. It also runs a linear congruential generator whose state lives in the
 * caller's RandomGenerator: codes 13 and 14 set that state and code 15 advances it.
 */
#include "interpreter/Conditions.h"

#include <charconv>
#include <limits>
#include <string>

#include "formats/Text.h"
#include "interpreter/ScriptRun.h"
#include "platform/TextCodec.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

// A component before a dot must be an integer, while the last may be anything and counts as 0 when
// it is not: "1.2.beta" reads as 1, 2, 0, and "a.2" throws.
int64_t VersionComponent(std::string_view text, bool required) {
  if (const auto value = ToInt64(text)) return *value;
  if (required) throw EngineError("'" + std::string(text) + "' is not a valid integer value");
  return 0;
}

// The expression grammar, evaluated while it is read: every rule gives 1, 0 or -1 for a text
// outside the grammar.
class ExpressionParser {
 public:
  explicit ExpressionParser(std::string_view text) : text_(text) {}

  // Any -1 from the rules, or text left after the outer group closes, gives ERROR.
  std::string Evaluate() {
    const int value = Term();
    SkipSpaces();
    if (value < 0 || pos_ < text_.size()) return "ERROR";
    return value == 1 ? "TRUE" : "FALSE";
  }

 private:
  void SkipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ')
      ++pos_;
  }

  // The run of characters up to the next space or double quote.
  std::string_view Word() {
    // A word stops at a quote as well as a space, so an operator written against its operand, as
    // in "a"="b", still reads as "=".
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '"')
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Connectives apply strictly left to right: "1"="1" or "1"="2" and "1"="2" is (TRUE or FALSE)
  // and FALSE, which is FALSE. A ')' or the end of the text ends the list, and the caller checks
  // which it was.
  int List() {
    int value = Term();
    for (;;) {
      if (value < 0) return -1;
      SkipSpaces();
      if (pos_ >= text_.size() || text_[pos_] == ')') return value;
      const std::string_view connective = Word();
      if (connective != "and" && connective != "or") return -1;
      const int next = Term();
      if (next < 0) return -1;
      // Both sides are always evaluated, so an error on the right fails even an "or" whose left
      // side is true.
      value = connective == "and" ? (value == 1 && next == 1) : (value == 1 || next == 1);
    }
  }

  int Term() {
    SkipSpaces();
    if (pos_ < text_.size() && text_[pos_] == '(') {
      // A value can carry parentheses into the text: nesting is bounded, not the stack.
      if (++depth_ > kMaxDepth) return -1;
      ++pos_;
      const int value = List();
      // depth_ is restored on the way out, so sibling groups do not add up. The wrapping pair from
      // EvaluateExpression uses one level, leaving 199 for the text.
      --depth_;
      if (value < 0) return -1;
      SkipSpaces();
      if (pos_ >= text_.size() || text_[pos_] != ')') return -1;
      ++pos_;
      return value;
    }
    return Comparison();
  }

  bool Operand(std::string& out) {
    SkipSpaces();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    ++pos_;
    out.clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c != '"') {
        out += c;
        continue;
      }
      // A doubled quote inside an operand stands for one quote: "say ""hi""" reads as say "hi".
      if (pos_ < text_.size() && text_[pos_] == '"') {
        out += '"';
        ++pos_;
        continue;
      }
      return true;
    }
    return false;  // no closing quote
  }

  int Comparison() {
    std::string left;
    std::string right;
    if (!Operand(left)) return -1;
    SkipSpaces();
    const std::string_view op = Word();
    if (!Operand(right)) return -1;
    // Both operands are read before the operator is checked, so an unknown operator such as "=="
    // fails only after the whole comparison has parsed.
    const int order = CompareOperands(left, right);
    if (op == "=") return order == 0;
    if (op == "<>") return order != 0;
    if (op == "<") return order < 0;
    if (op == "<=") return order <= 0;
    if (op == ">") return order > 0;
    if (op == ">=") return order >= 0;
    return -1;
  }

  // One decimal digit, or a sign or digit followed only by digits.
  static bool IsIntegerOperand(std::string_view s) {
    // A lone sign is not a number, but "+5" and "-0" are, and those compare by value.
    if (s.size() == 1) return s[0] >= '0' && s[0] <= '9';
    if (s.size() < 2) return false;
    if (s[0] != '+' && s[0] != '-' && !(s[0] >= '0' && s[0] <= '9')) return false;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
  }

  // Numbers compare by value however many digits they have, so a number past 64 bits orders
  // correctly instead of overflowing.
  static int CompareNumbers(std::string_view a, std::string_view b) {
    const auto split = [](std::string_view s, bool& negative) {
      negative = s[0] == '-';
      if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
      // Leading zeros are dropped and minus zero loses its sign, so "007" equals "7" and "-0"
      // equals "0".
      while (s.size() > 1 && s[0] == '0')
        s.remove_prefix(1);
      if (s == "0") negative = false;
      return s;
    };
    bool negA = false;
    bool negB = false;
    const std::string_view da = split(a, negA);
    const std::string_view db = split(b, negB);
    if (negA != negB) return negA ? -1 : 1;
    // Magnitudes order by length first, then digit by digit: "-5" against "-12" gives magnitude
    // -1, which is flipped to 1 because both are negative.
    int magnitude = da.size() != db.size() ? (da.size() < db.size() ? -1 : 1) : da.compare(db);
    magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
    return negA ? -magnitude : magnitude;
  }

  static int CompareOperands(std::string_view a, std::string_view b) {
    if (IsIntegerOperand(a) && IsIntegerOperand(b)) return CompareNumbers(a, b);
    const int c = a.compare(b);  // byte order, as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  static constexpr int kMaxDepth = 200;
  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// The byte length of the UTF-8 sequence that starts with lead.
size_t Utf8SequenceLength(unsigned char lead) {
  // Any byte below 0xC0, continuation bytes included, counts as a one-byte sequence.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

bool VersionGreater(std::string_view left, std::string_view right) {
  const auto parts = [](std::string_view text) {
    int64_t out[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const size_t dot = text.find('.');
      // The fourth component takes the rest of the text, dots included.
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
  // Code 5 tests existence only and ignores both texts.
  if (op == "5") return variableExists;
  if (op == "6") return VersionGreater(left, right);
  // Disk and component sizes pass 2^31: numbers are 64-bit.
  const auto l = ToInt64(left);
  const auto r = ToInt64(right);
  const bool numbers = l && r;
  // When both sides are integers, codes 1, 3 and 4 all reduce to equality; containment and
  // case-insensitive tests apply only to other texts. Code 2 compares texts by bytes, so "a9" >
  // "a10".
  if (op == "0") return numbers ? *l == *r : left == right;
  // An empty value never counts as contained.
  if (op == "1") return numbers ? *l == *r : !right.empty() && left.find(right) != left.npos;
  if (op == "2") return numbers ? *l > *r : left > right;
  if (op == "3") {
    return numbers ? *l == *r : !right.empty() && FindIgnoreCase(left, right) != left.npos;
  }
  if (op == "4") return numbers ? *l == *r : AsciiEqualsIgnoreCase(left, right);
  return false;
}

std::string EvaluateExpression(std::string_view text) {
  // The outer parentheses make the whole text one list for Term to parse.
  const std::string whole = "(" + std::string(text) + ")";
  return ExpressionParser(whole).Evaluate();
}

std::string Mathematics(std::string_view aText, std::string_view bText, std::string_view codeText,
                        RandomGenerator& generator, TextCodec& codec) {
  const auto code = ToInt32(codeText);
  // A code that is not a number, or is outside 0-15, gives "".
  if (!code || *code < 0 || *code > 15) return "";
  // Arithmetic wraps around as two's complement: computed unsigned, never undefined.
  int64_t a = 0;
  uint64_t ua = 0;
  // Code 11 reads a as text, so a is not parsed as a number there; b is read only by codes 0-9 and
  // 13.
  if (*code != 11) {
    const auto value = ToInt64(aText);
    if (!value) return "";
    a = *value;
    ua = static_cast<uint64_t>(a);
  }
  int64_t b = 0;
  uint64_t ub = 0;
  if (*code <= 9 || *code == 13) {
    const auto value = ToInt64(bText);
    if (!value) return "";
    b = *value;
    ub = static_cast<uint64_t>(b);
  }
  const auto number = [](uint64_t v) { return std::to_string(static_cast<int64_t>(v)); };
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  switch (*code) {
    case 0:
      return number(ua + ub);
    case 1:
      return number(ua - ub);
    case 2:
      return number(ua * ub);
    case 3:
      if (b == 0) return "";
      // INT64_MIN / -1 cannot be represented as int64, so the wrapped result, a itself, is
      // returned.
      if (a == kMin && b == -1) return number(ua);
      return std::to_string(a / b);
    case 4:
      if (b == 0) return "";
      // Any remainder by -1 is 0, and returning early avoids evaluating INT64_MIN % -1.
      if (b == -1) return "0";
      return std::to_string(a % b);
    case 5:
      return number(ua & ub);
    case 6:
      return number(ua | ub);
    case 7:
      return number(ua ^ ub);
    case 8:
      // A shift count that is negative or 64 or more gives 0 instead of an undefined shift. Code 9
      // shifts the unsigned value, so a negative a takes in zero bits from the top.
      return b < 0 || b >= 64 ? "0" : number(ua << b);
    case 9:
      return b < 0 || b >= 64 ? "0" : number(ua >> b);
    case 10:
      return number(~ua);
    case 11: {
      if (aText.empty()) return "";
      // Only the first character is converted: its UTF-8 length comes from the lead byte, capped
      // at the text's length. The first byte of the converted text is returned as 0-255.
      const size_t length =
          std::min(aText.size(), Utf8SequenceLength(static_cast<unsigned char>(aText[0])));
      const std::string bytes = codec.FromUtf8(aText.substr(0, length));
      if (bytes.empty()) return "";
      return std::to_string(static_cast<unsigned char>(bytes[0]));
    }
    case 12:
      // Only the low byte of a is used: 321 gives byte 65.
      return codec.ToUtf8(std::string(1, static_cast<char>(ua & 0xFF)));
    case 13:
      // Only the low 32 bits are kept, read as signed, while the returned sum still uses all 64
      // bits.
      generator.multiplier = static_cast<int32_t>(static_cast<uint32_t>(ua));
      generator.increment = static_cast<int32_t>(static_cast<uint32_t>(ub));
      return number(ua + ub);
    case 14:
      generator.seed = static_cast<int32_t>(static_cast<uint32_t>(ua));
      return std::to_string(generator.seed);
    case 15: {
      // The step uses unsigned 32-bit arithmetic, so overflow wraps. For example, multiplier 3,
      // seed 5 and increment 1 give 16, the new seed 16, and with a = 10 the result 6.
      const uint32_t product =
          static_cast<uint32_t>(generator.multiplier) * static_cast<uint32_t>(generator.seed) +
          static_cast<uint32_t>(generator.increment);
      const int32_t x = static_cast<int32_t>(product);
      // The seed advances before a is checked, so a call with a = 0 still moves the sequence. x %
      // 32767 keeps the sign of x, so the seed can be negative.
      generator.seed = x % 32767;
      if (a == 0) return "";
      return std::to_string(static_cast<int64_t>(x) % a);
    }
  }
  return "";
}

bool EvaluateCondition(const Statement& statement) {
  TVariableManager& vars = statement.run().vars();
  const std::string written = statement.Raw(1);
  // The left side is the variable's value expanded again, so references stored in the value are
  // resolved; the right side comes already expanded from the statement.
  const std::string left = vars.Expand(vars.GetVariable(VariableName(written)));
  const std::string right = statement.Expanded(3);
  const std::string op = statement.Raw(2);
  // Existence is looked up only for code 5, and the != with the negation flag inverts the result
  // when the flag is set.
  const bool c = Compare(op, left, right, op == "5" && vars.Exists(written));
  return c != statement.Flag(4);
}

}  // namespace tovrin
