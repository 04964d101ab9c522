#include "platform/sandbox/HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "formats/Text.h"
#include "platform/sandbox/Host.h"

namespace tovrin::sandbox {
namespace {

// Share modes between openers. Each open holds read locks on marker bytes far past any data:
// one for each access it has and each sharing it refuses. Open-file-description locks belong to
// the open file, so two handles of one process meet like two processes do. An opener checks the
// markers of the others under a short exclusive guard, so that two openers never both pass.
constexpr off_t kShareBase = off_t{1} << 62;
enum ShareMarker : off_t {
  kHasRead = 0,
  kHasWrite = 1,
  kRefusesRead = 2,
  kRefusesWrite = 3,
  kRefusesDelete = 4,
};

// The markers as bits, and one call per run of neighbouring markers rather than one per marker.
using Markers = unsigned;
constexpr Markers Bit(ShareMarker marker) {
  return Markers{1} << marker;
}

template <typename Fn>
bool ForEachRun(Markers markers, Fn&& fn) {
  for (off_t start = 0; markers >> start;) {
    if (!((markers >> start) & 1)) {
      ++start;
      continue;
    }
    off_t end = start;
    while ((markers >> end) & 1)
      ++end;
    if (fn(start, end - start)) return true;
    start = end;
  }
  return false;
}

// Whether another open holds any of the markers.
bool OthersHold(int fd, Markers markers) {
  return ForEachRun(markers, [&](off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareBase + start;
    lock.l_len = length;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
  });
}

void Hold(int fd, Markers markers) {
  ForEachRun(markers, [&](off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareBase + start;
    lock.l_len = length;
    fcntl(fd, F_OFD_SETLK, &lock);
    return false;
  });
}

// The guard: an exclusive flock held only while one opener decides.
class ShareGuard {
 public:
  explicit ShareGuard(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ShareGuard() { flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

class SandboxFileHandle : public FileHandle {
 public:
  explicit SandboxFileHandle(int fd) : fd_(fd) {}
  ~SandboxFileHandle() override { close(fd_); }

  WinError Read(uint64_t offset, void* buffer, size_t size, size_t& read) override {
    read = 0;
    auto* out = static_cast<char*>(buffer);
    while (read < size) {
      const ssize_t n = pread(fd_, out + read, size - read, static_cast<off_t>(offset + read));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError();
      if (n == 0) break;
      read += static_cast<size_t>(n);
    }
    return kErrorSuccess;
  }

  WinError Write(uint64_t offset, const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError();
      done += static_cast<size_t>(n);
    }
    return kErrorSuccess;
  }

  WinError GetSize(uint64_t& size) override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return LastError();
    size = static_cast<uint64_t>(st.st_size);
    return kErrorSuccess;
  }

  WinError SetSize(uint64_t size) override {
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? kErrorSuccess : LastError();
  }

  WinError Flush() override { return fdatasync(fd_) == 0 ? kErrorSuccess : LastError(); }

 private:
  int fd_;
};

}  // namespace

WinError LastError() {
  return host::ErrnoToWinError(errno);
}

std::string JoinHost(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string HostParent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string HostLeaf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stored name in folder that equals name ignoring case; the first in byte order when the
// host holds several (it is case-sensitive, Windows is not).
bool FindIgnoringCase(const std::string& folder, std::string_view name, std::string& actual) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (EqualsIgnoreCase(candidate, name) && (!found || candidate < actual)) {
      actual = std::string(candidate);
      found = true;
    }
  }
  closedir(dir);
  return found;
}

bool StatPath(const std::string& path, struct stat& st) {
  return stat(path.c_str(), &st) == 0;
}

bool IsReadOnlyMode(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// Takes the share markers of a new open of fd (which must be open for reading), or gives a
// sharing violation when it conflicts with the handles already open.
WinError TakeShare(int fd, bool read, bool write, FileShare share) {
  Markers conflicts = 0;
  if (read) conflicts |= Bit(kRefusesRead);
  if (write) conflicts |= Bit(kRefusesWrite);
  if (!Shares(share, FileShare::Read)) conflicts |= Bit(kHasRead);
  if (!Shares(share, FileShare::Write)) conflicts |= Bit(kHasWrite);
  Markers held = 0;
  if (read) held |= Bit(kHasRead);
  if (write) held |= Bit(kHasWrite);
  if (!Shares(share, FileShare::Read)) held |= Bit(kRefusesRead);
  if (!Shares(share, FileShare::Write)) held |= Bit(kRefusesWrite);
  if (!Shares(share, FileShare::Delete)) held |= Bit(kRefusesDelete);
  const ShareGuard guard(fd);
  if (OthersHold(fd, conflicts)) return kErrorSharingViolation;
  Hold(fd, held);
  return kErrorSuccess;
}

// Whether a handle that does not share delete access is open on the file (which then cannot be
// deleted, moved or replaced).
bool IsHeldOpen(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = false;
  {
    const ShareGuard guard(fd);
    held = OthersHold(fd, Bit(kRefusesDelete));
  }
  close(fd);
  return held;
}

std::unique_ptr<FileHandle> MakeFileHandle(int fd) {
  return std::make_unique<SandboxFileHandle>(fd);
}

// Copies a host file's contents; the target is created or truncated and removed again when the
// copy fails half way, so no torn file is left behind.
WinError CopyHostContents(int in, int out, const std::string& targetHost,
                          const FileSystem::CopyProgress& progress) {
  const auto failed = [&](WinError err) {
    unlink(targetHost.c_str());
    return err;
  };
  uint64_t copied = 0;
  // The kernel copies without passing the bytes through the engine, and shares the blocks where
  // the file system can. Large files go in slices so that progress moves and a cancel is heard.
  constexpr size_t kSlice = size_t{16} << 20;
  bool kernelCopy = true;
  for (;;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kSlice, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Not between these two file systems (or not on this kernel): the bytes go through us,
      // from where the kernel stopped.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
          errno != EPERM) {
        return failed(LastError());
      }
      kernelCopy = false;
      break;
    }
    if (n == 0) {
      // Some special files report nothing to the kernel's copy although they read fine.
      struct stat st {};
      if (copied == 0 && fstat(in, &st) == 0 && st.st_size > 0) kernelCopy = false;
      break;
    }
    copied += static_cast<uint64_t>(n);
    if (progress && !progress(copied)) return failed(kErrorRequestAborted);
  }
  if (kernelCopy) return kErrorSuccess;
  // Allocated once per thread and never cleared: it is overwritten before every use.
  constexpr size_t kBuffer = size_t{1} << 20;
  thread_local const std::unique_ptr<char[]> buffer(new char[kBuffer]);
  for (;;) {
    const ssize_t n = read(in, buffer.get(), kBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(LastError());
    if (n == 0) return kErrorSuccess;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      const ssize_t w = write(out, buffer.get() + done, static_cast<size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failed(LastError());
      done += static_cast<size_t>(w);
    }
    copied += static_cast<uint64_t>(n);
    if (progress && !progress(copied)) return failed(kErrorRequestAborted);
  }
}

}  // namespace tovrin::sandbox
