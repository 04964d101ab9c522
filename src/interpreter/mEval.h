// Conditions of If, Else If, While and Until: one comparison between a variable and a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin {

class Statement;

// Whether the statement's condition holds (parameters: variable, operator "0"-"6", value,
// negation flag).
bool EvaluateCondition(const Statement& statement);

// The comparison of a condition for an operator code; variableExists serves code "5".
bool Compare(std::string_view op, std::string_view left, std::string_view right,
             bool variableExists);

// Left greater than right as versions of up to four components. Throws EngineError for a
// component before a "." that is no integer.
bool VersionGreater(std::string_view left, std::string_view right);

// A text that converts completely to a signed 32-bit integer (leading blanks and a sign
// allowed), as conditions test their sides.
std::optional<int32_t> ToInt32(std::string_view text);
std::optional<int64_t> ToInt64(std::string_view text);

}  // namespace tovrin
