// The engine's own process, as the machine sees it.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

class Process {
 public:
  virtual ~Process() = default;
  // The Windows path of the running executable (the engine reads its appended script there).
  virtual std::string ExecutablePath() = 0;
  virtual uint32_t ProcessId() = 0;
};

}  // namespace tovrin
