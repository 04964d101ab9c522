// Time as the engine reads it. Injectable so that tests can step time by hand.
#pragma once

#include <cstdint>
#include <mutex>

namespace tovrin {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, never going back (GetTickCount64).
  virtual uint64_t TickCount64() = 0;
  // Now as a FILETIME (100 ns since 1601-01-01), in UTC and in the machine's local time.
  virtual uint64_t Now() = 0;
  virtual uint64_t LocalNow() = 0;
};

// The FILETIME of the Unix epoch, and conversions for the host side.
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;

// A clock that only moves when told: for tests of timeouts, refreshes and timestamps.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t now = kFileTimeUnixEpoch, int64_t localBiasMinutes = 0)
      : now_(now), localBiasMinutes_(localBiasMinutes) {}
  uint64_t TickCount64() override;
  uint64_t Now() override;
  uint64_t LocalNow() override;
  void Advance(uint64_t milliseconds);
  void Set(uint64_t now);

 private:
  std::mutex mutex_;
  uint64_t ticks_ = 0;
  uint64_t now_;
  int64_t localBiasMinutes_;
};

// Calendar parts of a FILETIME, as SYSTEMTIME holds them.
struct CalendarTime {
  int year = 1601, month = 1, day = 1, dayOfWeek = 1;  // dayOfWeek: 0 = Sunday
  int hour = 0, minute = 0, second = 0, milliseconds = 0;
};
CalendarTime FileTimeToCalendar(uint64_t fileTime);
uint64_t CalendarToFileTime(const CalendarTime& t);

}  // namespace tovrin
