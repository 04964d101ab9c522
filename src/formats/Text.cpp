/*
 * Converts text between UTF-8 and UTF-16, folds and compares letter case across several alphabets,
 * and offers splitting, trimming, integer and hex parsing helpers. DecodeUtf8 is the one decoder
 * that every UTF-8 path uses, so each invalid byte becomes U+FFFD the same way everywhere.
 * FoldCodePoint maps lower case to upper case and is shared by FoldCase, the comparisons, the
 * searches and FoldedHash, so all of them agree on which texts are equal. LowerCodePoint works
 * backwards through FoldCodePoint. SplitLineViews underlies SplitLines and TerminalText.
 */
#include "formats/Text.h"

#include <cctype>

#include <charconv>

#include <algorithm>

namespace tovrin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Reads one code point at pos, which must be below s.size(), and moves pos past it. A bad lead
// byte, a missing continuation byte, an overlong form, a surrogate or a value above 0x10FFFF gives
// U+FFFD and advances pos by one byte only, so the next byte is tried as a lead: "\xC3" alone
// gives U+FFFD and pos 1.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i) {
    if (pos + i >= s.size() || (byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // min rejects overlong forms: "\xC0\x80" decodes to 0, below 0x80, and so gives U+FFFD.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += extra + 1;
  return cp;
}

namespace {

// A code point from 0x10000 becomes a surrogate pair: for U+1F600 the subtraction leaves 0xF600,
// which gives 0xD83D and 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Calls fn with each code point, joining a lead and trail surrogate into one; a surrogate without
// its partner reaches fn as U+FFFD.
template <typename Fn>
void ForEachUtf16CodePoint(std::u16string_view s, Fn&& fn) {
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    fn(c);
  }
}

// Letters whose lower and upper case sit side by side, the upper one first (or second when
// upperOdd is set).
bool InPairRange(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();)
    AppendUtf16(out, DecodeUtf8(utf8, pos));
  return out;
}

// Valid only if the round trip gives the same bytes back: an invalid byte turns into the three
// bytes of U+FFFD and so differs, while a real U+FFFD in the input survives.
bool IsValidUtf8(std::string_view utf8) {
  return Utf16ToUtf8(Utf8ToUtf16(utf8)) == utf8;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  ForEachUtf16CodePoint(utf16, [&](char32_t c) { AppendUtf8(out, c); });
  return out;
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// An odd last byte is dropped, and unpaired surrogates come out as U+FFFD.
std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return Utf16ToUtf8(wide);
}

// Two units for each code point from 0x10000 and one for anything else, each invalid byte
// included.
size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t pos = 0; pos < utf8.size();)
    n += DecodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
  return n;
}

// The longest leading part that fits in units UTF-16 units, cut only at code point ends so a
// surrogate pair is never split: "a" then U+1F600 with units 2 gives "a", since 1 + 2 exceeds 2.
std::string Utf16Prefix(std::string_view utf8, size_t units) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t next = pos;
    const size_t width = DecodeUtf8(utf8, next) >= 0x10000 ? 2 : 1;
    if (n + width > units) break;
    n += width;
    pos = next;
  }
  return std::string(utf8.substr(0, pos));
}

// Maps a lower-case letter to its capital in ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic,
// Armenian, Latin Extended Additional and fullwidth Latin; anything else, such as 0xDF, comes back
// unchanged.
char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  if (c < 0x100) {
    // 0xF7 is the division sign, not a letter; 0xFF has its capital outside Latin-1, at 0x178.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    return c;
  }
  if (c < 0x180) {
    // Latin Extended-A: pairs with the capital on the even code point, except two runs that
    // start on an odd one. The dotless i and the long s keep their identity.
    if (InPairRange(c, 0x139, 0x148) || InPairRange(c, 0x179, 0x17E)) {
      return (c % 2 == 0) ? c - 1 : c;
    }
    if (InPairRange(c, 0x100, 0x12F) || InPairRange(c, 0x132, 0x137) ||
        InPairRange(c, 0x14A, 0x177)) {
      return (c % 2 == 1) ? c - 1 : c;
    }
    return c;
  }
  // Final sigma and ordinary sigma both fold to 0x3A3, so they compare equal; the accented vowels
  // sit at irregular distances from their capitals.
  if (c >= 0x370 && c < 0x400) {
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    return c;
  }
  // The basic small letters sit 0x20 above their capitals and the 0x450 row 0x50 above; the other
  // ranges alternate capital then small, except 0x4C1 to 0x4CE, where the small letter is even.
  if (c >= 0x400 && c < 0x530) {
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (InPairRange(c, 0x460, 0x481) || InPairRange(c, 0x48A, 0x4BF) ||
        InPairRange(c, 0x4D0, 0x4FF) || InPairRange(c, 0x500, 0x52F)) {
      return (c % 2 == 1) ? c - 1 : c;
    }
    if (InPairRange(c, 0x4C1, 0x4CE)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x4CF) return 0x4C0;
    return c;
  }
  if (c >= 0x561 && c <= 0x586) return c - 0x30;  // Armenian
  if (InPairRange(c, 0x1E00, 0x1E95) || InPairRange(c, 0x1EA0, 0x1EFF)) {
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // fullwidth Latin
  return c;
}

// Lowers a non-ASCII capital by trying each distance in kDistances and keeping the first candidate
// that folds back to c. For 0x178 the distance -0x79 gives 0xFF; for 0x3A3 the distance 0x20 gives
// 0x3C3 first, so the ordinary sigma wins over the final one; for 0x386 only 0x26 works, giving
// 0x3AC.
char32_t LowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (FoldCodePoint(c) != c) return c;  // a lower-case letter already
  // The distances at which FoldCodePoint's alphabets keep a lower-case letter from its capital.
  static constexpr int32_t kDistances[] = {0x20, 1, 0x50, 0x25, 0x3F, 0x30, 0x26, 0x40, 0xF, -0x79};
  for (const int32_t d : kDistances) {
    const char32_t candidate = static_cast<char32_t>(static_cast<int32_t>(c) + d);
    if (candidate != c && FoldCodePoint(candidate) == c) return candidate;
  }
  return c;
}

// ASCII bytes skip decoding; invalid bytes come out as U+FFFD.
std::string LowerCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out += static_cast<char>(LowerCodePoint(b));
      ++pos;
      continue;
    }
    AppendUtf8(out, LowerCodePoint(DecodeUtf8(utf8, pos)));
  }
  return out;
}

// Texts equal under EqualsIgnoreCase give equal results; invalid bytes become U+FFFD.
std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out += AsciiUpper(static_cast<char>(b));
      ++pos;
      continue;
    }
    AppendUtf8(out, FoldCodePoint(DecodeUtf8(utf8, pos)));
  }
  return out;
}

// An ASCII pair is compared byte by byte; otherwise one code point is decoded from each text and
// compared folded. Equal only when both texts run out together.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (AsciiUpper(static_cast<char>(ca)) != AsciiUpper(static_cast<char>(cb))) return false;
      ++i, ++j;
      continue;
    }
    if (FoldCodePoint(DecodeUtf8(a, i)) != FoldCodePoint(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

// Orders by folded code point, so "b" sorts after "A"; when one text is a prefix of the other, the
// shorter sorts first.
int CompareIgnoreCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = FoldCodePoint(DecodeUtf8(a, i));
    const char32_t cb = FoldCodePoint(DecodeUtf8(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  size_t i = 0;
  size_t j = 0;
  while (j < prefix.size()) {
    if (i >= text.size()) return false;
    if (FoldCodePoint(DecodeUtf8(text, i)) != FoldCodePoint(DecodeUtf8(prefix, j))) return false;
  }
  return true;
}

// Tries each code point start from byte offset from in turn. matchLength, when given, receives the
// match's length in text's bytes.
size_t FindIgnoreCase(std::string_view text, std::string_view needle, size_t from,
                      size_t* matchLength) {
  // An empty needle finds nothing, rather than matching at from.
  if (needle.empty()) return std::string_view::npos;
  for (size_t start = from; start < text.size();) {
    size_t i = start;
    size_t j = 0;
    bool match = true;
    while (match && j < needle.size()) {
      match = i < text.size() &&
              FoldCodePoint(DecodeUtf8(text, i)) == FoldCodePoint(DecodeUtf8(needle, j));
    }
    if (match) {
      if (matchLength) *matchLength = i - start;
      return start;
    }
    // A failed start moves on by a whole code point, so matches begin only at code point starts.
    DecodeUtf8(text, start);  // on to the next code point
  }
  return std::string_view::npos;
}

// The ASCII shortcut upper-cases exactly as FoldCodePoint does, so texts equal under
// EqualsIgnoreCase hash alike.
size_t FoldedHash::operator()(std::string_view s) const {
  // FNV-1a over the folded code points; hashing as we fold avoids building a folded copy.
  uint64_t h = 1469598103934665603ull;
  for (size_t pos = 0; pos < s.size();) {
    // Names are mostly ASCII: those bytes fold without decoding.
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    char32_t c;
    if (b < 0x80) {
      c = (b >= 'a' && b <= 'z') ? b - 0x20 : b;
      ++pos;
    } else {
      c = FoldCodePoint(DecodeUtf8(s, pos));
    }
    h = (h ^ static_cast<uint64_t>(c)) * 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = AsciiUpper(c);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

// Only ASCII letters are folded; every other byte must match exactly, and differing sizes fail at
// once.
bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// Only spaces, tabs, CR and LF are stripped, and only at the ends.
std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// Any breaks at CRLF, a lone CR and a lone LF; Lf only at LF, dropping a CR just before it; CrLf
// only at CRLF, leaving lone CR and LF in the line. The views point into text, which must outlive
// them.
std::vector<std::string_view> SplitLineViews(std::string_view text, LineBreaks breaks) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t breakLength = 0;
    size_t end = i;
    if (text[i] == '\n' && breaks.kind != LineBreaks::CrLf) {
      breakLength = 1;
      // i > start keeps end from going before start, as when i is 0.
      if (breaks.kind == LineBreaks::Lf && i > start && text[i - 1] == '\r') end = i - 1;
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' &&
               breaks.kind != LineBreaks::Lf) {
      breakLength = 2;
    } else if (text[i] == '\r' && breaks.kind == LineBreaks::Any) {
      breakLength = 1;
    }
    if (breakLength == 0) continue;
    lines.push_back(text.substr(start, end - start));
    i += breakLength - 1;
    start = i + 1;
  }
  // Text after the last break is kept only with unendedLast; when the text ends on a break, an
  // empty last line is added only with emptyAfterLast and non-empty text. With both set, "a\nb"
  // gives "a" and "b", and "a\n" gives "a" and "".
  if (start < text.size() ? breaks.unendedLast : breaks.emptyAfterLast && !text.empty()) {
    std::string_view last = text.substr(start);
    if (breaks.kind == LineBreaks::Lf && !last.empty() && last.back() == '\r')
      last.remove_suffix(1);
    lines.push_back(last);
  }
  return lines;
}

std::vector<std::string> SplitLines(std::string_view text, LineBreaks breaks) {
  const std::vector<std::string_view> views = SplitLineViews(text, breaks);
  return {views.begin(), views.end()};
}

// At least one part always: "" gives one empty part, and "a," gives "a" and "".
std::vector<std::string_view> SplitView(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace tovrin

namespace tovrin {
namespace {

// Leading spaces and tabs and one '+' are allowed; trailing characters and values outside T's
// range give nullopt. " 42" gives 42; "42 " and "+-1" give nullopt.
template <typename T>
std::optional<T> ToInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars would accept the "-1" left after the '+'.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> ToInt32(std::string_view text) {
  return ToInteger<int32_t>(text);
}

std::optional<int64_t> ToInt64(std::string_view text) {
  return ToInteger<int64_t>(text);
}

// Cuts at each whole occurrence, left to right without overlap: "a,,b" with "," gives "a", "" and
// "b". An empty separator leaves s whole.
std::vector<std::string> SplitText(std::string_view s, std::string_view separator) {
  std::vector<std::string> parts;
  if (separator.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  size_t start = 0;
  for (size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, start)) {
    parts.emplace_back(s.substr(start, at - start));
    start = at + separator.size();
  }
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// "ABC" gives the bytes 0xAB and 0x0C; "1G2" gives only 0x01.
std::string FromHexText(std::string_view hex) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  // Two digits per byte; a last odd digit makes a byte of its own. Stops at the first non-digit.
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    if (high < 0) break;
    if (i + 1 >= hex.size() || digit(hex[i + 1]) < 0) {
      bytes += static_cast<char>(high);
      break;
    }
    bytes += static_cast<char>(high * 16 + digit(hex[i + 1]));
  }
  return bytes;
}

// Drops blank lines at the start and end, turns each inner run of blank lines into one, and puts
// indent before every line after the first: "a\n\n\nb" gives "a\n\n", indent, "b".
std::string TerminalText(std::string_view text, std::string_view indent) {
  std::string out;
  bool pendingBlank = false;
  for (std::string_view line : SplitLineViews(text)) {
    if (TrimBlanks(line).empty()) {
      pendingBlank = !out.empty();
      continue;
    }
    if (!out.empty()) out += pendingBlank ? "\n\n" : "\n";
    if (!out.empty()) out += indent;
    out += line;
    pendingBlank = false;
  }
  return out;
}

// The braced form of 38 characters: dashes at 9, 14, 19 and 24, hex digits of either case
// elsewhere.
bool IsGuidText(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace tovrin
