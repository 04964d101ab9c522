/*
 * Table-driven checks of the script's pure helpers: Compare, VersionGreater and ToInt32 used by
 * conditions, EvaluateExpression for the grammar of quoted values joined by comparisons and the
 * words and and or, and Mathematics with its RandomGenerator. Each row holds inputs and the
 * expected result, and every failure message prints the inputs so the broken row can be found.
 * Nothing here runs a script or touches a machine; Mathematics only needs a text codec for its
 * character-code operations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interpreter/Conditions.h"
#include "platform/sandbox/IconvTextCodec.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

// Each row is an operator code as text, two sides and the expected result; the codes are used as
// they stand. Two sides that read as integers are compared by value, so "10" equals "010" under
// code 0 and "9" is not above "10" under code 2. Under code 2, "b" against "abc" is compared as
// text.
TEST(Conditions, CompareTable) {
  struct Case {
    const char* op;
    const char* left;
    const char* right;
    bool result;
  };
  const Case cases[] = {
      {"0", "10", "010", true},
      {"0", "abc", "ABC", false},
      {"4", "abc", "ABC", true},
      {"0", "", "", true},
      {"1", "hello", "ell", true},
      {"1", "hello", "", false},
      {"1", "10", "1", false},
      {"2", "9", "10", false},
      {"2", "b", "abc", true},
      {"2", "abc", "ab", true},
      {"2", "ab", "abc", false},
      {"3", "Hello", "ELL", true},
      {"3", "Hello", "", false},
      {"3", "Ärger", "ärg", true},
      {"4", "ÄB", "äb", false},
      {"6", "1.2", "1.10", false},
      {"6", "2", "1.9.9.9", true},
      {"6", "1.0.0.0", "1", false},
      {"6", "1.0.0.1", "1", true},
      {"6", "", "", false},
      {"9", "a", "a", false},
      // Sizes past 2^31 compare as numbers, not as texts; past 64 bits a side is text again.
      {"2", "10000000000", "9000000000", true},
      {"2", "9000000000", "10000000000", false},
      {"0", "4294967296", "04294967296", true},
      {"2", "-1", "-2", true},
      {"2", "99999999999999999999", "100", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.op, c.left, c.right, false), c.result)
        << c.left << " " << c.op << " " << c.right;
  }
  // Only this call passes true as the last argument, with code 5 on two empty texts.
  EXPECT_TRUE(Compare("5", "", "", true));
  // VersionGreater throws on a part before the last dot that is no number, but still answers when
  // only the last part is not numeric.
  EXPECT_THROW(VersionGreater("1.x.3", "1"), EngineError);
  EXPECT_FALSE(VersionGreater("1.2.3.x", "1.2.3"));  // the last part counts as 0
  // ToInt32 accepts a leading sign, refuses 4294967296 (2^32, past the 32-bit range) and refuses a
  // trailing blank rather than trimming it.
  EXPECT_TRUE(ToInt32("-5").has_value());
  EXPECT_FALSE(ToInt32("4294967296").has_value());
  EXPECT_FALSE(ToInt32("5 ").has_value());
}

// EvaluateExpression answers with the text "TRUE", "FALSE" or "ERROR" and throws in none of these
// rows. Only lower-case and and or are operators. With no precedence, "1"="1" or "1"="1" and
// "1"="2" reads as (TRUE or TRUE) and FALSE, which is FALSE.
TEST(EvaluateExpression, Grammar) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {R"("a" = "a")", "TRUE"},
      {R"("a" <> "a")", "FALSE"},
      {R"("10" > "9")", "TRUE"},    // numbers
      {R"("10" > "9x")", "FALSE"},  // texts in byte order
      {R"("-5" < "3")", "TRUE"},
      {R"("+7" = "7")", "TRUE"},
      {R"("-" < "0")", "TRUE"},  // a lone sign is text
      {R"("b" >= "abc")", "TRUE"},
      {R"("a" <= "a")", "TRUE"},
      {R"("A" = "a")", "FALSE"},  // case-sensitive
      {R"("99999999999999999999" > "1")", "TRUE"},
      {R"("-99999999999999999999" < "-1")", "TRUE"},
      {R"("say ""hi""" = "say ""hi""")", "TRUE"},
      {R"("" = "")", "TRUE"},
      // Left to right, without precedence.
      {R"("1" = "1" and "1" = "2" or "1" = "1")", "TRUE"},
      {R"("1" = "1" or "1" = "1" and "1" = "2")", "FALSE"},
      {R"("1" = "1" or ("1" = "1" and "1" = "2"))", "TRUE"},
      {R"( ( "a" = "a" ) )", "TRUE"},
      // Outside the grammar.
      {R"("a" = "a")  )", "ERROR"},
      {R"(("a" = "a")", "ERROR"},
      {R"("a" == "a")", "ERROR"},
      {R"("a" = "a" AND "b" = "b")", "ERROR"},
      {R"("a" = "a" xor "b" = "b")", "ERROR"},
      {R"("a" = "a" and)", "ERROR"},
      {R"("a" = "a" "b")", "ERROR"},
      {R"("a" = b)", "ERROR"},
      {R"("a = "a")", "ERROR"},
      {R"("a" = "a"b")", "ERROR"},  // a value with a quote in it
      {"", "ERROR"},
      {"()", "ERROR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvaluateExpression(c.text), c.result) << c.text;
  }
  // Deep nesting is refused rather than exhausting the stack.
  const std::string deep = std::string(100, '(') + "\"a\" = \"a\"" + std::string(100, ')');
  // A hundred levels of parentheses are accepted.
  EXPECT_EQ(EvaluateExpression(deep), "TRUE");
  // A million opening parentheses with nothing else must still come back as the text ERROR.
  EXPECT_EQ(EvaluateExpression(std::string(1000000, '(')), "ERROR");
  // A value followed by opening parentheses and a stray quote is ERROR, not the start of a nested
  // group.
  EXPECT_EQ(EvaluateExpression("\"x\"((((\" = \"a\""), "ERROR");
}

// Mathematics reads A and B as 64-bit integers and returns the result as text, or the empty text
// when it fails; the operation codes are used as they stand. Code 4 on -7 and 2 gives -1, the sign
// following A. Code 10 ignores B, so "1" gives "-2" even when B is "x".
TEST(Mathematics, EveryOperation) {
  sandbox::IconvTextCodec codec(1252, 437);
  struct Case {
    const char* a;
    const char* b;
    const char* code;
    const char* result;
  };
  const Case cases[] = {
      {"7", "5", "0", "12"},
      {"7", "5", "1", "2"},
      {"7", "-5", "2", "-35"},
      {"-7", "2", "3", "-3"},  // truncated toward zero
      {"-7", "2", "4", "-1"},  // the sign of A
      {"12", "10", "5", "8"},
      {"12", "10", "6", "14"},
      {"12", "10", "7", "6"},
      {"1", "4", "8", "16"},
      {"-1", "60", "9", "15"},  // logical
      {"0", "", "10", "-1"},
      {"A", "", "11", "65"},
      {"é", "", "11", "233"},  // the ANSI code
      {"", "", "11", ""},
      {"66", "", "12", "B"},
      {"489", "", "12", "é"},  // the low byte
      {" 5", "+3", "0", "8"},  // blanks and a sign, as conditions read numbers
      // Wrapping, never undefined.
      {"9223372036854775807", "1", "0", "-9223372036854775808"},
      {"-9223372036854775808", "1", "1", "9223372036854775807"},
      {"4611686018427387904", "4", "2", "0"},
      {"-9223372036854775808", "-1", "3", "-9223372036854775808"},
      {"-9223372036854775808", "-1", "4", "0"},
      {"1", "64", "8", "0"},
      {"1", "-1", "8", "0"},
      {"-1", "64", "9", "0"},
      // Failures store the empty text.
      {"7", "0", "3", ""},
      {"7", "0", "4", ""},
      {"x", "1", "0", ""},
      {"1", "x", "0", ""},
      {"1", "x", "10", "-2"},  // B is not read
      {"1", "1", "16", ""},
      {"1", "1", "-1", ""},
      {"1", "1", "add", ""},
      {"99999999999999999999", "1", "0", ""},
  };
  for (const Case& c : cases) {
    // A fresh generator for each row keeps every row independent of earlier seeding.
    RandomGenerator generator;
    EXPECT_EQ(Mathematics(c.a, c.b, c.code, generator, codec), c.result)
        << c.a << " " << c.code << " " << c.b;
  }
}

TEST(Mathematics, TheGeneratorFollowsItsSeeds) {
  sandbox::IconvTextCodec codec(1252, 437);
  RandomGenerator g;
  // Before any seeding everything is 0.
  EXPECT_EQ(Mathematics("100", "", "15", g, codec), "0");
  EXPECT_EQ(Mathematics("0", "", "15", g, codec), "") << "remainder by zero";
  // Code 13 with 1103515245 and 12345 answers their sum, 1103527590, and code 14 with 42 answers
  // the seed it took.
  EXPECT_EQ(Mathematics("1103515245", "12345", "13", g, codec), "1103527590");
  EXPECT_EQ(Mathematics("42", "", "14", g, codec), "42");
  // x = 1103515245 * 42 + 12345 in 32-bit arithmetic.
  const int32_t x = static_cast<int32_t>(1103515245u * 42u + 12345u);
  // The draw is x % 1000 for the 32-bit x. The stored seed becomes x % 32767, which the next draw
  // starts from.
  EXPECT_EQ(Mathematics("1000", "", "15", g, codec), std::to_string(x % 1000));
  EXPECT_EQ(g.seed, x % 32767);
  // The second draw multiplies the stored seed again, so this row checks a continuation of the
  // same sequence bounded by 7.
  const int32_t next = static_cast<int32_t>(1103515245u * static_cast<uint32_t>(g.seed) + 12345u);
  EXPECT_EQ(Mathematics("7", "", "15", g, codec), std::to_string(next % 7));
  // Seeds are 32-bit.
  EXPECT_EQ(Mathematics("4294967297", "", "14", g, codec), "1");
}

}  // namespace
}  // namespace tovrin
