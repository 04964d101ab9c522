/*
 * Converts file times to calendar fields and back for three known instants, checking every field
 * both ways. Also checks that a ManualClock moves only through Advance, and that its local time
 * keeps a fixed offset from Now.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(Clock, CalendarConversionsRoundTrip) {
  struct Case {
    uint64_t fileTime;
    CalendarTime t;
  };
  const Case cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {kFileTimeUnixEpoch, {1970, 1, 1, 4, 0, 0, 0, 0}},
      // 2000-02-29 12:34:56.789, a leap day on a Tuesday.
      {125963012967890000ull, {2000, 2, 29, 2, 12, 34, 56, 789}},
  };
  // dayOfWeek counts from Sunday as 0, so 1601-01-01 is Monday (1) and 1970-01-01 is Thursday (4).
  for (const Case& c : cases) {
    const CalendarTime t = FileTimeToCalendar(c.fileTime);
    EXPECT_EQ(t.year, c.t.year);
    EXPECT_EQ(t.month, c.t.month);
    EXPECT_EQ(t.day, c.t.day);
    EXPECT_EQ(t.dayOfWeek, c.t.dayOfWeek);
    EXPECT_EQ(t.hour, c.t.hour);
    EXPECT_EQ(t.minute, c.t.minute);
    EXPECT_EQ(t.second, c.t.second);
    EXPECT_EQ(t.milliseconds, c.t.milliseconds);
    EXPECT_EQ(CalendarToFileTime(c.t), c.fileTime);
  }
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  // The second argument shows up as a 60-minute local offset: LocalNow minus Now is 3600 seconds.
  // Advancing 1500 ms moves Now by 15,000,000 file-time ticks, which is 10,000 per millisecond.
  ManualClock clock(kFileTimeUnixEpoch, 60);
  EXPECT_EQ(clock.TickCount64(), 0u);
  clock.Advance(1500);
  EXPECT_EQ(clock.TickCount64(), 1500u);
  EXPECT_EQ(clock.Now(), kFileTimeUnixEpoch + 15000000u);
  EXPECT_EQ(clock.LocalNow() - clock.Now(), 3600u * kFileTimeTicksPerSecond);
}

}  // namespace
}  // namespace tovrin
