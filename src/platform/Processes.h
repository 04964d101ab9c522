// The processes that run on the machine, as a program lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinError.h"

namespace tovrin {

struct ProcessEntry {
  uint32_t pid = 0;
  std::string image;      // the Windows path of its executable
  std::string user;       // the account it runs as
  bool standard = false;  // one of Windows' own processes, which no setup may end
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Every running process, Windows' own first.
  virtual std::vector<ProcessEntry> List() = 0;
  // Ends a process at once. 5 (access denied) for Windows' own processes, 87 (invalid
  // parameter) when no process has that id.
  virtual WinError Terminate(uint32_t pid) = 0;
};

}  // namespace tovrin
