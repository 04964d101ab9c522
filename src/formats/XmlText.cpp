/*
 * Reads XML text the way Windows' XML parser does, without building a document. DetectXmlEncoding
 * settles the code page from a byte order mark or a UTF-16 guess. It then reads the declaration's
 * encoding name and maps it through XmlEncodingCodePage, whose table and numeric families define
 * the accepted names. IsXmlName checks the Name production with the NameStart and NameChar ranges,
 * and Reference uses it to sort entity references. ScanXmlOutline walks the text once, tracking
 * element depth and root count, and flags what a rewrite would lose; IsEmptyXml tests for a text
 * holding no element.
 */
#include "formats/XmlText.h"

#include <cctype>
#include <utility>

#include "formats/Text.h"

namespace tovrin {
namespace {

// One row of the encoding table: a lower-case name compared whole against the trimmed, lowered
// declaration name.
struct NamedCodePage {
  const char* name;
  uint32_t codePage;
};
// The names Windows' XML parser takes, with their code pages.
constexpr NamedCodePage kEncodings[] = {
    {"utf-8", 65001},   {"utf8", 65001},       {"utf-16", 1200},
    {"utf-16le", 1200}, {"unicode", 1200},     {"ucs-2", 1200},
    {"utf-16be", 1201}, {"unicodefffe", 1201}, {"us-ascii", 20127},
    {"ascii", 20127},   {"shift_jis", 932},    {"shift-jis", 932},
    {"sjis", 932},      {"x-sjis", 932},       {"windows-31j", 932},
    {"gb2312", 936},    {"gbk", 936},          {"gb18030", 54936},
    {"big5", 950},      {"euc-kr", 949},       {"ks_c_5601-1987", 949},
    {"euc-jp", 51932},  {"koi8-r", 20866},     {"koi8-u", 21866},
    {"ibm437", 437},    {"ibm850", 850},       {"ibm852", 852},
    {"ibm866", 866},    {"cp866", 866},        {"windows-874", 874},
    {"tis-620", 874},   {"latin1", 28591},     {"macintosh", 10000},
};

bool Between(char32_t c, char32_t low, char32_t high) {
  return c >= low && c <= high;
}

// Every range is inclusive at both ends.
bool NameStart(char32_t c) {
  return c == ':' || c == '_' || Between(c, 'A', 'Z') || Between(c, 'a', 'z') ||
         Between(c, 0xC0, 0xD6) || Between(c, 0xD8, 0xF6) || Between(c, 0xF8, 0x2FF) ||
         Between(c, 0x370, 0x37D) || Between(c, 0x37F, 0x1FFF) || Between(c, 0x200C, 0x200D) ||
         Between(c, 0x2070, 0x218F) || Between(c, 0x2C00, 0x2FEF) || Between(c, 0x3001, 0xD7FF) ||
         Between(c, 0xF900, 0xFDCF) || Between(c, 0xFDF0, 0xFFFD) || Between(c, 0x10000, 0xEFFFF);
}

// Adds digits, '-', '.', U+00B7 and two combining ranges to the start characters, so "a-1" is a
// name while "1a" fails at its first character.
bool NameChar(char32_t c) {
  return NameStart(c) || c == '-' || c == '.' || Between(c, '0', '9') || c == 0xB7 ||
         Between(c, 0x300, 0x36F) || Between(c, 0x203F, 0x2040);
}

// substr clamps at the end of the text, so a match running past it compares a shorter piece and
// fails; at must not exceed the text's size, since substr throws past it.
bool StartsAt(std::string_view text, size_t at, std::string_view what) {
  return text.substr(at, what.size()) == what;
}

// The end of a document type declaration that starts at `at` ("<!DOCTYPE"): past its closing
// ">", which may follow an internal subset in brackets.
size_t DoctypeEnd(std::string_view text, size_t at) {
  // Quotes hide brackets and '>' inside literal values, and bracket depth keeps a '>' inside the
  // internal subset, such as the one closing an <!ENTITY> declaration, from ending the whole
  // declaration.
  char quote = 0;
  int brackets = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return i + 1;
    }
  }
  // Without a closing '>' the declaration runs to the end of the text.
  return text.size();
}

}  // namespace

std::optional<uint32_t> XmlEncodingCodePage(std::string_view name) {
  // Blanks around the name and case do not matter: " UTF-8 " finds the same row as "utf-8".
  const std::string lower = AsciiLower(TrimBlanks(name));
  for (const NamedCodePage& e : kEncodings) {
    if (lower == e.name) return e.codePage;
  }
  // windows-1250 ... windows-1258, cp1252 and iso-8859-1 ... iso-8859-15.
  for (const std::string_view prefix : {"windows-", "cp"}) {
    // rfind from position 0 matches only a prefix at the start. "windows-1252" and "cp1252" both
    // give 1252, and numbers outside 1250-1258 fall through; "windows-874" was already found in
    // the table.
    if (lower.rfind(prefix, 0) == 0) {
      const std::optional<int32_t> n = ToInt32(std::string_view(lower).substr(prefix.size()));
      if (n && *n >= 1250 && *n <= 1258) return static_cast<uint32_t>(*n);
    }
  }
  for (const std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
    if (lower.rfind(prefix, 0) == 0) {
      const std::optional<int32_t> n = ToInt32(std::string_view(lower).substr(prefix.size()));
      // The ISO family maps by offset: iso-8859-1 gives 28591 and iso-8859-15 gives 28605, with
      // part 12 excluded.
      if (n && *n >= 1 && *n <= 15 && *n != 12) return static_cast<uint32_t>(28590 + *n);
    }
  }
  return std::nullopt;
}

XmlEncoding DetectXmlEncoding(std::string_view bytes) {
  XmlEncoding out;
  // A UTF-8 mark only records its length; the code page stays at the default 65001.
  if (StartsAt(bytes, 0, "\xEF\xBB\xBF")) {
    out.bomSize = 3;
  } else if (StartsAt(bytes, 0, "\xFF\xFE")) {
    out.codePage = 1200;
    out.bomSize = 2;
  } else if (StartsAt(bytes, 0, "\xFE\xFF")) {
    out.codePage = 1201;
    out.bomSize = 2;
  } else if (StartsAt(bytes, 0, std::string_view("<\0?\0", 4))) {
    out.codePage = 1200;
  } else if (StartsAt(bytes, 0, std::string_view("\0<\0?", 4))) {
    out.codePage = 1201;
  }
  // The declaration is read in the encoding found so far; its own encoding name counts only
  // where no byte order mark decided.
  std::string head;
  // Only the first 400 bytes after the mark are examined, which is 200 units for UTF-16; a
  // declaration reaching past them is cut.
  const std::string_view rest = bytes.substr(out.bomSize, 400);
  if (out.codePage == 1200 || out.codePage == 1201) {
    // Keeping one byte of each UTF-16 unit turns an ASCII declaration into single-byte text:
    // little-endian '<',0,'?',0 reads as "<?" from index 0, big-endian from index 1.
    for (size_t i = out.codePage == 1200 ? 0 : 1; i < rest.size(); i += 2)
      head += rest[i];
  } else {
    head = std::string(rest);
  }
  if (StartsAt(head, 0, "<?xml")) {
    const size_t end = head.find("?>");
    // When "?>" is missing, end is npos and the whole head counts as the declaration.
    const std::string_view declaration = std::string_view(head).substr(0, end);
    const size_t at = declaration.find("encoding");
    if (at != std::string_view::npos) {
      size_t i = declaration.find_first_of("\"'", at);
      if (i != std::string_view::npos) {
        // The value ends at the same kind of quote that opened it; with none, close is npos and
        // the value runs to the end of the declaration.
        const size_t close = declaration.find(declaration[i], i + 1);
        out.declared = std::string(declaration.substr(i + 1, close - i - 1));
      }
    }
  }
  // A declared name decides only when neither a mark nor the UTF-16 guess has set the code page.
  // An unknown name keeps UTF-8 but clears known.
  if (!out.declared.empty() && out.bomSize == 0 && out.codePage == 65001) {
    const std::optional<uint32_t> codePage = XmlEncodingCodePage(out.declared);
    if (codePage) {
      out.codePage = *codePage;
    } else {
      out.known = false;
    }
  }
  return out;
}

bool IsXmlName(std::string_view utf8) {
  if (utf8.empty()) return false;
  size_t pos = 0;
  bool first = true;
  while (pos < utf8.size()) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(utf8, pos);
    // A byte that is no UTF-8 reads as U+FFFD, which is a name character: it is not one here.
    if (c == 0xFFFD && utf8.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    // The first character must be a start character and every later one a name character: "_x.1"
    // passes, ".x" does not.
    if (first ? !NameStart(c) : !NameChar(c)) return false;
    first = false;
  }
  return true;
}

namespace {

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The reference that starts at the "&" at `at`: its end (past the ";") and whether it names an
// entity other than the predefined ones; nothing when it is no reference.
std::optional<std::pair<size_t, bool>> Reference(std::string_view text, size_t at) {
  // The name runs to the next ';' anywhere after the '&', so "&a b;" fails because "a b" is no XML
  // name.
  const size_t semicolon = text.find(';', at);
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(at + 1, semicolon - at - 1);
  if (!name.empty() && name[0] == '#') {
    // Only a lower-case 'x' marks hex: "&#x41;" is accepted, while "&#X41;" reads "X41" as decimal
    // digits and is rejected.
    const bool hex = name.size() > 1 && name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
      if (!(std::isdigit(static_cast<unsigned char>(c)) ||
            (hex && std::isxdigit(static_cast<unsigned char>(c))))) {
        return std::nullopt;
      }
    }
    // A character reference needs no document type, so its flag is false.
    return std::make_pair(semicolon + 1, false);
  }
  if (!IsXmlName(name)) return std::nullopt;
  const bool predefined =
      name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
  return std::make_pair(semicolon + 1, !predefined);
}

}  // namespace

XmlOutline ScanXmlOutline(std::string_view text) {
  XmlOutline out;
  // depth goes below 0 when end tags outnumber start tags; the depth <= 0 tests still treat such
  // positions as outside any element.
  int64_t depth = 0;
  int roots = 0;
  // An unclosed comment, CDATA section, instruction or end tag ends the scan at the end of the
  // text.
  const auto skipPast = [&](size_t& i, std::string_view close) {
    const size_t end = text.find(close, i);
    i = end == std::string_view::npos ? text.size() : end + close.size();
  };
  const auto reference = [&](size_t& i) {
    const std::optional<std::pair<size_t, bool>> ref = Reference(text, i);
    if (!ref) {
      out.bareAmpersand = true;
      ++i;
      return;
    }
    // Once set, the flag stays set whatever later references name.
    out.declaredEntities = out.declaredEntities || ref->second;
    i = ref->first;
  };
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '&') {
      // A reference outside the root element is text outside it, whether or not it parses.
      if (depth <= 0) out.strayText = true;
      reference(i);
      continue;
    }
    if (c != '<') {
      if (depth <= 0 && !IsXmlSpace(c)) out.strayText = true;
      ++i;
      continue;
    }
    if (StartsAt(text, i, "<!--")) {
      skipPast(i, "-->");
    } else if (StartsAt(text, i, "<![CDATA[")) {
      if (depth <= 0) out.strayText = true;
      skipPast(i, "]]>");
    } else if (StartsAt(text, i, "<?")) {
      skipPast(i, "?>");
    } else if (StartsAt(text, i, "<!DOCTYPE")) {
      i = DoctypeEnd(text, i);
    } else if (StartsAt(text, i, "</")) {
      skipPast(i, ">");
      --depth;
    } else {
      // A start tag: to its ">", past quoted attribute values.
      char quote = 0;
      // Quotes are tracked inside the tag so that a '>' within an attribute value does not end it.
      size_t j = i + 1;
      for (; j < text.size(); ++j) {
        const char t = text[j];
        if (quote) {
          if (t == quote) {
            quote = 0;
          } else if (t == '<') {
            out.bareAmpersand = true;
          } else if (t == '&') {
            size_t k = j;
            reference(k);
            // reference leaves k just past the reference, or one past the '&' when there is none;
            // j = k - 1 lets the loop's ++j land there.
            j = k - 1;
          }
        } else if (t == '"' || t == '\'') {
          quote = t;
        } else if (t == '>') {
          break;
        }
      }
      // A tag ending in "/>" opens no element: "<a/>" leaves depth as it was and "<a>" raises it.
      // An unterminated tag counts as not empty.
      const bool empty = j < text.size() && j > i + 1 && text[j - 1] == '/';
      // Each start tag at depth 0 or below is a root, so the second one, as in "<a/><b/>", marks
      // stray text.
      if (depth <= 0 && ++roots > 1) out.strayText = true;
      if (!empty) ++depth;
      // For a tag without '>', j is the text's size and i goes past it, which ends the loop.
      i = j + 1;
    }
  }
  return out;
}

bool IsEmptyXml(std::string_view text) {
  size_t i = 0;
  // The declaration is skipped only at offset 0, and an unclosed one makes the text count as not
  // empty.
  if (StartsAt(text, 0, "<?xml")) {
    const size_t end = text.find("?>");
    if (end == std::string_view::npos) return false;
    i = end + 2;
  }
  for (; i < text.size(); ++i) {
    if (!IsXmlSpace(text[i])) return false;
  }
  return true;
}

}  // namespace tovrin
