#include "platform/sandbox/ShortName.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/Text.h"

namespace tovrin::sandbox {
namespace {

// Characters that a long name may hold and an 8.3 name may not.
constexpr const char* kNotInShortNames = "+,;=[]";

bool IsAsciiShortChar(char c) {
  return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '.' &&
         std::strchr(kNotInShortNames, c) == nullptr;
}

// Upper case, blanks and dots dropped, what an 8.3 name cannot hold as "_". A character
// outside ASCII becomes one "_" however many bytes it takes.
std::string CleanPart(std::string_view part) {
  std::string out;
  for (char c : part) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') continue;
    if (u >= 0x80) {
      if ((u & 0xC0) != 0x80) out += '_';  // count lead bytes only
      continue;
    }
    out += std::strchr(kNotInShortNames, c) ? '_' : AsciiUpper(c);
  }
  return out;
}

}  // namespace

bool IsShortName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  for (char c : base) {
    if (!IsAsciiShortChar(c)) return false;
  }
  for (char c : extension) {
    if (!IsAsciiShortChar(c)) return false;
  }
  return true;
}

ShortNameStem ShortNameStemOf(std::string_view longName) {
  const size_t lastDot = longName.rfind('.');
  ShortNameStem stem;
  if (lastDot == std::string_view::npos) {
    stem.base = CleanPart(longName);
  } else {
    stem.base = CleanPart(longName.substr(0, lastDot));
    stem.extension = CleanPart(longName.substr(lastDot + 1));
  }
  // Nothing before the last dot (".profile"): what follows it is the name, not an extension.
  if (stem.base.empty()) std::swap(stem.base, stem.extension);
  if (stem.base.empty()) stem.base = "_";
  if (stem.base.size() > 6) stem.base.resize(6);
  if (stem.extension.size() > 3) stem.extension.resize(3);
  return stem;
}

std::string MakeShortName(const ShortNameStem& stem, int n) {
  const std::string number = "~" + std::to_string(n);
  if (number.size() >= 8) return {};
  std::string out = stem.base.substr(0, std::min(stem.base.size(), 8 - number.size()));
  out += number;
  if (!stem.extension.empty()) out += "." + stem.extension;
  return out;
}

}  // namespace tovrin::sandbox
