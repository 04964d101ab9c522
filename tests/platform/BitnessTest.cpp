// The 64-bit mode: the texts stored files keep, and what each mode means for a change.
#include "platform/Bitness.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

TEST(Bitness, EachModeHasItsTextRedirectionAndView) {
  const struct {
    Bitness mode;
    const char* text;
    bool redirected;
    RegView view;
  } cases[] = {
      {Bitness::Win32, "Win32", true, RegView::View32},
      {Bitness::X64, "x64", false, RegView::View64},
      // ia64 reaches the real System32 but keeps the 32-bit registry view.
      {Bitness::Ia64, "ia64", false, RegView::View32},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BitnessText(c.mode), c.text);
    EXPECT_EQ(ParseBitness(c.text), c.mode) << c.text;
    EXPECT_EQ(Redirected(c.mode), c.redirected) << c.text;
    EXPECT_EQ(ViewOf(c.mode), c.view) << c.text;
  }
  // The texts are compared as the stored files write them; anything else is where a run starts.
  for (const char* other : {"X64", "", "amd64", "win32 "})
    EXPECT_EQ(ParseBitness(other), Bitness::Win32) << other;
}

TEST(Bitness, TheScopePutsRedirectionBackHoweverItIsLeft) {
  test::TestMachine machine;
  FileSystem& files = machine.files();
  ASSERT_TRUE(files.ThreadRedirection());
  {
    const RedirectionScope x64(files, Bitness::X64);
    EXPECT_FALSE(files.ThreadRedirection());
    {
      const RedirectionScope win32(files, Bitness::Win32);
      EXPECT_TRUE(files.ThreadRedirection());
    }
    EXPECT_FALSE(files.ThreadRedirection()) << "the inner scope restored the outer one's state";
  }
  EXPECT_TRUE(files.ThreadRedirection());
  EXPECT_THROW(
      {
        const RedirectionScope off(files, false);
        throw std::runtime_error("a change that failed");
      },
      std::runtime_error);
  EXPECT_TRUE(files.ThreadRedirection());
}

}  // namespace
}  // namespace tovrin
