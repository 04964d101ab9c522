/*
 * Carries out Windows file operations on the host's folders. Each public method first turns the
 * Windows path into a Resolved with Resolve, which gives the host path and how much of it exists.
 * It then checks Windows preconditions in Windows order and error codes, runs the POSIX call, and
 * keeps the database record of attributes and creation time in step through ReadMeta, WriteMeta,
 * UpdateMeta, DeleteMeta and MoveMeta. A record of -1 stands for the default attributes: archive
 * for a file, none for a folder. Sharing is enforced by TakeShare on host descriptors, and the
 * current directory is shared state guarded by currentMutex_.
 */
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

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "platform/RestartOperations.h"
#include "platform/sandbox/FileSystemParts.h"
#include "platform/sandbox/Host.h"
#include "platform/sandbox/ShortName.h"

namespace tovrin::sandbox {

SandboxFileSystem::SandboxFileSystem(Machine& machine, Registry& registry, bool process64Bit)
    : machine_(machine), registry_(registry), wow64_(machine.profile().Is64Bit() && !process64Bit) {
  const std::string windows = winpath::FullPath(machine.profile().windowsDir);
  // These three Windows-side paths are built once from the profile's Windows folder, for the
  // System32 redirection.
  systemDir_ = winpath::Combine(windows, "System32");
  sysWow64Dir_ = winpath::Combine(windows, "SysWOW64");
  sysnativeDir_ = winpath::Combine(windows, "Sysnative");
}

std::string SandboxFileSystem::GetCurrentDirectory() {
  std::lock_guard lock(currentMutex_);
  return current_;
}

WinError SandboxFileSystem::SetCurrentDirectory(std::string_view path) {
  Resolved r;
  if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
  if (!r.Exists()) return r.MissingError();
  // The path exists but is a file, so it gets kErrorDirectory rather than a not-found error.
  if (!host::IsDirectory(r.host)) return kErrorDirectory;
  std::lock_guard lock(currentMutex_);
  // current_ stores the caller's own path made full against the old current_, not the redirected
  // or host path, so GetCurrentDirectory returns the name the caller used.
  current_ = winpath::FullPath(path, current_);
  return kErrorSuccess;
}

WinError SandboxFileSystem::InfoOf(const std::string& hostPath, FileInfo& info) {
  // A link is reported as itself (a reparse point), never as what it points to, so that
  // nobody walking a tree follows it out of the machine.
  struct statx stx {};
  // The birth time is requested but may not be supplied; stx_mask is checked for it below.
  if (statx(AT_FDCWD, hostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
            &stx) != 0) {
    return LastError();
  }
  const bool isLink = S_ISLNK(stx.stx_mode);
  // A link counts as a folder when host::IsDirectory reports its path as one.
  const bool isDir = isLink ? host::IsDirectory(hostPath) : S_ISDIR(stx.stx_mode);
  const size_t slash = hostPath.find_last_of('/');
  info.name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  int64_t metaAttrs = -1;
  int64_t creation = -1;
  ReadMeta(hostPath, metaAttrs, creation);
  // Without a record, a file defaults to archive and a folder to no bits. A file is read-only when
  // its owner-write bit is clear, while a folder's read-only comes only from the record.
  uint32_t attrs = metaAttrs >= 0 ? static_cast<uint32_t>(metaAttrs) : (isDir ? 0u : kAttrArchive);
  if (isDir) {
    attrs |= kAttrDirectory;
  } else if (!isLink && (stx.stx_mode & S_IWUSR) == 0) {
    attrs |= kAttrReadOnly;
  }
  if (isLink) attrs |= kAttrReparsePoint;
  // Only a file can reach 0 here: a record of 0 on a writable file gives kAttrNormal.
  if (attrs == 0) attrs = kAttrNormal;
  info.attributes = attrs;
  info.size = isDir || isLink ? 0 : stx.stx_size;
  info.lastWriteTime = host::ToFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  info.lastAccessTime = host::ToFileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
  // The creation time comes from the recorded time first, then the host's birth time, and
  // otherwise the last write time.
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
  // The invalid value is set first, so any failure leaves it in attributes.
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
    // The metadata bits go to the record. Read-only goes into the record for a folder and into the
    // host mode for a file.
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
    // A value equal to the default is written as -1. For example, a file set to archive alone
    // stores -1.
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
    // For example, a file with no record starts as archive. Compressing stores archive|compressed,
    // and uncompressing returns to archive, which equals the default and is stored as -1.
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
    // UTIME_OMIT leaves an absent time unchanged. Flag 0 makes utimensat follow a link to its
    // target.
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
    // The host has no settable creation time, so it lives only in the record.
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
    // No components means a drive root, which is never removed.
    if (r.components == 0) return kErrorAccessDenied;
    if (!host::IsDirectory(r.host)) return kErrorDirectory;
    // A folder that is the current directory cannot be removed; the comparison uses the redirected
    // full path.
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
    // A folder marked read-only in its record refuses removal.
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
    // Folders and read-only files are refused with access denied, as on Windows.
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
    // A folder cannot be copied as a file.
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
      // Equal device and inode mean the same file, even when it is reached under another name or
      // through a link.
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
      // For example, a hidden target with a source that is not hidden is refused; a source with
      // hidden|archive may replace it.
      if ((dstBits & (kAttrHidden | kAttrSystem)) & ~srcBits) return kErrorAccessDenied;
    }

    const int in = open(src.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return LastError();
    // The source is held for reading and lets others only read; the target below is held
    // exclusively. A failure on either maps to a sharing violation.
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
    // fstat, the truncate (skipped for an empty file) and the copy run in order, and the first
    // failure yields LastError.
    WinError err = fstat(out, &outStat) == 0 && (outStat.st_size == 0 || ftruncate(out, 0) == 0)
                       ? CopyHostContents(in, out, dst.host, progress)
                       : LastError();
    if (err == kErrorSuccess) {
      fchmod(out, srcStat.st_mode & 07777);
      // Access time becomes now, while the last write time is copied from the source.
      const struct timespec times[2] = {{0, UTIME_NOW}, srcStat.st_mtim};
      futimens(out, times);
    }
    close(in);
    close(out);
    if (err != kErrorSuccess) return err;
    // The copy always gets the archive bit and keeps the source's other metadata bits. Its
    // creation time is not copied (-1).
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
      // When the target exists, it takes its parent as stored plus the caller's spelling of its
      // own name.
      dstHost = JoinHost(HostParent(dst.host), winpath::FileName(dst.full));
      struct stat dstStat {};
      lstat(dst.host.c_str(), &dstStat);
      // For example, renaming a.txt to A.TXT resolves to the same inode; dstHost ends in A.TXT, so
      // the rename changes only the case.
      const bool sameEntry = dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino;
      if (!sameEntry) {
        if (!(flags & kMoveReplaceExisting)) return kErrorAlreadyExists;
        if (srcIsDir || host::IsDirectory(dst.host)) return kErrorAccessDenied;
        if (const WinError err = CheckWriteable(dst); err != kErrorSuccess) return err;
        if (IsHeldOpen(dst.host)) return kErrorSharingViolation;
        // Replacing another entry renames onto its stored name, so no second entry that differs
        // only in case is created.
        dstHost = dst.host;
      } else if (dstHost == src.host) {
        return kErrorSuccess;  // the same name, even in case
      }
    }
    // An open file cannot be moved; folders are not checked for open handles.
    if (!srcIsDir && IsHeldOpen(src.host)) return kErrorSharingViolation;
    // A folder may not move into its own subtree, while the exact same path is the same-entry case
    // above.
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
  // Nothing about either path is checked here.
  return ScheduleMoveAtRestart(registry_, source, target);
}

WinError SandboxFileSystem::FindFiles(std::string_view pattern, std::vector<FileInfo>& found) {
  // found is cleared first, so a failure returns an empty list.
  found.clear();
  return Guarded([&]() -> WinError {
    const size_t sep = pattern.find_last_of("\\/");
    // The folder part resolves like any path; the pattern itself must stay as given, since
    // normalizing would drop the dot that "*." depends on.
    std::string_view folder = ".";
    std::string_view mask = pattern;
    // For example, "C:\dir\*.txt" gives the folder "C:\dir\" and the mask "*.txt"; "C:*.txt" gives
    // "C:" and "*.txt"; "*.txt" gives "." and "*.txt".
    if (sep != std::string_view::npos) {
      folder = pattern.substr(0, sep + 1);
      mask = pattern.substr(sep + 1);
    } else if (winpath::DriveLetter(pattern)) {
      folder = pattern.substr(0, 2);
      mask = pattern.substr(2);
    }
    // A pattern ending in a separator has no mask and finds nothing.
    if (mask.empty()) return kErrorFileNotFound;
    std::string plain(mask);
    plain.erase(
        std::remove_if(plain.begin(), plain.end(), [](char c) { return c == '*' || c == '?'; }),
        plain.end());
    // Validity is checked on the mask without its wildcards, so a mask of wildcards alone skips
    // the check.
    if (!plain.empty() && !winpath::IsValidName(plain)) return kErrorInvalidName;

    Resolved r;
    if (const WinError err = Resolve(folder, r); err != kErrorSuccess) return err;
    // A missing folder, or a file used as one, gives path not found rather than file not found.
    if (!r.Exists() || !host::IsDirectory(r.host)) return kErrorPathNotFound;
    DIR* dir = opendir(r.host.c_str());
    if (!dir) return LastError();
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Masks are matched against host names as stored.
      if (winpath::MatchWildcard(mask, name)) names.emplace_back(name);
    }
    closedir(dir);
    std::string actual;
    // The short-name lookup runs only when nothing matched, the mask has no wildcards and it
    // contains '~'.
    if (names.empty() && !winpath::HasWildcards(mask) && mask.find('~') != std::string_view::npos &&
        FindByShortName(r.host, mask, actual)) {
      names.push_back(std::move(actual));  // a short name finds its file, as on Windows
    }
    for (const std::string& name : names) {
      FileInfo info;
      // Entries that vanish between readdir and InfoOf are skipped.
      if (InfoOf(JoinHost(r.host, name), info) == kErrorSuccess) found.push_back(std::move(info));
    }
    // Names sort ignoring case, and ties fall back to byte order, so names differing only in case
    // have a fixed order. For example, "b", "A", "a" gives "A", "a", "b".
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
  // handle is reset first, so every failure leaves it empty.
  handle.reset();
  return Guarded([&]() -> WinError {
    Resolved r;
    if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
    const bool wantsWrite = access != FileAccess::Read;
    const bool truncate = disposition == FileDisposition::CreateAlways ||
                          disposition == FileDisposition::TruncateExisting;
    // The truncating dispositions need write access.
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
        // Only CreateAlways is refused over a file whose record marks it hidden or system.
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
    // O_EXCL makes a file created by someone else since the check fail with EEXIST instead of
    // being opened silently.
    if (!exists) flags |= O_CREAT | O_EXCL;
    const int fd = open(r.host.c_str(), flags, 0666);
    if (fd < 0) {
      // Another opener made it first: CreateNew must fail, the others open what is there.
      if (errno == EEXIST && disposition != FileDisposition::CreateNew) {
        // The retry takes the same arguments; this time the file exists and is opened.
        return OpenFile(path, access, share, disposition, handle);
      }
      return errno == EEXIST ? kErrorFileExists : LastError();
    }
    // A read share is taken unless the access is write-only, and a write share unless it is
    // read-only.
    if (TakeShare(fd, access != FileAccess::Write, wantsWrite, share) != kErrorSuccess) {
      close(fd);
      return kErrorSharingViolation;
    }
    // Truncation runs only after the share is held, so a failed share never truncates someone
    // else's file.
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
    handle = MakeFileHandle(fd);
    return kErrorSuccess;
  });
}

DriveType SandboxFileSystem::GetDriveType(std::string_view path) {
  const std::string full = FullPath(path);
  const char letter = winpath::DriveLetter(full);
  // Without a drive letter, a UNC path is remote and anything else has no root.
  if (!letter)
    return winpath::Classify(full) == winpath::PathKind::Unc ? DriveType::Remote
                                                             : DriveType::NoRoot;
  const auto& types = machine_.profile().driveTypes;
  if (const auto it = types.find(letter); it != types.end()) return it->second;
  // The profile's table wins; otherwise a letter is fixed when the machine gives it a root folder.
  return machine_.DriveRoot(letter).empty() ? DriveType::NoRoot : DriveType::Fixed;
}

bool SandboxFileSystem::OnMachineDrive(std::string_view path) {
  // AsWindowsPath lets a host path be asked about too.
  const char letter = winpath::DriveLetter(FullPath(AsWindowsPath(path)));
  if (!letter) return false;
  // The machine's own drives are folders of the machine folder; the others are the host's. A
  // letter no drive has reaches nothing.
  const auto it = machine_.profile().drives.find(letter);
  // A drive mapped to a path starting with '/' is the host's, and an empty mapping counts as not
  // the machine's either.
  return it == machine_.profile().drives.end() ||
         (!it->second.empty() && it->second.front() != '/');
}

WinError SandboxFileSystem::GetDiskSpace(std::string_view path, DiskSpace& space) {
  Resolved r;
  if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
  // Any missing part gives path not found here, with no file-not-found case.
  if (!r.Exists()) return kErrorPathNotFound;
  struct statvfs vfs {};
  if (statvfs(r.host.c_str(), &vfs) != 0) return LastError();
  // Block counts times the fragment size give bytes; for example, 1000 blocks of 4096 give
  // 4096000. freeBytesToCaller uses f_bavail, the blocks open to unprivileged users.
  space.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.freeBytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  space.freeBytesToCaller = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return kErrorSuccess;
}

}  // namespace tovrin::sandbox
