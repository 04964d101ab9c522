// What scripts compute: the conditions of If, Else If, While and Until (one comparison between
// a variable and a value), the boolean expressions of Evaluate Expression and the integer
// operations of Mathematics.
#pragma once

#include "formats/Text.h"  // ToInt32, ToInt64

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

class Statement;
class TextCodec;

// Whether the statement's condition holds (parameters: variable, operator "0"-"6", value,
// negation flag).
bool EvaluateCondition(const Statement& statement);

// The comparison of a condition for an operator code; variableExists serves code "5".
bool Compare(std::string_view op, std::string_view left, std::string_view right,
             bool variableExists);

// Left greater than right as versions of up to four components. Throws EngineError for a
// component before a "." that is no integer.
bool VersionGreater(std::string_view left, std::string_view right);

// An expression of quoted comparisons joined by "and" and "or", evaluated left to right without
// precedence: "TRUE", "FALSE", or "ERROR" for a text outside the grammar. The references are
// expanded by the caller (each value in double quotes).
std::string EvaluateExpression(std::string_view text);

// The pseudo-random generator of Mathematics: process-wide state, all 0 until a script seeds it.
struct RandomGenerator {
  int32_t multiplier = 0;
  int32_t increment = 0;
  int32_t seed = 0;
};

// One Mathematics operation on the expanded operands; the operation code as written. The result
// text, or "" when the operation cannot compute one (no number where one is read, division by
// zero, an unknown code). codec maps characters to and from the ANSI code page (codes 11, 12).
std::string Mathematics(std::string_view a, std::string_view b, std::string_view code,
                        RandomGenerator& generator, TextCodec& codec);

}  // namespace tovrin
