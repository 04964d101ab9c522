#include "platform/sandbox/SandboxSystemInfo.h"

#include "platform/sandbox/KnownFolders.h"

namespace tovrin::sandbox {

std::string SandboxSystemInfo::KnownFolderPath(KnownFolder folder) const {
  return KnownFolderFor(profile_, folder, process64Bit_);
}

}  // namespace tovrin::sandbox
