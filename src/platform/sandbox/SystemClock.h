// The host's clocks as the machine's: a monotonic tick count and the wall clock.
#pragma once

#include "platform/Clock.h"

namespace tovrin::sandbox {

class SystemClock : public Clock {
 public:
  uint64_t TickCount64() override;
  uint64_t Now() override;
  uint64_t LocalNow() override;
};

}  // namespace tovrin::sandbox
