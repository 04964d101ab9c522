/*
 * Parses INI text with IniDocument and checks lookups, edits and the text written back. Section
 * and key names match without regard to case, and of a repeated section or key the first is read.
 * Values lose surrounding spaces unless they are quoted, and a line without "=" is kept but read
 * as nothing. ToText gives unchanged text back byte for byte, and an edit touches only its own
 * lines, keeping the source's line ending.
 */
#include "formats/IniDocument.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

constexpr const char* kSample =
    "; settings\r\n"
    "[Main]\r\n"
    "Name = Acme App \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "\r\n"
    "[main]\r\n"
    "Name=second section ignored\r\n"
    "[Other]\r\n"
    "odd line without equals\r\n"
    "Key=1\r\n"
    "key=duplicate ignored\r\n";

TEST(IniDocument, ReadsAsTheProfileFunctionsDo) {
  const IniDocument ini = IniDocument::Parse(kSample);
  std::string v;
  ASSERT_TRUE(ini.Get("MAIN", "name", v));
  EXPECT_EQ(v, "Acme App");
  ASSERT_TRUE(ini.Get("Main", "Quoted", v));
  EXPECT_EQ(v, "  spaced  ");
  ASSERT_TRUE(ini.Get("other", "KEY", v));
  EXPECT_EQ(v, "1");
  EXPECT_FALSE(ini.Get("Other", "missing", v));
  EXPECT_FALSE(ini.Get("Nowhere", "Key", v));
  EXPECT_EQ(ini.GetOr("Nowhere", "Key", "fallback"), "fallback");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Main", "Other"}));
  // Keys lists both spellings of the repeated key in file order, though Get returns only the
  // first.
  EXPECT_EQ(ini.Keys("Other"), (std::vector<std::string>{"Key", "key"}));
}

TEST(IniDocument, UntouchedLinesSurviveAChange) {
  IniDocument ini = IniDocument::Parse(kSample);
  EXPECT_EQ(ini.ToText(), kSample);
  // Both calls change the first [Main]: Name keeps its stored spelling, and Added goes after the
  // section's last key.
  ini.Set("main", "NAME", "New");
  ini.Set("Main", "Added", "x");
  ini.Set("Fresh", "A", "b");
  EXPECT_TRUE(ini.DeleteKey("Other", "key"));
  EXPECT_FALSE(ini.DeleteKey("Other", "gone"));
  const std::string text = ini.ToText();
  EXPECT_NE(text.find("; settings\r\n[Main]\r\nName=New\r\nQuoted=\"  spaced  \"\r\nAdded=x\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("odd line without equals\r\nkey=duplicate ignored\r\n[Fresh]\r\nA=b\r\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(ini.DeleteSection("Fresh"));
  EXPECT_FALSE(ini.HasSection("Fresh"));
}

TEST(IniDocument, KeepsTheSourceLineEnding) {
  IniDocument ini = IniDocument::Parse("[a]\nx=1");
  ini.Set("a", "y", "2");
  EXPECT_EQ(ini.ToText(), "[a]\nx=1\ny=2");
  EXPECT_EQ(IniDocument::Parse("\xEF\xBB\xBF[s]\nk=v\n").GetOr("s", "k", ""), "v");
  // A last line ended by a CR alone keeps its line ending.
  EXPECT_EQ(IniDocument::Parse("[a]\r\nx=1\r").ToText(), "[a]\r\nx=1\r\n");
}

}  // namespace
}  // namespace tovrin
