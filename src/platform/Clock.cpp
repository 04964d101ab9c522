/*
 * ManualClock's readers and movers each hold its mutex, so a test thread can move time while the
 * loop reads it. FileTimeToCalendar and CalendarToFileTime split a FILETIME into whole days and a
 * remainder, and shift the days between the 1601 origin and the 1970 one that the civil-date
 * arithmetic counts from.
 */
#include "platform/Clock.h"

namespace tovrin {

uint64_t ManualClock::TickCount64() {
  std::lock_guard lock(mutex_);
  return ticks_;
}

uint64_t ManualClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

uint64_t ManualClock::LocalNow() {
  std::lock_guard lock(mutex_);
  // A negative bias makes the product negative; the cast wraps it modulo 2^64, so the addition
  // subtracts. A bias of 60 adds 60*60*10,000,000 = 36,000,000,000 ticks.
  return now_ + static_cast<uint64_t>(localBiasMinutes_ * 60 *
                                      static_cast<int64_t>(kFileTimeTicksPerSecond));
}

void ManualClock::Advance(uint64_t milliseconds) {
  std::lock_guard lock(mutex_);
  ticks_ += milliseconds;
  // Both clocks move together: one millisecond is 10,000 FILETIME ticks.
  now_ += milliseconds * 10000;
}

void ManualClock::Set(uint64_t now) {
  std::lock_guard lock(mutex_);
  // Only the wall clock jumps; the tick count stays where it was, so it never goes back.
  now_ = now;
}

namespace {

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian), after H. Hinnant's
// public-domain algorithms.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so the leap day falls last and the
  // day of the year needs no leap test.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

constexpr int64_t kTicksPerDay = 86400 * static_cast<int64_t>(kFileTimeTicksPerSecond);
// Days between 1601-01-01 and 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

}  // namespace

CalendarTime FileTimeToCalendar(uint64_t fileTime) {
  CalendarTime t;
  // Example: kFileTimeUnixEpoch is exactly 134774 days with no rest, so the civil date is day 0,
  // 1970-01-01, and dayOfWeek is 134775 % 7 = 4, a Thursday.
  const int64_t days = static_cast<int64_t>(fileTime / kTicksPerDay);
  int64_t rest = static_cast<int64_t>(fileTime % kTicksPerDay);
  CivilFromDays(days - kDays1601To1970, t.year, t.month, t.day);
  t.dayOfWeek = static_cast<int>((days + 1) % 7);  // 1601-01-01 was a Monday
  t.hour = static_cast<int>(rest / (3600 * static_cast<int64_t>(kFileTimeTicksPerSecond)));
  rest %= 3600 * static_cast<int64_t>(kFileTimeTicksPerSecond);
  t.minute = static_cast<int>(rest / (60 * static_cast<int64_t>(kFileTimeTicksPerSecond)));
  rest %= 60 * static_cast<int64_t>(kFileTimeTicksPerSecond);
  t.second = static_cast<int>(rest / static_cast<int64_t>(kFileTimeTicksPerSecond));
  // Ticks below a millisecond are dropped.
  t.milliseconds = static_cast<int>((rest % static_cast<int64_t>(kFileTimeTicksPerSecond)) / 10000);
  return t;
}

uint64_t CalendarToFileTime(const CalendarTime& t) {
  const int64_t days =
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) +
      kDays1601To1970;
  const int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond +
         static_cast<uint64_t>(t.milliseconds) * 10000;
}

}  // namespace tovrin
