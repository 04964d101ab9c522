// The lines of the engine's own ANSI files: plain ANSI whenever the text fits the code page, and
// a form that gives back exactly what was written when it does not.
#include <gtest/gtest.h>

#include "platform/sandbox/IconvTextCodec.h"
#include "script/AnsiLines.h"

namespace tovrin {
namespace {

TEST(AnsiLinesTest, EveryTextReadsBackAsItWasWrittenAndPlainTextStaysPlain) {
  sandbox::IconvTextCodec western(1252, 850);
  sandbox::IconvTextCodec japanese(932, 932);
  const struct {
    const char* what;
    TextCodec& codec;
    std::string text;
    std::string bytes;  // the line as the file holds it
  } cases[] = {
      {"ASCII", western, "C:\\Program Files\\App\\a.txt", "C:\\Program Files\\App\\a.txt"},
      {"letters of the code page", western, "C:\\Ünïcødé\\",
       "C:\\\xDCn\xEF"
       "c\xF8"
       "d\xE9\\"},
      {"letters it lacks", western, "C:\\Ünïcødé 日本\\a%b",
       "\xEF\xBB\xBF"
       "C:\\Ünïcødé 日本\\a%25b"},
      {"the same letters in a code page that has them", japanese, "C:\\日本\\",
       "C:\\\x93\xFA\x96\x7B\\"},
      {"a line break", western, "one\r\ntwo",
       "\xEF\xBB\xBF"
       "one%0D%0Atwo"},
      {"what would read as the marker", western,
       "\xC3\xAF\xC2\xBB\xC2\xBF"
       "x",  // "ï»¿x"
       "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBF"
       "x"},
      {"nothing", western, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = EncodeAnsiLine(c.codec, c.text);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(DecodeAnsiLine(c.codec, bytes), c.text);
  }
  // A "%" that escapes nothing in a UTF-8 line stands for itself.
  EXPECT_EQ(DecodeAnsiLine(western,
                           "\xEF\xBB\xBF"
                           "100%"),
            "100%");
}

TEST(AnsiLinesTest, AFileOfLinesReadsBackWithOrWithoutItsLastLineEnd) {
  sandbox::IconvTextCodec codec(1252, 850);
  const std::vector<std::string> lines = {"a", "C:\\日本", "", "é"};
  const std::string bytes = EncodeAnsiLines(codec, lines);
  EXPECT_EQ(DecodeAnsiLines(codec, bytes), lines);
  EXPECT_EQ(DecodeAnsiLines(codec, "a\nb\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // Only whole lines count where a run cut off may have left half of one.
  EXPECT_EQ(SplitCrLfLines("a\r\nb"), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace tovrin
