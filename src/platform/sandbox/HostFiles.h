// The host side of the sandbox's files: paths and names on the host, open handles, copies and
// the share modes between openers.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace tovrin::sandbox {

// The Win32 error that errno stands for.
WinError LastError();

std::string JoinHost(const std::string& folder, std::string_view name);
std::string HostParent(const std::string& path);
std::string HostLeaf(const std::string& path);

// The stored name in folder that equals name ignoring case; the first in byte order when the
// host holds several (it is case-sensitive, Windows is not).
bool FindIgnoringCase(const std::string& folder, std::string_view name, std::string& actual);

bool StatPath(const std::string& path, struct stat& st);
bool IsReadOnlyMode(const struct stat& st);

// Takes the share markers of a new open of fd (which must be open for reading), or gives a
// sharing violation when it conflicts with the handles already open.
WinError TakeShare(int fd, bool read, bool write, FileShare share);
// Whether a handle that does not share delete access is open on the file (which then cannot be
// deleted, moved or replaced).
bool IsHeldOpen(const std::string& hostPath);

// A handle on an open host file, which it closes.
std::unique_ptr<FileHandle> MakeFileHandle(int fd);

// Copies a host file's contents; the target is created or truncated and removed again when the
// copy fails half way, so no torn file is left behind.
WinError CopyHostContents(int in, int out, const std::string& targetHost,
                          const FileSystem::CopyProgress& progress = {});

}  // namespace tovrin::sandbox
