// The few host (POSIX) services the sandbox builds on, in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinError.h"

namespace tovrin::sandbox::host {

// The Win32 error a host errno stands for.
WinError ErrnoToWinError(int error);

std::optional<std::string> GetEnv(const char* name);
// The environment of a program the machine starts: this process's, with TOVRIN_MACHINE naming
// the machine folder, NAME=VALUE each.
std::vector<std::string> ProgramEnvironment(const std::string& machineFolder);
// Closes every descriptor from first on, in a child about to run another program: only calls
// that are safe after a fork. max is the limit of descriptors, asked before the fork.
void CloseDescriptorsFrom(int first, long max);
// The host path of the running executable; empty when it cannot be told.
std::string ExecutablePath();
// The absolute form of a host path (against the process's working folder), without resolving
// links, "." and ".." segments collapsed.
std::string Absolute(std::string_view path);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);
// mkdir -p; false with errno set on failure.
bool MakeDirectories(const std::string& path);
// Whole small files (machine.ini); they throw std::runtime_error with the path and reason.
std::string ReadTextFile(const std::string& path);
// Writes through a temporary file and a rename, so that a reader sees the old or the new file.
void WriteFileAtomically(const std::string& path, std::string_view contents);

// An advisory lock on a host file, held while the object lives (flock).
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive);
  // The exclusive lock when nobody holds the file locked; null while somebody does. Throws
  // std::runtime_error when the file cannot be opened.
  static std::unique_ptr<FileLock> TryExclusive(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  FileLock() = default;
  int fd_ = -1;
};

// FILETIME from a host timespec and back.
uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds);
void FromFileTime(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds);

}  // namespace tovrin::sandbox::host
