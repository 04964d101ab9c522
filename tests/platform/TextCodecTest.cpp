/*
 * Checks the iconv-based codec in both directions between UTF-8 and the bytes of a Windows code
 * page, using the ANSI, OEM, UTF-8 and UTF-16LE placeholders and plain code page numbers. It also
 * checks that text a code page cannot hold, broken UTF-8 and a cut-off lead byte become
 * replacement characters rather than errors.
 */
#include <gtest/gtest.h>

#include "platform/sandbox/IconvTextCodec.h"

namespace tovrin {
namespace {

TEST(TextCodec, ConvertsTheMachinesCodePages) {
  // The codec takes 1252 as its ANSI code page and 437 as its OEM one, which is why kCodePageOem
  // turns é into 0x82 below.
  sandbox::IconvTextCodec codec(1252, 437);
  struct Case {
    uint32_t codePage;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {kCodePageAnsi, "café €5",
       "caf\xE9 \x80"
       "5"},
      {kCodePageOem, "café", "caf\x82"},
      {1251, "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {932, "日本", "\x93\xFA\x96\x7B"},
      {kCodePageUtf8, "ünï", "ünï"},
      {kCodePageUtf16Le, "Aé", std::string("A\0\xE9\0", 4)},
      // Bytes the code page leaves undefined come back as the C1 controls Windows uses.
      {kCodePageAnsi, "\xC2\x81\xC2\x8D", "\x81\x8D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec.FromUtf8(c.utf8, c.codePage), c.bytes) << c.utf8 << " in " << c.codePage;
    EXPECT_EQ(codec.ToUtf8(c.bytes, c.codePage), c.utf8) << c.utf8 << " in " << c.codePage;
  }
}

TEST(TextCodec, WhatACodePageLacksBecomesAQuestionMark) {
  sandbox::IconvTextCodec codec(1252, 437);
  // With no code page given, FromUtf8 uses ANSI 1252: 日 has no byte there and becomes "?", while €
  // has 0x80.
  EXPECT_EQ(codec.FromUtf8("a日b€"), "a?b\x80");
  EXPECT_EQ(codec.FromUtf8("x😀y", 1251), "x?y");
  EXPECT_EQ(codec.ToUtf8("\x93", 932), "\xEF\xBF\xBD") << "a lead byte cut off at the end";
  EXPECT_EQ(codec.FromUtf8("bad\xFF utf8"), "bad? utf8");
  EXPECT_TRUE(codec.IsSupported(kCodePageAnsi));
  EXPECT_FALSE(codec.IsSupported(4242));
}

}  // namespace
}  // namespace tovrin
