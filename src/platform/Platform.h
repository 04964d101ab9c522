// The platform the engine runs on, as one object: every host service the engine uses is reached
// through it. The sandbox machine and a Windows build each provide one.
#pragma once

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/SystemInfo.h"
#include "platform/TextCodec.h"

namespace tovrin {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual FileSystem& Files() = 0;
  virtual Registry& Reg() = 0;
  virtual SystemInfo& System() = 0;
  virtual Clock& Time() = 0;
  virtual TextCodec& Codec() = 0;
  virtual Process& CurrentProcess() = 0;
  virtual ServiceManager& Services() = 0;
  virtual Processes& RunningProcesses() = 0;
  virtual Desktop& Screen() = 0;
};

}  // namespace tovrin
