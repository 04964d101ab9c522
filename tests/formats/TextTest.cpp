/*
 * Exercises the text helpers with table-driven tests. They cover UTF-8 and UTF-16 conversion and
 * what malformed input turns into, and case folding as used by comparison, hashing, prefix checks
 * and folded containers. They also cover splitting and trimming, reflowing Windows message text
 * into indented terminal lines, and cutting text into lines under different LineBreaks settings.
 * Each test calls the helpers directly and shares no state with the others.
 */
#include "formats/Text.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovrin {
namespace {

TEST(Text, Utf8AndUtf16RoundTrip) {
  const std::string samples[] = {
      "", "plain", "héllo wörld", "Ελληνικά", "日本語", "😀 emoji", std::string("nul\0inside", 10)};
  for (const std::string& s : samples) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << s;
    EXPECT_EQ(Utf16LeBytesToUtf8(Utf8ToUtf16LeBytes(s)), s) << s;
  }
  EXPECT_EQ(Utf8ToUtf16("😀").size(), 2u);  // a surrogate pair
  // The length is counted in UTF-16 code units: "a" is 1, the emoji is 2 as a surrogate pair, and
  // "é" is 1, giving 4.
  EXPECT_EQ(Utf16Length("a😀é"), 4u);
  // The bytes are little endian, so "A" becomes 0x41 followed by 0x00.
  EXPECT_EQ(Utf8ToUtf16LeBytes("A"), std::string("A\0", 2));
}

TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},                      // not a lead byte
      {"a\xC3", u"a\uFFFD"},                    // cut off at the end
      {"\xC3(", u"\uFFFD("},                    // bad continuation
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate in UTF-8
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  // A lone surrogate going the other way also becomes U+FFFD, written as its three UTF-8 bytes.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Text, FoldingComparesAsWindowsDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Program Files", "PROGRAM FILES", true},
      {"straße", "STRASSE", false},
      {"Ærø", "ÆRØ", true},
      {"ÿ", "Ÿ", true},
      {"Ąść", "ĄŚĆ", true},
      {"ĺľ", "ĹĽ", true},
      {"σς", "ΣΣ", true},
      {"привет", "ПРИВЕТ", true},
      {"ёж", "ЁЖ", true},
      {"a", "b", false},
      {"abc", "ab", false},
      {"i", "İ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.equal) << c.a << " / " << c.b;
    // Only equal pairs check hash and ordering, since unequal strings may still share a hash.
    if (c.equal) {
      EXPECT_EQ(FoldedHash{}(c.a), FoldedHash{}(c.b)) << c.a;
      EXPECT_EQ(CompareIgnoreCase(c.a, c.b), 0) << c.a;
    }
  }
  EXPECT_LT(CompareIgnoreCase("apple", "Banana"), 0);
  // With an equal prefix, the longer string sorts after the shorter.
  EXPECT_GT(CompareIgnoreCase("abc", "AB"), 0);
  EXPECT_TRUE(StartsWithIgnoreCase("Software\\Classes", "SOFTWARE\\"));
  EXPECT_FALSE(StartsWithIgnoreCase("Soft", "Software"));
}

TEST(Text, FoldedContainersIgnoreCase) {
  std::unordered_set<std::string, FoldedHash, FoldedEqual> names{"TargetDir", "Größe"};
  EXPECT_TRUE(names.count("TARGETDIR"));
  // The set folds the same way as the comparisons, so "GRÖSSE" misses "Größe" while "GRÖßE" finds
  // it.
  EXPECT_TRUE(names.count("GRÖSSE") == 0);
  EXPECT_TRUE(names.count("GRÖßE"));
}

TEST(Text, SplitAndTrim) {
  EXPECT_EQ(TrimBlanks("  a b \r\n"), "a b");
  EXPECT_EQ(SplitView("a,,b", ',').size(), 3u);
  // Empty pieces are kept: "a,,b" gives three pieces and the empty string gives one.
  EXPECT_EQ(SplitView("", ',').size(), 1u);
}

TEST(Text, AWindowsMessageReadsAsTerminalLines) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"one line", "one line"},
      {"Failed.\r\rC:\\x.dll", "Failed.\n\n  C:\\x.dll"},
      {"a\r\nb\nc\rd", "a\n  b\n  c\n  d"},
      {"a\r\n\r\n\r\n\r\nb\r\n\r\n", "a\n\n  b"},
      {"\r\ra", "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TerminalText(c.text), c.shown) << c.text;
}

TEST(Text, LinesAreCutAsEachFormatEndsThem) {
  using V = std::vector<std::string>;
  const LineBreaks any;                               // scripts
  // A CR before an LF is dropped, and a lone CR stays inside the line unless it ends the text.
  const LineBreaks lf{LineBreaks::Lf};                // files of lines
  // Only CRLF ends a line here, and text after the last CRLF is dropped.
  const LineBreaks crlf{LineBreaks::CrLf, false};     // records a run may have cut off
  // A final break leaves an empty last line, but empty text still gives no lines.
  const LineBreaks memo{LineBreaks::Lf, true, true};  // a memo's text
  const struct {
    std::string_view text;
    LineBreaks breaks;
    V lines;
  } cases[] = {
      {"", any, {}},
      {"a\r\nb\nc\rd", any, {"a", "b", "c", "d"}},
      {"a\r\n", any, {"a"}},
      {"\r\n\r\n", any, {"", ""}},
      {"a\r\nb\rc\n", lf, {"a", "b\rc"}},
      {"a\r", lf, {"a"}},
      {"\n", lf, {""}},
      {"a\r\nb", crlf, {"a"}},
      {"a\nb\r\n", crlf, {"a\nb"}},
      {"a\n", memo, {"a", ""}},
      {"", memo, {}},
      {"a\r\nb", memo, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(SplitLines(c.text, c.breaks), c.lines);
    // The view-based splitter must cut the text into the same number of lines.
    EXPECT_EQ(SplitLineViews(c.text, c.breaks).size(), c.lines.size());
  }
}

}  // namespace
}  // namespace tovrin
