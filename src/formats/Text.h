// Text helpers shared by every layer: UTF-8 <-> UTF-16 conversion and the one case-folding
// function that all case-insensitive names (variables, labels, registry keys, paths) use.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// Decodes UTF-8 into UTF-16. Malformed sequences become U+FFFD, so any byte string converts.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Encodes UTF-16 as UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// Whether the bytes are well-formed UTF-8: what converts to UTF-16 and back unchanged.
bool IsValidUtf8(std::string_view utf8);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// UTF-16LE byte strings, the form Windows keeps strings in the registry and in UTF-16 files.
std::string Utf8ToUtf16LeBytes(std::string_view utf8);
std::string Utf16LeBytesToUtf8(std::string_view bytes);

// Reads one code point from UTF-8 at pos; malformed input yields U+FFFD and consumes one byte,
// so a damaged text never stalls or overreads.
char32_t DecodeUtf8(std::string_view s, size_t& pos);
// Number of UTF-16 code units the text takes; Windows length limits count these.
size_t Utf16Length(std::string_view utf8);
// The longest start of the text that takes at most that many UTF-16 code units (whole
// characters only).
std::string Utf16Prefix(std::string_view utf8, size_t units);

// Upper-cases one code point the way Windows compares names: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters. Other code points map to themselves.
char32_t FoldCodePoint(char32_t c);

// The lower-case partner of an upper-case code point of FoldCodePoint's alphabets; any other
// code point maps to itself.
char32_t LowerCodePoint(char32_t c);
// A text in lower case, with the alphabets that FoldCodePoint knows (UpperCase: below).
std::string LowerCase(std::string_view utf8);

// The folded (upper-cased) form of a UTF-8 text; two names are equal ignoring case exactly when
// their folded forms are equal.
std::string FoldCase(std::string_view utf8);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// A text in upper case: the folded form.
inline std::string UpperCase(std::string_view utf8) {
  return FoldCase(utf8);
}
// Orders by folded text, the order in which Windows lists registry keys.
int CompareIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
// The first occurrence of needle in text at or after byte position from, ignoring case;
// npos when there is none (an empty needle is never found). matchLength receives the length of
// the occurrence in text, which folding may make differ from the needle's.
size_t FindIgnoreCase(std::string_view text, std::string_view needle, size_t from = 0,
                      size_t* matchLength = nullptr);

// Hash and equality functors for unordered containers keyed by case-insensitive names.
struct FoldedHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const;
};
struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
};
struct FoldedLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return CompareIgnoreCase(a, b) < 0;
  }
};

// ASCII-only helpers for keywords and switches, where Unicode folding would be wrong or slow.
char AsciiUpper(char c);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b);

std::string_view TrimBlanks(std::string_view s);

// Bytes as upper-case hexadecimal text, two digits each, and back (digits of either case; an odd
// last digit makes a byte of its own, and the first non-digit ends the text).
std::string HexText(std::string_view bytes);
std::string FromHexText(std::string_view hex);

// Whether a text is a GUID in braces: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool IsGuidText(std::string_view text);
// A text that converts completely to a signed integer (leading blanks and a sign allowed), as
// conditions test their sides and the engine reads its numeric variables.
std::optional<int32_t> ToInt32(std::string_view text);
std::optional<int64_t> ToInt64(std::string_view text);
std::vector<std::string_view> SplitView(std::string_view s, char separator);
// The pieces of a text between the separator's occurrences (matched exactly).
std::vector<std::string> SplitText(std::string_view s, std::string_view separator);

// A message written for a Windows box (lines broken by CR, CR LF or LF, paragraphs by two) as a
// terminal shows it: "\n" between lines, each after the first behind indent, one empty line
// between paragraphs, none at the end.
std::string TerminalText(std::string_view text, std::string_view indent = "  ");

// How a text is cut into lines.
struct LineBreaks {
  enum Kind {
    Any,   // CR LF, LF or a lone CR, as a text file reader takes them
    Lf,    // LF, with a CR before it part of the break; a lone CR stays in its line
    CrLf,  // CR LF alone, as records written with it are
  } kind = Any;
  // A last piece without its break is a line; false: it was cut off and is not.
  bool unendedLast = true;
  // A break at the very end is followed by an empty line ("a\n" is "a" and "", as a memo's
  // text is); false: it only ends the last line.
  bool emptyAfterLast = false;
};
// The lines of a text; an empty text has none.
std::vector<std::string> SplitLines(std::string_view text, LineBreaks breaks = {});
// The same, as views of the text, which must outlive them.
std::vector<std::string_view> SplitLineViews(std::string_view text, LineBreaks breaks = {});
// Not of a temporary string: the pieces would point into a string that is gone by the time they
// are read.
template <typename T>
requires std::same_as<T, std::string> std::vector<std::string_view> SplitView(T&& s, char separator)
= delete;
template <typename T>
requires std::same_as<T, std::string> std::vector<std::string_view> SplitLineViews(
    T&& text, LineBreaks breaks = {})
= delete;

}  // namespace tovrin
