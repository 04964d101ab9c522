/*
 * Wraps the POSIX calls the sandbox relies on: translating errno into Win32 errors, preparing the
 * environment and descriptors of a program about to start, lexical path handling, reading whole
 * files and replacing them atomically, flock locks, and conversion between host timespecs and
 * FILETIME. The functions keep no shared state and can be called in any order. The file, folder
 * and lock helpers report failure by throwing std::runtime_error with the path and the strerror
 * text, except MakeDirectories, which returns false. ErrnoToWinError serves callers that must
 * answer with a WinError instead.
 */
#include "platform/sandbox/Host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "formats/Text.h"
#include "platform/Clock.h"

namespace tovrin::sandbox::host {

// Several errno values share one Win32 code: EISDIR and EINVAL both count as access denied, and
// any value not listed, including unknown ones, becomes kErrorIoDevice.
WinError ErrnoToWinError(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EINVAL:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EXDEV:
      return kErrorNotSameDevice;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case EROFS:
      return kErrorWriteProtect;
    case EBUSY:
    case EWOULDBLOCK:
      return kErrorSharingViolation;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case ELOOP:
      return kErrorCantResolve;
    default:
      return kErrorIoDevice;
  }
}

std::vector<std::string> ProgramEnvironment(const std::string& machineFolder) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    // rfind at position 0 is a prefix test, so every inherited TOVRIN_MACHINE entry is dropped and
    // exactly one, naming machineFolder, ends the list.
    if (std::string_view(*e).rfind("TOVRIN_MACHINE=", 0) != 0) environment.emplace_back(*e);
  }
  environment.push_back("TOVRIN_MACHINE=" + machineFolder);
  return environment;
}

void CloseDescriptorsFrom(int first, long max) {
#ifdef SYS_close_range
  // With ~0u as the upper bound, close_range closes every descriptor from first upward in one
  // call; if it fails (for example on a kernel without it), the loop below closes first through
  // max - 1 one by one.
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
  for (long fd = first; fd < max; ++fd)
    close(static_cast<int>(fd));
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  // readlink does not add a terminator, so n alone gives the length; n of 0 or -1 gives the empty
  // string.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty string both give nullopt.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// Purely lexical: the cwd "/home/a" and "../b/./c" join to "/home/a/../b/./c", whose pieces give
// home, a, then ".." pops a, then b and c, so the result is "/home/b/c". A ".." at the root is
// dropped, repeated slashes yield empty pieces that are skipped, and if no pieces remain the
// result is "/".
std::string Absolute(std::string_view path) {
  std::string joined;
  if (!path.empty() && path.front() == '/') {
    joined = std::string(path);
  } else {
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size()))
      throw std::runtime_error("cannot read the working folder");
    joined = std::string(buffer.data()) + "/" + std::string(path);
  }
  std::vector<std::string_view> parts;
  for (std::string_view piece : SplitView(joined, '/')) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(piece);
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Parents are made first by recursion; slash > 0 stops it at the root, so "/a/b" makes "/a" and
// then "/a/b". EEXIST counts as success so that another process creating the same folder at the
// same time does not fail this call.
bool MakeDirectories(const std::string& path) {
  if (IsDirectory(path)) return true;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
    return false;
  }
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string ReadTextFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // EINTR is retried, and errno is saved before close because close may overwrite it.
  if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

void WriteFileAtomically(const std::string& path, std::string_view contents) {
  // The process id keeps the temporary names of concurrent writers apart, and the file sits in the
  // same folder so the rename stays on one file system and replaces the target in one step.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      unlink(temp.c_str());
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename so the name never points at contents still only in
  // memory; on any failure the temporary file is unlinked.
  fsync(fd);
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  }
}

FileLock::FileLock(const std::string& path, bool exclusive) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::runtime_error("cannot open lock " + path + ": " + std::strerror(errno));
  // Blocks until the lock is granted, retrying EINTR; on any other error the descriptor is closed
  // here, because a constructor that throws runs no destructor.
  while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      close(fd_);
      throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
    }
  }
}

std::unique_ptr<FileLock> FileLock::TryExclusive(const std::string& path) {
  std::unique_ptr<FileLock> lock(new FileLock());
  // flock needs no write access: a lock file another user of the host made can be locked too.
  lock->fd_ = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (lock->fd_ < 0) {
    throw std::runtime_error("cannot open lock " + path + ": " + std::strerror(errno));
  }
  while (flock(lock->fd_, LOCK_EX | LOCK_NB) != 0) {
    // A lock held elsewhere gives null, and the unique_ptr closes the descriptor as it goes;
    // errors other than EINTR throw, which also closes it.
    if (errno == EWOULDBLOCK) return nullptr;
    if (errno != EINTR) {
      throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
    }
  }
  return lock;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds) {
  // FILETIME counts 100 ns ticks, so nanoseconds / 100 drops anything under one tick (150 ns
  // counts as 1 tick), and moments before the FILETIME epoch are clamped to 0.
  const int64_t ticks = seconds * static_cast<int64_t>(kFileTimeTicksPerSecond) + nanoseconds / 100;
  const int64_t ft = ticks + static_cast<int64_t>(kFileTimeUnixEpoch);
  return ft < 0 ? 0 : static_cast<uint64_t>(ft);
}

void FromFileTime(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds) {
  const int64_t ticks = static_cast<int64_t>(fileTime) - static_cast<int64_t>(kFileTimeUnixEpoch);
  seconds = ticks / static_cast<int64_t>(kFileTimeTicksPerSecond);
  int64_t rest = ticks % static_cast<int64_t>(kFileTimeTicksPerSecond);
  // Makes the division round down so nanoseconds always lies in [0, one second): one tick before
  // the Unix epoch gives seconds -1 and nanoseconds one tick short of a full second, not seconds 0
  // with negative nanoseconds.
  if (rest < 0) {
    rest += static_cast<int64_t>(kFileTimeTicksPerSecond);
    --seconds;
  }
  nanoseconds = rest * 100;
}

}  // namespace tovrin::sandbox::host
