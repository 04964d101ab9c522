// The file system as the engine sees it: Windows paths, Windows attributes and times, Win32
// error codes. The sandbox carries it out on a folder of the host; a Windows build on the real
// API.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinError.h"

namespace tovrin {

// File attribute bits, with their Windows values.
inline constexpr uint32_t kAttrReadOnly = 0x1;
inline constexpr uint32_t kAttrHidden = 0x2;
inline constexpr uint32_t kAttrSystem = 0x4;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint32_t kAttrTemporary = 0x100;
inline constexpr uint32_t kAttrReparsePoint = 0x400;  // a link; folders are not entered
inline constexpr uint32_t kAttrCompressed = 0x800;    // set and cleared by SetCompression
inline constexpr uint32_t kAttrOffline = 0x1000;
inline constexpr uint32_t kAttrNotContentIndexed = 0x2000;
// The bits SetFileAttributes accepts; the rest are the file system's own.
inline constexpr uint32_t kAttrSettable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive |
                                          kAttrNormal | kAttrTemporary | kAttrOffline |
                                          kAttrNotContentIndexed;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// Times are FILETIMEs: 100-nanosecond intervals since 1601-01-01 UTC.
using FileTime = uint64_t;

struct FileInfo {
  std::string name;  // the name as stored (its case as created)
  uint32_t attributes = 0;
  uint64_t size = 0;
  FileTime creationTime = 0;
  FileTime lastAccessTime = 0;
  FileTime lastWriteTime = 0;
  bool IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
};

enum class FileAccess { Read = 1, Write = 2, ReadWrite = 3 };

// Sharing: what other openers may do while this handle is open, the FILE_SHARE_ bits. An opener
// whose access another handle does not share, or who does not share the access another handle
// has, gets a sharing violation, in this process or another. A file can be deleted or moved
// only while every handle on it shares Delete.
enum class FileShare { None = 0, Read = 1, Write = 2, ReadWrite = 3, Delete = 4, All = 7 };
inline bool Shares(FileShare share, FileShare what) {
  return (static_cast<int>(share) & static_cast<int>(what)) == static_cast<int>(what);
}

enum class FileDisposition {
  CreateNew = 1,         // fails with 80 when the file exists
  CreateAlways = 2,      // creates or truncates
  OpenExisting = 3,      // fails with 2 when the file is missing
  OpenAlways = 4,        // opens or creates
  TruncateExisting = 5,  // opens and truncates; fails with 2 when missing
};

class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to size bytes at offset; fewer at the end of the file.
  virtual WinError Read(uint64_t offset, void* buffer, size_t size, size_t& read) = 0;
  virtual WinError Write(uint64_t offset, const void* data, size_t size) = 0;
  virtual WinError GetSize(uint64_t& size) = 0;
  virtual WinError SetSize(uint64_t size) = 0;
  virtual WinError Flush() = 0;
};

// MoveFile flags, the MOVEFILE_ values.
inline constexpr uint32_t kMoveReplaceExisting = 0x1;
inline constexpr uint32_t kMoveCopyAllowed = 0x2;

// What kind of drive a path lies on, the DRIVE_ numbers of Windows.
enum class DriveType {
  Unknown = 0,
  NoRoot = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6
};

struct DiskSpace {
  uint64_t freeBytesToCaller = 0;
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The current folder against which relative paths resolve; "C:\" until set.
  virtual std::string GetCurrentDirectory() = 0;
  virtual WinError SetCurrentDirectory(std::string_view path) = 0;
  // A path made absolute against the current folder (see winpath::FullPath).
  std::string FullPath(std::string_view path);

  virtual WinError GetAttributes(std::string_view path, uint32_t& attributes) = 0;
  virtual WinError SetAttributes(std::string_view path, uint32_t attributes) = 0;
  virtual WinError GetInfo(std::string_view path, FileInfo& info) = 0;
  // File-system compression of a file or folder, as FSCTL_SET_COMPRESSION sets it (a folder's
  // setting is what new files in it get); GetAttributes shows it as kAttrCompressed.
  virtual WinError SetCompression(std::string_view path, bool compressed) = 0;
  // Sets the times that are given (non-null); the others stay.
  virtual WinError SetTimes(std::string_view path, const FileTime* creation,
                            const FileTime* lastAccess, const FileTime* lastWrite) = 0;

  // Fails with 183 when the folder exists and with 3 when its parent is missing.
  virtual WinError CreateDirectory(std::string_view path) = 0;
  // Creates the folder and every missing parent; succeeds when it exists already.
  WinError CreateDirectories(std::string_view path);
  // Removes an empty folder; 145 when it is not empty.
  virtual WinError RemoveDirectory(std::string_view path) = 0;

  virtual WinError DeleteFile(std::string_view path) = 0;
  // Copies contents, attributes and the last-write time. With failIfExists an existing target
  // gives 80; a read-only target gives 5.
  // progress, when given, hears the bytes copied so far as the copy goes; false from it cancels
  // the copy (1235, ERROR_REQUEST_ABORTED) and removes what was written.
  using CopyProgress = std::function<bool(uint64_t copied)>;
  virtual WinError CopyFile(std::string_view source, std::string_view target, bool failIfExists,
                            const CopyProgress& progress = {}) = 0;
  // Moves or renames a file or folder (kMove* flags). An existing target gives 183 unless
  // kMoveReplaceExisting is given (files only); another volume gives 17 unless kMoveCopyAllowed.
  virtual WinError MoveFile(std::string_view source, std::string_view target, uint32_t flags) = 0;
  // Has the next restart move source over target, or delete source when target is empty (what
  // MOVEFILE_DELAY_UNTIL_REBOOT does): for a file in use, which cannot go or be replaced now.
  virtual WinError MoveFileAtRestart(std::string_view source, std::string_view target) = 0;

  // Entries of one folder matching the pattern in the last component ("C:\dir\*.txt"), in name
  // order, never "." or "..". No match gives 2; a missing folder 3.
  virtual WinError FindFiles(std::string_view pattern, std::vector<FileInfo>& found) = 0;

  virtual WinError OpenFile(std::string_view path, FileAccess access, FileShare share,
                            FileDisposition disposition, std::unique_ptr<FileHandle>& handle) = 0;
  // Whole-file reads and writes (the write creates or replaces the file, and makes it durable
  // unless it is a scratch file that is read back and deleted at once).
  enum class Durability { Durable, Scratch };
  WinError ReadFile(std::string_view path, std::string& contents);
  WinError WriteFile(std::string_view path, std::string_view contents,
                     Durability durability = Durability::Durable);
  // Writes a file whole beside itself (path + ".tovrin-new") and renames that over it, so that
  // a write that fails leaves the old file as it was; the partial file goes.
  WinError ReplaceFile(std::string_view path, std::string_view contents);

  virtual WinError GetDiskSpace(std::string_view path, DiskSpace& space) = 0;
  virtual DriveType GetDriveType(std::string_view path) = 0;
  // Whether a path lies on a drive of the machine itself: not a network share, and on the
  // sandbox not a folder of the host given a letter (Z:, the host's root). A setup changes
  // nothing elsewhere.
  virtual bool OnMachineDrive(std::string_view path) = 0;

  // The path as a native library of the platform opens it (kaz.lib is one): on Windows the
  // path itself, on the sandbox the host path it stands for.
  virtual WinError NativePath(std::string_view path, std::string& nativePath) = 0;

  // The short (8.3) form of an existing path, each component replaced by its short name, and
  // the long form, each component as the file system stores it (short names turned back into
  // the long ones). A missing file gives 2, a missing folder on the way 3.
  virtual WinError GetShortPathName(std::string_view path, std::string& shortPath) = 0;
  virtual WinError GetLongPathName(std::string_view path, std::string& longPath) = 0;

  // Creates a new empty file in folder named prefix (its first three characters) + a number
  // of up to four hex digits + ".tmp", unique there, and returns its path: what Windows'
  // temporary-file service does when it picks the number. seed is where the search for a free
  // number starts (Windows takes the tick count).
  WinError CreateTempFile(std::string_view folder, std::string_view prefix, uint32_t seed,
                          std::string& path);

  // Deletes a folder with everything in it, depth first, clearing read-only flags on the way.
  // A link, inside or the folder itself, is removed as a link: what it points to is never
  // entered.
  WinError RemoveTree(std::string_view folder);

  // WOW64 file-system redirection of the calling thread (System32 -> SysWOW64 for a 32-bit
  // process on a 64-bit machine). Returns the previous state. It has no effect where the
  // process is not under WOW64.
  virtual bool SetThreadRedirection(bool enabled) = 0;
  virtual bool ThreadRedirection() = 0;

  // Conveniences on GetAttributes.
  bool Exists(std::string_view path);
  bool FileExists(std::string_view path);
  bool DirectoryExists(std::string_view path);
};

}  // namespace tovrin
