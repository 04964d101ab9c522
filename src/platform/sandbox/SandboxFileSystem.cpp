#include "platform/sandbox/SandboxFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>
#include <vector>

#include "platform/RestartOperations.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "platform/sandbox/Host.h"
#include "platform/sandbox/ShortName.h"

namespace tovrin::sandbox {
namespace {

// Redirection is a per-thread switch, as Wow64DisableWow64FsRedirection is on Windows.
thread_local bool tRedirectionDisabled = false;

// Attribute bits kept in the machine database; read-only of files lives in the host's mode.
constexpr uint32_t kMetaBits = kAttrHidden | kAttrSystem | kAttrArchive | kAttrTemporary |
                               kAttrOffline | kAttrNotContentIndexed;

// Folders under System32 that a 32-bit process sees unredirected.
const std::vector<std::vector<std::string>> kRedirectionExempt = {
    {"catroot"}, {"catroot2"}, {"driverstore"}, {"drivers", "etc"}, {"logfiles"}, {"spool"}};

WinError LastError() {
  return host::ErrnoToWinError(errno);
}

template <typename Fn>
WinError Guarded(Fn&& fn) {
  return GuardedByDb(kErrorIoDevice, std::forward<Fn>(fn));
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

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

bool StartsWithComponents(const std::vector<std::string>& parts,
                          const std::vector<std::string>& prefix, size_t offset = 0) {
  if (parts.size() < offset + prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!EqualsIgnoreCase(parts[offset + i], prefix[i])) return false;
  }
  return true;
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

// Copies a host file's contents; the target is created or truncated and removed again when the
// copy fails half way, so no torn file is left behind.
WinError CopyHostContents(int in, int out, const std::string& targetHost,
                          const FileSystem::CopyProgress& progress = {}) {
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

}  // namespace

SandboxFileSystem::SandboxFileSystem(Machine& machine, Registry& registry, bool process64Bit)
    : machine_(machine), registry_(registry), wow64_(machine.profile().Is64Bit() && !process64Bit) {
  const std::string windows = winpath::FullPath(machine.profile().windowsDir);
  systemDir_ = winpath::Combine(windows, "System32");
  sysWow64Dir_ = winpath::Combine(windows, "SysWOW64");
  sysnativeDir_ = winpath::Combine(windows, "Sysnative");
}

bool SandboxFileSystem::SetThreadRedirection(bool enabled) {
  const bool previous = !tRedirectionDisabled;
  tRedirectionDisabled = !enabled;
  return previous;
}

bool SandboxFileSystem::ThreadRedirection() {
  return wow64_ && !tRedirectionDisabled;
}

std::string SandboxFileSystem::GetCurrentDirectory() {
  std::lock_guard lock(currentMutex_);
  return current_;
}

WinError SandboxFileSystem::SetCurrentDirectory(std::string_view path) {
  Resolved r;
  if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
  if (!r.Exists()) return r.MissingError();
  if (!host::IsDirectory(r.host)) return kErrorDirectory;
  std::lock_guard lock(currentMutex_);
  current_ = winpath::FullPath(path, current_);
  return kErrorSuccess;
}

std::string SandboxFileSystem::ApplyRedirection(const std::string& full) const {
  if (!wow64_) return full;
  std::string root;
  std::vector<std::string> parts;
  std::string sysRoot;
  std::vector<std::string> sysParts;
  if (!winpath::Split(full, root, parts)) return full;
  const auto replacePrefix = [&](const std::string& from, const std::string& to) -> bool {
    std::string fromRoot;
    std::vector<std::string> fromParts;
    winpath::Split(from, fromRoot, fromParts);
    if (!EqualsIgnoreCase(root, fromRoot) || !StartsWithComponents(parts, fromParts)) {
      return false;
    }
    std::string toRoot;
    std::vector<std::string> toParts;
    winpath::Split(to, toRoot, toParts);
    toParts.insert(toParts.end(), parts.begin() + static_cast<std::ptrdiff_t>(fromParts.size()),
                   parts.end());
    parts = std::move(toParts);
    root = std::move(toRoot);
    return true;
  };
  // A 32-bit process reaches the real System32 through the Sysnative alias.
  if (replacePrefix(sysnativeDir_, systemDir_)) return winpath::Join(root, parts);
  if (tRedirectionDisabled) return full;
  winpath::Split(systemDir_, sysRoot, sysParts);
  if (!EqualsIgnoreCase(root, sysRoot) || !StartsWithComponents(parts, sysParts)) return full;
  for (const auto& exempt : kRedirectionExempt) {
    if (StartsWithComponents(parts, exempt, sysParts.size())) return full;
  }
  replacePrefix(systemDir_, sysWow64Dir_);
  return winpath::Join(root, parts);
}

std::string SandboxFileSystem::AsWindowsPath(std::string_view path) {
  // A host path ("/home/me/x") stands for the same place on Z:.
  if (!path.empty() && path[0] == '/' && (path.size() == 1 || path[1] != '/')) {
    return "Z:" + std::string(path);
  }
  return std::string(path);
}

WinError SandboxFileSystem::Resolve(std::string_view path, Resolved& r) {
  r = Resolved{};
  const winpath::PathKind kind = winpath::Classify(path);
  if (kind == winpath::PathKind::Empty) return kErrorPathNotFound;
  if (kind == winpath::PathKind::Device) return kErrorAccessDenied;
  if (kind == winpath::PathKind::Unc) return kErrorBadNetPath;
  std::string full = winpath::FullPath(AsWindowsPath(path), GetCurrentDirectory());
  if (full.empty()) return kErrorInvalidName;
  if (winpath::Classify(full) == winpath::PathKind::Unc) return kErrorBadNetPath;
  if (!winpath::HasLongPathPrefix(path) && Utf16Length(full) >= 260) {
    return kErrorFilenameExcedRange;
  }
  r.full = ApplyRedirection(full);
  r.given = std::move(full);

  std::string root;
  std::vector<std::string> parts;
  if (!winpath::Split(r.full, root, parts)) return kErrorInvalidName;
  for (const std::string& part : parts) {
    if (!winpath::IsValidName(part)) return kErrorInvalidName;
  }
  const std::string driveRoot = machine_.DriveRoot(winpath::DriveLetter(root));
  if (driveRoot.empty()) return kErrorPathNotFound;

  r.components = parts.size();
  r.missingAt = parts.size();
  std::string current = driveRoot;
  // The deepest folder of the path found before, if it is still a folder there: the walk goes
  // on below it. Folded paths of the folders, built as the walk goes.
  std::vector<std::string> folded(parts.size());
  for (size_t i = 0; i < parts.size(); ++i)
    folded[i] = (i ? folded[i - 1] : FoldCase(root)) + "\\" + FoldCase(parts[i]);
  size_t start = 0;
  {
    std::lock_guard lock(foldersMutex_);
    // Only folders are kept, so the last component is never looked up.
    for (size_t n = parts.size(); n >= 2; --n) {
      const size_t i = n - 2;
      const auto it = folders_.find(folded[i]);
      if (it == folders_.end()) continue;
      if (host::IsDirectory(it->second)) {
        current = it->second;
        start = i + 1;
      } else {
        folders_.erase(it);  // gone or replaced: walked again below
      }
      break;
    }
  }
  for (size_t i = start; i < parts.size(); ++i) {
    const std::string exact = JoinHost(current, parts[i]);
    if (r.missingAt < parts.size()) {
      current = exact;
      continue;
    }
    struct stat st {};
    std::string actual;
    if (lstat(exact.c_str(), &st) == 0) {
      current = exact;
    } else if (FindIgnoringCase(current, parts[i], actual)) {
      current = JoinHost(current, actual);
    } else if (parts[i].find('~') != std::string::npos) {
      // Windows takes a short name anywhere in a path.
      bool viaShortName = false;
      try {
        viaShortName = FindByShortName(current, parts[i], actual);
      } catch (const MachineDbError&) {
        return kErrorIoDevice;
      }
      if (!viaShortName) {
        r.missingAt = i;
        current = exact;
        continue;
      }
      current = JoinHost(current, actual);
    } else {
      r.missingAt = i;
      current = exact;
      continue;
    }
    if (i + 1 < parts.size()) {
      if (!host::IsDirectory(current)) {
        r.parentIsFile = true;
        r.missingAt = i + 1;
      } else {
        std::lock_guard lock(foldersMutex_);
        if (folders_.size() >= kMaxFolders) folders_.clear();
        folders_[folded[i]] = current;
      }
    }
  }
  r.host = current;
  return kErrorSuccess;
}

WinError SandboxFileSystem::HostPath(std::string_view path, std::string& hostPath) {
  Resolved r;
  const WinError err = Resolve(path, r);
  if (err == kErrorSuccess) hostPath = r.host;
  return err;
}

std::string SandboxFileSystem::WindowsPath(std::string_view hostPath) const {
  const std::string absolute = host::Absolute(hostPath);
  char bestLetter = 0;
  size_t bestLength = 0;
  for (const auto& [letter, folder] : machine_.profile().drives) {
    const std::string rootDir = machine_.DriveRoot(letter);
    const bool inside =
        rootDir == "/" || absolute == rootDir || absolute.rfind(rootDir + "/", 0) == 0;
    if (inside && rootDir.size() >= bestLength) {
      bestLetter = letter;
      bestLength = rootDir.size();
    }
  }
  if (!bestLetter) return {};
  std::string rest = absolute.substr(bestLength == 1 ? 0 : bestLength);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  if (rest.empty() || rest.front() != '\\') rest.insert(rest.begin(), '\\');
  return std::string(1, bestLetter) + ":" + rest;
}

std::string SandboxFileSystem::MetaKey(const std::string& hostPath) const {
  const std::string& folder = machine_.folder();
  if (hostPath.size() > folder.size() + 1 && hostPath.compare(0, folder.size(), folder) == 0 &&
      hostPath[folder.size()] == '/') {
    return hostPath.substr(folder.size() + 1);
  }
  return hostPath;
}

bool SandboxFileSystem::ReadMeta(const std::string& hostPath, int64_t& attributes,
                                 int64_t& creation) {
  MachineDb& db = machine_.db();
  std::lock_guard lock(db.Mutex());
  Statement q = db.Prepare("SELECT attributes, creation_time FROM file_meta WHERE path = ?1");
  q.Bind(1, MetaKey(hostPath));
  if (!q.Step()) return false;
  attributes = q.IsNull(0) ? -1 : q.Int(0);
  creation = q.IsNull(1) ? -1 : q.Int(1);
  return true;
}

void SandboxFileSystem::WriteMeta(const std::string& hostPath, int64_t attributes,
                                  int64_t creation) {
  MachineDb& db = machine_.db();
  if (attributes < 0 && creation < 0) {
    int64_t oldAttributes = -1;
    int64_t oldCreation = -1;
    if (!ReadMeta(hostPath, oldAttributes, oldCreation)) return;  // the usual case: no record
  }
  MachineDb::Transaction txn(db, true);
  if (attributes < 0 && creation < 0) {
    db.Prepare("DELETE FROM file_meta WHERE path = ?1").Bind(1, MetaKey(hostPath)).Run();
  } else {
    Statement q = db.Prepare(
        "INSERT OR REPLACE INTO file_meta(path, attributes, creation_time) VALUES(?1, ?2, ?3)");
    q.Bind(1, MetaKey(hostPath));
    attributes < 0 ? q.BindNull(2) : q.Bind(2, attributes);
    creation < 0 ? q.BindNull(3) : q.Bind(3, creation);
    q.Run();
  }
  txn.Commit();
}

void SandboxFileSystem::UpdateMeta(const std::string& hostPath, const char* column, int64_t value) {
  // One column changes and the other stays, in one statement: two processes changing the two
  // at once lose nothing. A record that holds only defaults goes.
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  MachineDb::Transaction txn(db, true);
  Statement q = db.Prepare(std::string("INSERT INTO file_meta(path, ") + column +
                           ") VALUES(?1, ?2) ON CONFLICT(path) DO UPDATE SET " + column +
                           " = excluded." + column);
  q.Bind(1, key);
  value < 0 ? q.BindNull(2) : q.Bind(2, value);
  q.Run();
  db.Prepare(
        "DELETE FROM file_meta WHERE path = ?1 AND attributes IS NULL AND creation_time IS NULL")
      .Bind(1, key)
      .Run();
  txn.Commit();
}

void SandboxFileSystem::MarkArchive(const std::string& hostPath) {
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  {
    // Most files have no record: nothing to write, and no write lock to take.
    std::lock_guard lock(db.Mutex());
    Statement q = db.Prepare(
        "SELECT 1 FROM file_meta WHERE path = ?1 AND attributes IS NOT NULL AND "
        "(attributes & 32) = 0");
    q.Bind(1, key);
    if (!q.Step()) return;
  }
  MachineDb::Transaction txn(db, true);
  db.Prepare(
        "UPDATE file_meta SET attributes = CASE WHEN (attributes | 32) = 32 THEN NULL "
        "ELSE attributes | 32 END WHERE path = ?1 AND attributes IS NOT NULL")
      .Bind(1, key)
      .Run();
  db.Prepare(
        "DELETE FROM file_meta WHERE path = ?1 AND attributes IS NULL AND creation_time IS NULL")
      .Bind(1, key)
      .Run();
  txn.Commit();
}

bool SandboxFileSystem::HasMeta(const std::string& hostPath, bool withChildren) {
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  std::lock_guard lock(db.Mutex());
  Statement q = db.Prepare(
      withChildren
          ? "SELECT EXISTS(SELECT 1 FROM file_meta WHERE path = ?1 OR (path > ?1 || '/' AND "
            "path < ?1 || '0')) OR EXISTS(SELECT 1 FROM short_names WHERE folder = ?2 AND "
            "name = ?3) OR EXISTS(SELECT 1 FROM short_names WHERE folder = ?1 OR (folder > ?1 "
            "|| '/' AND folder < ?1 || '0'))"
          : "SELECT EXISTS(SELECT 1 FROM file_meta WHERE path = ?1) OR EXISTS(SELECT 1 FROM "
            "short_names WHERE folder = ?2 AND name = ?3)");
  q.Bind(1, key).Bind(2, MetaKey(HostParent(hostPath))).Bind(3, HostLeaf(hostPath));
  return q.Step() && q.Int(0) != 0;
}

void SandboxFileSystem::DeleteMeta(const std::string& hostPath, bool withChildren) {
  // Most files have neither attributes nor a short name on record: a read finds that out
  // without taking the machine's write lock.
  if (!HasMeta(hostPath, withChildren)) return;
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  MachineDb::Transaction txn(db, true);
  if (withChildren) {
    db.Prepare("DELETE FROM file_meta WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')")
        .Bind(1, key)
        .Run();
  } else {
    db.Prepare("DELETE FROM file_meta WHERE path = ?1").Bind(1, key).Run();
  }
  // A new file of the same name gets a new short name, as it would on Windows.
  db.Prepare("DELETE FROM short_names WHERE folder = ?1 AND name = ?2")
      .Bind(1, MetaKey(HostParent(hostPath)))
      .Bind(2, HostLeaf(hostPath))
      .Run();
  if (withChildren) {
    db.Prepare(
          "DELETE FROM short_names WHERE folder = ?1 OR (folder > ?1 || '/' AND folder < ?1 || "
          "'0')")
        .Bind(1, key)
        .Run();
  }
  txn.Commit();
}

void SandboxFileSystem::MoveMeta(const std::string& from, const std::string& to) {
  if (!HasMeta(from, true) && !HasMeta(to, true)) return;
  MachineDb& db = machine_.db();
  MachineDb::Transaction txn(db, true);
  const std::string fromKey = MetaKey(from);
  const std::string toKey = MetaKey(to);
  db.Prepare("DELETE FROM file_meta WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')")
      .Bind(1, toKey)
      .Run();
  db.Prepare(
        "UPDATE file_meta SET path = ?2 || substr(path, length(?1) + 1) "
        "WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')")
      .Bind(1, fromKey)
      .Bind(2, toKey)
      .Run();
  // The moved entry itself loses its short name (Windows makes a new one for the new name);
  // everything below it keeps theirs. Whatever the target left behind goes first.
  const auto dropEntry = [&](const std::string& hostPath) {
    db.Prepare("DELETE FROM short_names WHERE folder = ?1 AND name = ?2")
        .Bind(1, MetaKey(HostParent(hostPath)))
        .Bind(2, HostLeaf(hostPath))
        .Run();
  };
  dropEntry(to);
  dropEntry(from);
  db.Prepare(
        "DELETE FROM short_names WHERE folder = ?1 OR (folder > ?1 || '/' AND folder < ?1 || "
        "'0')")
      .Bind(1, toKey)
      .Run();
  db.Prepare(
        "UPDATE short_names SET folder = ?2 || substr(folder, length(?1) + 1) "
        "WHERE folder = ?1 OR (folder > ?1 || '/' AND folder < ?1 || '0')")
      .Bind(1, fromKey)
      .Bind(2, toKey)
      .Run();
  txn.Commit();
}

bool SandboxFileSystem::FindByShortName(const std::string& folderHost, std::string_view shortName,
                                        std::string& name) {
  if (FindHandedOutShortName(folderHost, shortName, name)) return true;
  // The number after "~" tells which short name of a stem is meant; the entries of that stem
  // are numbered together, and the lookup is tried once more.
  const std::string wanted = FoldCase(shortName);
  const size_t tilde = wanted.rfind('~');
  if (tilde == std::string::npos) return false;
  const int number = std::atoi(wanted.c_str() + tilde + 1);
  if (number <= 0) return false;
  DIR* dir = opendir(folderHost.c_str());
  if (!dir) return false;
  std::string candidate;
  while (dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || IsShortName(entryName)) continue;
    if (MakeShortName(ShortNameStemOf(entryName), number) == wanted) {
      candidate = std::string(entryName);
      break;
    }
  }
  closedir(dir);
  std::string numbered;
  if (candidate.empty() || ShortNameOf(folderHost, candidate, numbered) != kErrorSuccess) {
    return false;
  }
  return FindHandedOutShortName(folderHost, shortName, name);
}

bool SandboxFileSystem::FindHandedOutShortName(const std::string& folderHost,
                                               std::string_view shortName, std::string& name) {
  MachineDb& db = machine_.db();
  {
    std::lock_guard lock(db.Mutex());
    Statement q = db.Prepare("SELECT name FROM short_names WHERE folder = ?1 AND short = ?2");
    q.Bind(1, MetaKey(folderHost)).Bind(2, FoldCase(shortName));
    if (!q.Step()) return false;
    name = q.Text(0);
  }
  // A row can outlive a file that the host removed behind the sandbox's back.
  struct stat st {};
  return lstat(JoinHost(folderHost, name).c_str(), &st) == 0;
}

WinError SandboxFileSystem::ShortNameOf(const std::string& folderHost, const std::string& name,
                                        std::string& shortName) {
  if (IsShortName(name)) {
    shortName = name;
    return kErrorSuccess;
  }
  MachineDb& db = machine_.db();
  const std::string folderKey = MetaKey(folderHost);
  const auto stored = [&]() {
    std::lock_guard lock(db.Mutex());
    Statement q = db.Prepare("SELECT short FROM short_names WHERE folder = ?1 AND name = ?2");
    q.Bind(1, folderKey).Bind(2, name);
    if (!q.Step()) return false;
    shortName = q.Text(0);
    return true;
  };
  if (stored()) return kErrorSuccess;

  MachineDb::Transaction txn(db, true);
  // Another process may have numbered this folder while we waited for the write lock.
  if (stored()) return kErrorSuccess;

  std::vector<std::string> entries;
  DIR* dir = opendir(folderHost.c_str());
  if (!dir) return LastError();
  while (dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") entries.emplace_back(entryName);
  }
  closedir(dir);
  const std::unordered_set<std::string> present(entries.begin(), entries.end());
  if (!present.count(name)) return kErrorFileNotFound;

  // Taken: the short names handed out here (rows of entries that are gone are dropped on the
  // way) and the real names, which a short name must not shadow.
  std::set<std::string> used;
  std::unordered_set<std::string> numbered;
  std::vector<std::string> stale;
  {
    Statement q = db.Prepare("SELECT name, short FROM short_names WHERE folder = ?1");
    q.Bind(1, folderKey);
    while (q.Step()) {
      std::string rowName = q.Text(0);
      if (!present.count(rowName)) {
        stale.push_back(std::move(rowName));
        continue;
      }
      used.insert(q.Text(1));
      numbered.insert(std::move(rowName));
    }
  }
  for (const std::string& gone : stale) {
    db.Prepare("DELETE FROM short_names WHERE folder = ?1 AND name = ?2")
        .Bind(1, folderKey)
        .Bind(2, gone)
        .Run();
  }
  for (const std::string& entryName : entries)
    used.insert(FoldCase(entryName));

  // Windows numbers names as they are made; the siblings that compete for the same numbers get
  // theirs now, oldest first, so that the numbers come out as they would have there.
  const ShortNameStem stem = ShortNameStemOf(name);
  struct Candidate {
    std::string name;
    FileTime created = 0;
  };
  std::vector<Candidate> candidates;
  for (const std::string& entryName : entries) {
    if (numbered.count(entryName) || IsShortName(entryName)) continue;
    if (!(ShortNameStemOf(entryName) == stem)) continue;
    FileInfo info;
    if (InfoOf(JoinHost(folderHost, entryName), info) != kErrorSuccess) continue;
    candidates.push_back({entryName, info.creationTime});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.created != b.created) return a.created < b.created;
    const int c = CompareIgnoreCase(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  bool found = false;
  for (const Candidate& candidate : candidates) {
    std::string assigned;
    for (int n = 1;; ++n) {
      assigned = MakeShortName(stem, n);
      if (assigned.empty() || !used.count(assigned)) break;
    }
    if (assigned.empty()) return kErrorFileExists;  // every number is taken
    used.insert(assigned);
    db.Prepare("INSERT INTO short_names(folder, name, short) VALUES(?1, ?2, ?3)")
        .Bind(1, folderKey)
        .Bind(2, candidate.name)
        .Bind(3, assigned)
        .Run();
    if (candidate.name == name) {
      shortName = assigned;
      found = true;
    }
  }
  if (!found) return kErrorFileNotFound;
  txn.Commit();
  return kErrorSuccess;
}

WinError SandboxFileSystem::Stored(std::string_view path, StoredPath& stored) {
  Resolved r;
  if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
  if (!r.Exists()) return r.MissingError();
  std::vector<std::string> parts;
  if (!winpath::Split(r.full, stored.root, parts)) return kErrorInvalidName;
  stored.driveRoot = machine_.DriveRoot(winpath::DriveLetter(stored.root));
  // The host path is the drive root and then each component in its stored case.
  stored.hostNames.clear();
  for (std::string_view part :
       SplitView(std::string_view(r.host).substr(stored.driveRoot.size()), '/')) {
    if (!part.empty()) stored.hostNames.emplace_back(part);
  }
  if (stored.hostNames.size() != r.components) return kErrorInvalidName;
  stored.names = stored.hostNames;
  // A 32-bit caller that named System32 gets System32 back, not the SysWOW64 it reached.
  std::string givenRoot;
  std::vector<std::string> givenParts;
  if (r.given != r.full && winpath::Split(r.given, givenRoot, givenParts) &&
      givenParts.size() == parts.size()) {
    std::string folder = stored.driveRoot;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string actual;
      if (!EqualsIgnoreCase(givenParts[i], parts[i])) {
        stored.names[i] = FindIgnoringCase(folder, givenParts[i], actual) ? actual : givenParts[i];
      }
      folder = JoinHost(folder, stored.hostNames[i]);
    }
  }
  return kErrorSuccess;
}

WinError SandboxFileSystem::GetLongPathName(std::string_view path, std::string& longPath) {
  longPath.clear();
  return Guarded([&]() -> WinError {
    StoredPath stored;
    if (const WinError err = Stored(path, stored); err != kErrorSuccess) return err;
    longPath = winpath::Join(stored.root, stored.names);
    if (!stored.names.empty() && EndsWithSeparator(path)) longPath += '\\';
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::GetShortPathName(std::string_view path, std::string& shortPath) {
  shortPath.clear();
  return Guarded([&]() -> WinError {
    StoredPath stored;
    if (const WinError err = Stored(path, stored); err != kErrorSuccess) return err;
    std::vector<std::string> shortNames;
    std::string folder = stored.driveRoot;
    for (size_t i = 0; i < stored.names.size(); ++i) {
      std::string shortName;
      if (const WinError err = ShortNameOf(folder, stored.names[i], shortName);
          err != kErrorSuccess) {
        return err;
      }
      shortNames.push_back(std::move(shortName));
      folder = JoinHost(folder, stored.hostNames[i]);
    }
    shortPath = winpath::Join(stored.root, shortNames);
    if (!shortNames.empty() && EndsWithSeparator(path)) shortPath += '\\';
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::InfoOf(const std::string& hostPath, FileInfo& info) {
  // A link is reported as itself (a reparse point), never as what it points to, so that
  // nobody walking a tree follows it out of the machine.
  struct statx stx {};
  if (statx(AT_FDCWD, hostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
            &stx) != 0) {
    return LastError();
  }
  const bool isLink = S_ISLNK(stx.stx_mode);
  const bool isDir = isLink ? host::IsDirectory(hostPath) : S_ISDIR(stx.stx_mode);
  const size_t slash = hostPath.find_last_of('/');
  info.name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  int64_t metaAttrs = -1;
  int64_t creation = -1;
  ReadMeta(hostPath, metaAttrs, creation);
  uint32_t attrs = metaAttrs >= 0 ? static_cast<uint32_t>(metaAttrs) : (isDir ? 0u : kAttrArchive);
  if (isDir) {
    attrs |= kAttrDirectory;
  } else if (!isLink && (stx.stx_mode & S_IWUSR) == 0) {
    attrs |= kAttrReadOnly;
  }
  if (isLink) attrs |= kAttrReparsePoint;
  if (attrs == 0) attrs = kAttrNormal;
  info.attributes = attrs;
  info.size = isDir || isLink ? 0 : stx.stx_size;
  info.lastWriteTime = host::ToFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  info.lastAccessTime = host::ToFileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
  if (creation >= 0) {
    info.creationTime = static_cast<FileTime>(creation);
  } else if (stx.stx_mask & STATX_BTIME) {
    info.creationTime = host::ToFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
  } else {
    info.creationTime = info.lastWriteTime;
  }
  return kErrorSuccess;
}

WinError SandboxFileSystem::GetAttributes(std::string_view path, uint32_t& attributes) {
  attributes = kInvalidFileAttributes;
  FileInfo info;
  const WinError err = GetInfo(path, info);
  if (err == kErrorSuccess) attributes = info.attributes;
  return err;
}

WinError SandboxFileSystem::GetInfo(std::string_view path, FileInfo& info) {
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    if (!r.Exists()) return r.MissingError();
    return InfoOf(r.host, info);
  });
}

WinError SandboxFileSystem::SetAttributes(std::string_view path, uint32_t attributes) {
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    if (!r.Exists()) return r.MissingError();
    struct stat st {};
    if (!StatPath(r.host, st)) return LastError();
    const bool isDir = S_ISDIR(st.st_mode);
    attributes &= kAttrSettable;
    uint32_t bits = attributes & kMetaBits;
    if (isDir) {
      bits |= attributes & kAttrReadOnly;
    } else {
      const mode_t mode =
          (attributes & kAttrReadOnly) ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
      if (mode != st.st_mode && chmod(r.host.c_str(), mode & 07777) != 0) return LastError();
    }
    // Compression is not an attribute SetFileAttributes changes: it stays as it was.
    int64_t meta = -1;
    int64_t creation = -1;
    if (ReadMeta(r.host, meta, creation) && meta > 0) bits |= meta & kAttrCompressed;
    const uint32_t defaults = isDir ? 0u : kAttrArchive;
    UpdateMeta(r.host, "attributes", bits == defaults ? -1 : static_cast<int64_t>(bits));
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::SetCompression(std::string_view path, bool compressed) {
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    if (!r.Exists()) return r.MissingError();
    // The host keeps the bytes as they are; the machine's record says what Windows would show.
    const bool isDir = host::IsDirectory(r.host);
    const uint32_t defaults = isDir ? 0u : kAttrArchive;
    int64_t meta = -1;
    int64_t creation = -1;
    ReadMeta(r.host, meta, creation);
    uint32_t bits = meta >= 0 ? static_cast<uint32_t>(meta) : defaults;
    bits = compressed ? bits | kAttrCompressed : bits & ~kAttrCompressed;
    UpdateMeta(r.host, "attributes", bits == defaults ? -1 : static_cast<int64_t>(bits));
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::SetTimes(std::string_view path, const FileTime* creation,
                                     const FileTime* lastAccess, const FileTime* lastWrite) {
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    if (!r.Exists()) return r.MissingError();
    if (lastAccess || lastWrite) {
      struct timespec times[2];
      const FileTime* given[2] = {lastAccess, lastWrite};
      for (int i = 0; i < 2; ++i) {
        if (!given[i]) {
          times[i].tv_sec = 0;
          times[i].tv_nsec = UTIME_OMIT;
          continue;
        }
        int64_t sec = 0;
        int64_t nsec = 0;
        host::FromFileTime(*given[i], sec, nsec);
        times[i].tv_sec = static_cast<time_t>(sec);
        times[i].tv_nsec = static_cast<long>(nsec);
      }
      if (utimensat(AT_FDCWD, r.host.c_str(), times, 0) != 0) return LastError();
    }
    if (creation) UpdateMeta(r.host, "creation_time", static_cast<int64_t>(*creation));
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::CreateDirectory(std::string_view path) {
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    if (r.Exists()) return kErrorAlreadyExists;
    if (!r.ParentExists()) return kErrorPathNotFound;
    // Folders keep room for an 8.3 file name inside them, as on Windows.
    if (!winpath::HasLongPathPrefix(path) && Utf16Length(r.full) > 248) {
      return kErrorFilenameExcedRange;
    }
    if (mkdir(r.host.c_str(), 0777) != 0) return LastError();
    DeleteMeta(r.host, true);  // whatever a former folder of that name left behind
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::RemoveDirectory(std::string_view path) {
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    if (!r.Exists()) return r.MissingError();
    if (r.components == 0) return kErrorAccessDenied;
    if (!host::IsDirectory(r.host)) return kErrorDirectory;
    if (winpath::Equals(r.full, GetCurrentDirectory())) return kErrorSharingViolation;
    struct stat linkStat {};
    if (lstat(r.host.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
      // A link to a folder goes as a link; what it points to stays.
      if (unlink(r.host.c_str()) != 0) return LastError();
      DeleteMeta(r.host, false);
      return kErrorSuccess;
    }
    int64_t metaAttrs = -1;
    int64_t creation = -1;
    if (ReadMeta(r.host, metaAttrs, creation) && metaAttrs > 0 && (metaAttrs & kAttrReadOnly)) {
      return kErrorAccessDenied;
    }
    if (rmdir(r.host.c_str()) != 0) {
      return errno == EEXIST ? kErrorDirNotEmpty : LastError();
    }
    DeleteMeta(r.host, true);
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::DeleteFile(std::string_view path) {
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    if (!r.Exists()) return r.MissingError();
    struct stat st {};
    if (!StatPath(r.host, st)) {
      // A link whose target is gone: removing the link is what Windows would do.
      if (unlink(r.host.c_str()) != 0) return LastError();
      DeleteMeta(r.host, false);
      return kErrorSuccess;
    }
    if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
    if (IsReadOnlyMode(st)) return kErrorAccessDenied;
    // Any open handle stops a delete (handles here never share delete access).
    if (IsHeldOpen(r.host)) return kErrorSharingViolation;
    if (unlink(r.host.c_str()) != 0) return LastError();
    DeleteMeta(r.host, false);
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::CheckWriteable(const Resolved& r) {
  struct stat st {};
  if (!StatPath(r.host, st)) return LastError();
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  if (IsReadOnlyMode(st)) return kErrorAccessDenied;
  return kErrorSuccess;
}

WinError SandboxFileSystem::CopyFile(std::string_view source, std::string_view target,
                                     bool failIfExists, const CopyProgress& progress) {
  return Guarded([&]() -> WinError {
    Resolved src;
    Resolved dst;
    if (const WinError err = Resolve(source, src); err != kErrorSuccess) return err;
    if (!src.Exists()) return src.MissingError();
    if (const WinError err = Resolve(target, dst); err != kErrorSuccess) return err;
    struct stat srcStat {};
    if (!StatPath(src.host, srcStat)) return LastError();
    if (S_ISDIR(srcStat.st_mode)) return kErrorAccessDenied;
    if (!dst.ParentExists()) return kErrorPathNotFound;

    int64_t srcAttrs = -1;
    int64_t srcCreation = -1;
    ReadMeta(src.host, srcAttrs, srcCreation);
    const uint32_t srcBits = srcAttrs >= 0 ? static_cast<uint32_t>(srcAttrs) : kAttrArchive;
    if (dst.Exists()) {
      if (failIfExists) return kErrorFileExists;
      struct stat dstStat {};
      if (!StatPath(dst.host, dstStat)) return LastError();
      if (dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino) {
        return kErrorSharingViolation;  // copying a file onto itself
      }
      if (const WinError err = CheckWriteable(dst); err != kErrorSuccess) return err;
      // Like CreateFile, an existing hidden or system file is only replaced by one that has
      // the same attribute.
      int64_t dstAttrs = -1;
      int64_t dstCreation = -1;
      ReadMeta(dst.host, dstAttrs, dstCreation);
      const uint32_t dstBits = dstAttrs >= 0 ? static_cast<uint32_t>(dstAttrs) : kAttrArchive;
      if ((dstBits & (kAttrHidden | kAttrSystem)) & ~srcBits) return kErrorAccessDenied;
    }

    const int in = open(src.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return LastError();
    if (TakeShare(in, true, false, FileShare::Read) != kErrorSuccess) {
      close(in);
      return kErrorSharingViolation;
    }
    const int out = open(dst.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                         (srcStat.st_mode & 0777) | S_IWUSR | S_IRUSR);
    if (out < 0) {
      const WinError err = LastError();
      close(in);
      return err;
    }
    if (TakeShare(out, true, true, FileShare::None) != kErrorSuccess) {
      close(in);
      close(out);
      return kErrorSharingViolation;
    }
    // A new file is empty already; truncating it anyway would make the file system write it
    // out on close as if an old file had been rewritten.
    struct stat outStat {};
    WinError err = fstat(out, &outStat) == 0 && (outStat.st_size == 0 || ftruncate(out, 0) == 0)
                       ? CopyHostContents(in, out, dst.host, progress)
                       : LastError();
    if (err == kErrorSuccess) {
      fchmod(out, srcStat.st_mode & 07777);
      const struct timespec times[2] = {{0, UTIME_NOW}, srcStat.st_mtim};
      futimens(out, times);
    }
    close(in);
    close(out);
    if (err != kErrorSuccess) return err;
    const uint32_t bits = (srcBits | kAttrArchive) & kMetaBits;
    WriteMeta(dst.host, bits == kAttrArchive ? -1 : static_cast<int64_t>(bits), -1);
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::MoveFile(std::string_view source, std::string_view target,
                                     uint32_t flags) {
  return Guarded([&]() -> WinError {
    Resolved src;
    Resolved dst;
    if (const WinError err = Resolve(source, src); err != kErrorSuccess) return err;
    if (!src.Exists()) return src.MissingError();
    if (const WinError err = Resolve(target, dst); err != kErrorSuccess) return err;
    if (!dst.ParentExists()) return kErrorPathNotFound;
    if (src.components == 0) return kErrorAccessDenied;
    struct stat srcStat {};
    if (lstat(src.host.c_str(), &srcStat) != 0) return LastError();
    const bool srcIsDir = host::IsDirectory(src.host);

    // The target's host name: its parent as stored, its own name as given.
    std::string dstHost = dst.host;
    if (dst.Exists()) {
      dstHost = JoinHost(HostParent(dst.host), winpath::FileName(dst.full));
      struct stat dstStat {};
      lstat(dst.host.c_str(), &dstStat);
      const bool sameEntry = dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino;
      if (!sameEntry) {
        if (!(flags & kMoveReplaceExisting)) return kErrorAlreadyExists;
        if (srcIsDir || host::IsDirectory(dst.host)) return kErrorAccessDenied;
        if (const WinError err = CheckWriteable(dst); err != kErrorSuccess) return err;
        if (IsHeldOpen(dst.host)) return kErrorSharingViolation;
        dstHost = dst.host;
      } else if (dstHost == src.host) {
        return kErrorSuccess;  // the same name, even in case
      }
    }
    if (!srcIsDir && IsHeldOpen(src.host)) return kErrorSharingViolation;
    if (srcIsDir && winpath::IsSameOrUnder(dst.full, src.full) &&
        !winpath::Equals(dst.full, src.full)) {
      return kErrorSharingViolation;  // a folder into itself
    }

    if (rename(src.host.c_str(), dstHost.c_str()) == 0) {
      MoveMeta(src.host, dstHost);
      return kErrorSuccess;
    }
    if (errno != EXDEV) return LastError();
    if (!(flags & kMoveCopyAllowed) || srcIsDir) return kErrorNotSameDevice;
    // Another volume: copy, then remove the original, as MOVEFILE_COPY_ALLOWED does.
    if (const WinError err = CopyFile(source, target, false); err != kErrorSuccess) return err;
    if (unlink(src.host.c_str()) != 0) return LastError();
    DeleteMeta(src.host, false);
    return kErrorSuccess;
  });
}

WinError SandboxFileSystem::MoveFileAtRestart(std::string_view source, std::string_view target) {
  return ScheduleMoveAtRestart(registry_, source, target);
}

WinError SandboxFileSystem::FindFiles(std::string_view pattern, std::vector<FileInfo>& found) {
  found.clear();
  return Guarded([&]() -> WinError {
    const size_t sep = pattern.find_last_of("\\/");
    // The folder part resolves like any path; the pattern itself must stay as given, since
    // normalizing would drop the dot that "*." depends on.
    std::string_view folder = ".";
    std::string_view mask = pattern;
    if (sep != std::string_view::npos) {
      folder = pattern.substr(0, sep + 1);
      mask = pattern.substr(sep + 1);
    } else if (winpath::DriveLetter(pattern)) {
      folder = pattern.substr(0, 2);
      mask = pattern.substr(2);
    }
    if (mask.empty()) return kErrorFileNotFound;
    std::string plain(mask);
    plain.erase(
        std::remove_if(plain.begin(), plain.end(), [](char c) { return c == '*' || c == '?'; }),
        plain.end());
    if (!plain.empty() && !winpath::IsValidName(plain)) return kErrorInvalidName;

    Resolved r;
    if (const WinError err = Resolve(folder, r); err != kErrorSuccess) return err;
    if (!r.Exists() || !host::IsDirectory(r.host)) return kErrorPathNotFound;
    DIR* dir = opendir(r.host.c_str());
    if (!dir) return LastError();
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (winpath::MatchWildcard(mask, name)) names.emplace_back(name);
    }
    closedir(dir);
    std::string actual;
    if (names.empty() && !winpath::HasWildcards(mask) && mask.find('~') != std::string_view::npos &&
        FindByShortName(r.host, mask, actual)) {
      names.push_back(std::move(actual));  // a short name finds its file, as on Windows
    }
    for (const std::string& name : names) {
      FileInfo info;
      if (InfoOf(JoinHost(r.host, name), info) == kErrorSuccess) found.push_back(std::move(info));
    }
    std::sort(found.begin(), found.end(), [](const FileInfo& a, const FileInfo& b) {
      const int c = CompareIgnoreCase(a.name, b.name);
      return c != 0 ? c < 0 : a.name < b.name;
    });
    return found.empty() ? kErrorFileNotFound : kErrorSuccess;
  });
}

WinError SandboxFileSystem::OpenFile(std::string_view path, FileAccess access, FileShare share,
                                     FileDisposition disposition,
                                     std::unique_ptr<FileHandle>& handle) {
  handle.reset();
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    const bool wantsWrite = access != FileAccess::Read;
    const bool truncate = disposition == FileDisposition::CreateAlways ||
                          disposition == FileDisposition::TruncateExisting;
    if (truncate && !wantsWrite) return kErrorInvalidParameter;
    bool exists = r.Exists();
    if (exists) {
      struct stat st {};
      if (!StatPath(r.host, st)) return LastError();
      if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
      if (disposition == FileDisposition::CreateNew) return kErrorFileExists;
      if (wantsWrite && IsReadOnlyMode(st)) return kErrorAccessDenied;
      if (disposition == FileDisposition::CreateAlways) {
        int64_t metaAttrs = -1;
        int64_t creation = -1;
        if (ReadMeta(r.host, metaAttrs, creation) && metaAttrs > 0 &&
            (metaAttrs & (kAttrHidden | kAttrSystem))) {
          return kErrorAccessDenied;
        }
      }
    } else {
      if (disposition == FileDisposition::OpenExisting ||
          disposition == FileDisposition::TruncateExisting) {
        return r.MissingError();
      }
      if (!r.ParentExists()) return kErrorPathNotFound;
    }

    // The host file is always open for reading too: the share markers are read locks.
    int flags = O_CLOEXEC | (wantsWrite ? O_RDWR : O_RDONLY);
    if (!exists) flags |= O_CREAT | O_EXCL;
    const int fd = open(r.host.c_str(), flags, 0666);
    if (fd < 0) {
      // Another opener made it first: CreateNew must fail, the others open what is there.
      if (errno == EEXIST && disposition != FileDisposition::CreateNew) {
        return OpenFile(path, access, share, disposition, handle);
      }
      return errno == EEXIST ? kErrorFileExists : LastError();
    }
    if (TakeShare(fd, access != FileAccess::Write, wantsWrite, share) != kErrorSuccess) {
      close(fd);
      return kErrorSharingViolation;
    }
    if (truncate && exists && ftruncate(fd, 0) != 0) {
      const WinError err = LastError();
      close(fd);
      return err;
    }
    if (!exists) {
      DeleteMeta(r.host, false);  // a stale record of an earlier file of that name
    } else if (wantsWrite) {
      // Writing marks the file for backup again, as Windows sets the archive bit.
      MarkArchive(r.host);
    }
    handle = std::make_unique<SandboxFileHandle>(fd);
    return kErrorSuccess;
  });
}

DriveType SandboxFileSystem::GetDriveType(std::string_view path) {
  const std::string full = FullPath(path);
  const char letter = winpath::DriveLetter(full);
  if (!letter)
    return winpath::Classify(full) == winpath::PathKind::Unc ? DriveType::Remote
                                                             : DriveType::NoRoot;
  const auto& types = machine_.profile().driveTypes;
  if (const auto it = types.find(letter); it != types.end()) return it->second;
  return machine_.DriveRoot(letter).empty() ? DriveType::NoRoot : DriveType::Fixed;
}

bool SandboxFileSystem::OnMachineDrive(std::string_view path) {
  const char letter = winpath::DriveLetter(FullPath(AsWindowsPath(path)));
  if (!letter) return false;
  // The machine's own drives are folders of the machine folder; the others are the host's. A
  // letter no drive has reaches nothing.
  const auto it = machine_.profile().drives.find(letter);
  return it == machine_.profile().drives.end() ||
         (!it->second.empty() && it->second.front() != '/');
}

WinError SandboxFileSystem::GetDiskSpace(std::string_view path, DiskSpace& space) {
  Resolved r;
  if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
  if (!r.Exists()) return kErrorPathNotFound;
  struct statvfs vfs {};
  if (statvfs(r.host.c_str(), &vfs) != 0) return LastError();
  space.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.freeBytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  space.freeBytesToCaller = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return kErrorSuccess;
}

}  // namespace tovrin::sandbox
