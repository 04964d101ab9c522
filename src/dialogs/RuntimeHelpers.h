// What the parts of the dialog runtime share: texts, conversions and the names of the events a
// prepared form handles. Not part of the runtime's interface.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Text.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {

// The names of a support file to look for, in order: the language's variant first
// ("license.German.txt"), then the plain one. Without a language only the plain one.
inline std::vector<std::string> Localized(const std::string& base, const std::string& lang,
                                          const std::string& extension) {
  if (lang.empty()) return {base + extension};
  return {base + "." + lang + extension, base + extension};
}

inline constexpr const char* kCaptionSuffix = " - Tovrin Wizard";
inline constexpr const char* kCancelQuestion = "Are you sure you want to cancel?";
inline constexpr int64_t kReadToEnd = 2147483647;
inline constexpr int64_t kLargeText = 0x100000;

inline std::optional<int64_t> ParseInt(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Doubled backslashes once, left to right; a network path keeps its leading pair.
inline std::string Collapse(std::string_view text) {
  const bool network = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return network && (out.size() < 2 || out[1] != '\\') ? "\\" + out : out;
}

// The lines of a memo's text or a rules file: a break at the very end starts an empty line.
inline std::vector<std::string> TextLines(std::string_view text) {
  return SplitLines(text, {LineBreaks::Lf, true, true});
}

inline std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

inline std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// A folder equals or contains another, by whole path components.
inline bool IsSameOrUnderFolder(std::string_view path, std::string_view folder) {
  if (folder.empty() || !StartsWithIgnoreCase(path, folder)) return false;
  return path.size() == folder.size() || folder.back() == '\\' || path[folder.size()] == '\\';
}

// The properties dialog rules may assign whose values the toolkit checks.
enum class ValueType { Text, Boolean, Integer };
inline ValueType TypeOf(std::string_view property) {
  static const char* const kBooleans[] = {
      "Enabled",    "Visible",        "Checked", "ReadOnly",    "WordWrap",      "ShowHint",
      "TabStop",    "Default",        "Cancel",  "AutoSize",    "Transparent",   "MultiSelect",
      "ParentFont", "DoubleBuffered", "Sorted",  "AllowGrayed", "HideSelection", "WantReturns"};
  static const char* const kIntegers[] = {"Tag",         "MaxLength", "Left",        "Top",
                                          "Width",       "Height",    "Position",    "Min",
                                          "Max",         "ItemIndex", "Progress",    "MinValue",
                                          "MaxValue",    "TabOrder",  "ClientWidth", "ClientHeight",
                                          "Font.Height", "Font.Size", "ModalResult"};
  for (const char* p : kBooleans) {
    if (AsciiEqualsIgnoreCase(p, property)) return ValueType::Boolean;
  }
  for (const char* p : kIntegers) {
    if (AsciiEqualsIgnoreCase(p, property)) return ValueType::Integer;
  }
  return ValueType::Text;
}

// The value a typed property takes from a text, as the toolkit converts it; throws
// EngineError with the toolkit's message for a text it cannot take.
inline std::string Converted(std::string_view property, std::string_view text) {
  switch (TypeOf(property)) {
    case ValueType::Boolean:
      if (AsciiEqualsIgnoreCase(text, "True")) return "True";
      if (AsciiEqualsIgnoreCase(text, "False")) return "False";
      throw EngineError("'" + std::string(text) + "' is not a valid boolean value");
    case ValueType::Integer:
      if (const auto value = ParseInt(text)) return std::to_string(*value);
      throw EngineError("'" + std::string(text) + "' is not a valid integer value");
    case ValueType::Text:
      break;
  }
  return std::string(text);
}

inline constexpr const char* kPreparedEvents[] = {
    "OnClick",      "OnChange",        "OnMouseUp",      "OnKeyUp",
    "OnClickCheck", "OnFolderChanged", "OnHotSpotClick", "OnMetaRefresh"};

}  // namespace tovrin::dialogs
