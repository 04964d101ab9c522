/*
 * Checks FormatDatePicture and FormatTimePicture against one fixed afternoon, then the machine's
 * own formatting through SystemInfo. The picture cases show the rules: the length of a letter run
 * chooses the form, text in single quotes stands as written, and letters of the other kind pass
 * through as text. The machine part writes the user's Control Panel\International values and
 * expects each later call to follow them, including a change made through a second opening of the
 * machine. Once the values are removed, the defaults return.
 */
#include "formats/DateFormat.h"

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

// Saturday, 7 March 2009, 14:05:09; the day of the week given wrong on purpose, since it is
// worked out from the date.
CalendarTime Afternoon() {
  CalendarTime t;
  t.year = 2009;
  t.month = 3;
  t.day = 7;
  t.dayOfWeek = 2;
  t.hour = 14;
  t.minute = 5;
  t.second = 9;
  return t;
}

TEST(DateFormat, DatePictures) {
  const CalendarTime t = Afternoon();
  struct Case {
    const char* picture;
    const char* expected;
  };
  // Read from the cases: y gives the year's last digits unpadded and yy padded, while three or
  // more y give all four; five d or M act as four; a doubled quote gives one quote inside or
  // outside quoted text, and an unclosed quote runs to the end.
  const Case cases[] = {
      {"M/d/yyyy", "3/7/2009"},
      {"MM/dd/yy", "03/07/09"},
      {"dddd, MMMM d, yyyy", "Saturday, March 7, 2009"},
      {"ddd dd MMM", "Sat 07 Mar"},
      {"ddddd MMMMM", "Saturday March"},
      {"y", "9"},
      {"yy", "09"},
      {"yyy", "2009"},
      {"yyyyy", "2009"},
      {"g yyyy", "A.D. 2009"},
      {"gg", "A.D."},
      {"yyyy-MM-dd", "2009-03-07"},
      {"dd.MM.yyyy", "07.03.2009"},
      {"d 'of' MMMM", "7 of March"},
      {"'d M y'", "d M y"},
      {"'It''s' d", "It's 7"},
      {"dd''MM", "07'03"},
      {"d 'unclosed", "7 unclosed"},
      {"d h:mm:ss tt", "7 h:mm:ss tt"},  // time elements are text in a date
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDatePicture(c.picture, t), c.expected) << c.picture;
  }
  // For 25 December 2005 the day name again comes from the date, and y gives 5, not 05.
  CalendarTime early = t;
  early.year = 2005;
  early.month = 12;
  early.day = 25;
  EXPECT_EQ(FormatDatePicture("dddd y MMMM", early), "Sunday 5 December");
}

TEST(DateFormat, TimePictures) {
  const CalendarTime t = Afternoon();
  struct Case {
    const char* picture;
    const char* expected;
  };
  const Case cases[] = {
      {"h:mm:ss tt", "2:05:09 PM"},
      {"hh:mm:ss t", "02:05:09 P"},
      {"HH:mm", "14:05"},
      {"H:m:s", "14:5:9"},
      {"hhh HHH mmm sss ttt", "02 14 05 09 PM"},
      {"'at' h 'o''clock'", "at 2 o'clock"},
      {"d/M/y H", "d/M/y 14"},  // date elements are text in a time
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimePicture(c.picture, t), c.expected) << c.picture;
  }
  // At hour 0 the twelve-hour h gives 12 with the AM marker, while H and HH give 0 and 00.
  CalendarTime midnight = t;
  midnight.hour = 0;
  EXPECT_EQ(FormatTimePicture("h:mm tt|H|HH", midnight), "12:05 AM|0|00");
  CalendarTime noon = t;
  noon.hour = 12;
  EXPECT_EQ(FormatTimePicture("h tt", noon), "12 PM");
  // Markers passed in replace the defaults; a single t gives the first character of the marker,
  // and empty markers give nothing, leaving only the space before tt.
  EXPECT_EQ(FormatTimePicture("h tt t", t, "a.m.", "p.m."), "2 p.m. p");
  EXPECT_EQ(FormatTimePicture("HH:mm tt", t, "", ""), "14:05 ");
  // The expected value is the marker's first three bytes, one whole UTF-8 character, so t cuts by
  // character, not by byte.
  EXPECT_EQ(FormatTimePicture("t", t, "\xE5\x8D\x88\xE5\x89\x8D", "\xE5\x8D\x88\xE5\xBE\x8C"),
            "\xE5\x8D\x88");
}

TEST(MachineLocale, DatesAndTimesFollowTheUsersSettings) {
  test::TestMachine machine;
  SystemInfo& system = machine.platform().System();
  Registry& reg = machine.reg();
  const CalendarTime t = Afternoon();
  EXPECT_EQ(system.FormatShortDate(t), "3/7/2009");
  EXPECT_EQ(system.FormatLongTime(t), "2:05:09 PM");

  const std::string intl = "Control Panel\\International";
  ASSERT_EQ(
      reg.WriteValue(RegRoot::CurrentUser, intl, "sShortDate", RegValue::String("dd.MM.yyyy")),
      kErrorSuccess);
  ASSERT_EQ(reg.WriteValue(RegRoot::CurrentUser, intl, "sTimeFormat", RegValue::String("HH:mm:ss")),
            kErrorSuccess);
  EXPECT_EQ(system.FormatShortDate(t), "07.03.2009");
  EXPECT_EQ(system.FormatLongTime(t), "14:05:09");

  // Another process changes the markers; the next call sees them.
  auto other = machine.OpenAgain(true);
  ASSERT_EQ(other->Reg().WriteValue(RegRoot::CurrentUser, intl, "sTimeFormat",
                                    RegValue::String("h:mm tt")),
            kErrorSuccess);
  ASSERT_EQ(other->Reg().WriteValue(RegRoot::CurrentUser, intl, "s2359", RegValue::String("pm")),
            kErrorSuccess);
  EXPECT_EQ(system.FormatLongTime(t), "2:05 pm");

  // Without the values, the settings of a new machine.
  for (const char* name : {"sShortDate", "sTimeFormat", "s2359"}) {
    ASSERT_EQ(reg.RemoveValue(RegRoot::CurrentUser, intl, name), kErrorSuccess);
  }
  EXPECT_EQ(system.FormatShortDate(t), "3/7/2009");
  EXPECT_EQ(system.FormatLongTime(t), "2:05:09 PM");
}

}  // namespace
}  // namespace tovrin
