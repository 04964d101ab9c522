/*
 * Encodes a list of strings as one comma text and reads such a text back into a list. An item is
 * quoted, with its inner quotes doubled, only when it holds a comma, a double quote or a byte at
 * or below the blank.
 */
#include "script/CommaText.h"

namespace tovrin {
namespace {

bool NeedsQuotes(std::string_view item) {
  for (char c : item) {
    if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',') return true;
  }
  return false;
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

std::string ToCommaText(const std::vector<std::string>& items) {
  // A lone empty item is quoted because an empty text reads back as no items at all.
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& item = items[i];
    if (!NeedsQuotes(item)) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      // Each inner quote is doubled; FromCommaText turns a doubled pair back into one.
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> FromCommaText(std::string_view text) {
  std::vector<std::string> items;
  size_t p = 0;
  const auto skipBlanks = [&] {
    while (p < text.size() && IsBlank(text[p]))
      ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      // An unquoted item stops at a comma or a blank, so blanks alone also separate items: "a b"
      // reads as two.
      while (p < text.size() && text[p] != ',' && !IsBlank(text[p]))
        item += text[p++];
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < text.size() && text[p] == ',') {
      // A comma at the very end stands for one more, empty, item.
      if (p + 1 == text.size()) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

}  // namespace tovrin
