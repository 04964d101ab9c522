// What the parts of the sandbox file system share (SandboxFileSystem.cpp, SandboxPaths.cpp,
// FileMetadata.cpp, SandboxShortNames.cpp). Not part of its interface.
#pragma once

#include <utility>

#include "platform/FileSystem.h"
#include "platform/sandbox/HostFiles.h"
#include "platform/sandbox/MachineDb.h"

namespace tovrin::sandbox {

// Attribute bits kept in the machine database; read-only of files lives in the host's mode.
inline constexpr uint32_t kMetaBits = kAttrHidden | kAttrSystem | kAttrArchive | kAttrTemporary |
                                      kAttrOffline | kAttrNotContentIndexed;

// A file operation that touches the machine database: a failure of the database is the
// operation's I/O error.
template <typename Fn>
WinError Guarded(Fn&& fn) {
  return GuardedByDb(kErrorIoDevice, std::forward<Fn>(fn));
}

}  // namespace tovrin::sandbox
