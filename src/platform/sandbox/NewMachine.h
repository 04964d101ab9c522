// What a fresh Windows has: the folders of drive C: and the base registry.
#pragma once

#include "platform/FileSystem.h"
#include "platform/sandbox/Profile.h"
#include "platform/sandbox/SandboxRegistry.h"

namespace tovrin::sandbox {

// Fills a new machine; throws std::runtime_error naming what failed. The file system and the
// registry must be those of a 64-bit caller, so that both views are written as they are.
void PopulateNewMachine(const MachineProfile& profile, FileSystem& files,
                        SandboxRegistry& registry);

}  // namespace tovrin::sandbox
