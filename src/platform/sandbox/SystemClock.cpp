/*
 * Supplies the machine's clocks from the host's: a tick count in milliseconds from the monotonic
 * clock, which does not jump when the wall clock is set, and the wall clock in 100-nanosecond
 * ticks counted from kFileTimeUnixEpoch at the Unix epoch, both UTC and local.
 */
#include "platform/sandbox/SystemClock.h"

#include <chrono>
#include <ctime>

namespace tovrin::sandbox {

uint64_t SystemClock::TickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t SystemClock::Now() {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kFileTimeUnixEpoch + static_cast<uint64_t>(since / 100);
}

uint64_t SystemClock::LocalNow() {
  const uint64_t now = Now();
  const time_t seconds = static_cast<time_t>((now - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond);
  struct tm local {};
  localtime_r(&seconds, &local);
  // tm_gmtoff is the host zone's offset east of UTC, in seconds, at this instant. For a zone 3600
  // seconds west, the negative product wraps in the cast, and the unsigned sum still subtracts it.
  return now + static_cast<uint64_t>(static_cast<int64_t>(local.tm_gmtoff) *
                                     static_cast<int64_t>(kFileTimeTicksPerSecond));
}

}  // namespace tovrin::sandbox
