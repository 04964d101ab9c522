// The file system of a sandbox machine: Windows paths mapped onto host folders by drive letter,
// names found ignoring case, the attributes and short names the host has no place for kept in
// the machine database, sharing enforced with host advisory locks.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/sandbox/Machine.h"

namespace tovrin::sandbox {

class SandboxFileSystem : public FileSystem {
 public:
  // process64Bit: whether the calling process is a 64-bit one; a 32-bit process on a 64-bit
  // machine has System32 redirected to SysWOW64.
  // The restart's moves are kept in registry, where Windows keeps them.
  SandboxFileSystem(Machine& machine, Registry& registry, bool process64Bit);

  std::string GetCurrentDirectory() override;
  WinError SetCurrentDirectory(std::string_view path) override;
  WinError GetAttributes(std::string_view path, uint32_t& attributes) override;
  WinError SetAttributes(std::string_view path, uint32_t attributes) override;
  WinError GetInfo(std::string_view path, FileInfo& info) override;
  WinError SetCompression(std::string_view path, bool compressed) override;
  WinError SetTimes(std::string_view path, const FileTime* creation, const FileTime* lastAccess,
                    const FileTime* lastWrite) override;
  WinError CreateDirectory(std::string_view path) override;
  WinError RemoveDirectory(std::string_view path) override;
  WinError DeleteFile(std::string_view path) override;
  WinError CopyFile(std::string_view source, std::string_view target, bool failIfExists,
                    const CopyProgress& progress = {}) override;
  WinError MoveFile(std::string_view source, std::string_view target, uint32_t flags) override;
  WinError MoveFileAtRestart(std::string_view source, std::string_view target) override;
  WinError FindFiles(std::string_view pattern, std::vector<FileInfo>& found) override;
  WinError OpenFile(std::string_view path, FileAccess access, FileShare share,
                    FileDisposition disposition, std::unique_ptr<FileHandle>& handle) override;
  WinError GetDiskSpace(std::string_view path, DiskSpace& space) override;
  DriveType GetDriveType(std::string_view path) override;
  bool OnMachineDrive(std::string_view path) override;
  WinError NativePath(std::string_view path, std::string& nativePath) override {
    return HostPath(path, nativePath);
  }
  // Both give the full path, also for a relative one.
  WinError GetShortPathName(std::string_view path, std::string& shortPath) override;
  WinError GetLongPathName(std::string_view path, std::string& longPath) override;
  bool SetThreadRedirection(bool enabled) override;
  bool ThreadRedirection() override;

  // The host path a Windows path stands for (existing names in their stored case). For tools
  // and for starting host programs; the engine itself never sees host paths.
  WinError HostPath(std::string_view path, std::string& hostPath);
  // The Windows path of a host path: under a mapped drive when one holds it (the longest
  // match), else on Z:.
  std::string WindowsPath(std::string_view hostPath) const;

  // A resolved path: where a Windows path lies on the host and how much of it exists.
  struct Resolved {
    std::string given;  // the full Windows path as the caller sees it, before redirection
    std::string full;   // the full Windows path after redirection
    std::string host;   // the host path; existing components in their stored case
    size_t components = 0;
    size_t missingAt = 0;  // index of the first missing component; == components when all exist
    bool parentIsFile = false;  // an existing component before the last is a file
    bool Exists() const { return missingAt == components && !parentIsFile; }
    // The error for a missing target: 2 when only the last name is missing, else 3.
    WinError MissingError() const {
      return (!parentIsFile && missingAt + 1 == components) ? kErrorFileNotFound
                                                            : kErrorPathNotFound;
    }
    bool ParentExists() const { return !parentIsFile && missingAt + 1 >= components; }
  };
  // A host path ("/home/me/x") as the Windows path it stands for (Z:\home\me\x).
  static std::string AsWindowsPath(std::string_view path);
  WinError Resolve(std::string_view path, Resolved& resolved);

 private:
  std::string ApplyRedirection(const std::string& full) const;
  // Key of a host path in the file_meta and short_names tables: relative to the machine folder
  // when inside it.
  std::string MetaKey(const std::string& hostPath) const;
  bool ReadMeta(const std::string& hostPath, int64_t& attributes, int64_t& creation);
  void WriteMeta(const std::string& hostPath, int64_t attributes, int64_t creation);
  // Whether the file (and with children, anything below it) has attributes or a short name on
  // record.
  bool HasMeta(const std::string& hostPath, bool withChildren);
  void DeleteMeta(const std::string& hostPath, bool withChildren);
  // Sets one column ("attributes" or "creation_time"; -1 for the default) of a file's record.
  void UpdateMeta(const std::string& hostPath, const char* column, int64_t value);
  // Sets the archive bit of a file whose record says it is clear.
  void MarkArchive(const std::string& hostPath);
  void MoveMeta(const std::string& from, const std::string& to);
  // An existing path taken apart: its root ("C:"), the host folder of that root, the host names
  // of its components as stored, and the names the caller sees (the same, except that a
  // redirected folder keeps the name the caller used, as Windows shows it).
  struct StoredPath {
    std::string root;
    std::string driveRoot;
    std::vector<std::string> hostNames;
    std::vector<std::string> names;
  };
  WinError Stored(std::string_view path, StoredPath& stored);
  // The 8.3 name of the entry name in a host folder: the name itself when it is one, else the
  // one handed out before, else a new one (with its competing siblings numbered too).
  WinError ShortNameOf(const std::string& folderHost, const std::string& name,
                       std::string& shortName);
  // The stored name of the existing entry of a host folder that has this short name. Windows
  // gives every name its short name when it is made: one that nobody has asked for yet is
  // handed out now, when an entry of the folder would get it.
  bool FindByShortName(const std::string& folderHost, std::string_view shortName,
                       std::string& name);
  bool FindHandedOutShortName(const std::string& folderHost, std::string_view shortName,
                              std::string& name);
  WinError InfoOf(const std::string& hostPath, FileInfo& info);
  WinError CheckWriteable(const Resolved& r);

  Machine& machine_;
  Registry& registry_;
  const bool wow64_;
  std::string systemDir_;     // folded "C:\WINDOWS\SYSTEM32"
  std::string sysWow64Dir_;   // "C:\Windows\SysWOW64"
  std::string sysnativeDir_;  // folded "C:\WINDOWS\SYSNATIVE"
  std::mutex currentMutex_;
  std::string current_ = "C:\\";
  // Folders found before: the folded Windows path of a folder (after redirection) and the host
  // folder it was found at. A hit is checked with one look at the host folder instead of a
  // look at each component of the path, case-insensitive search included.
  std::mutex foldersMutex_;
  std::unordered_map<std::string, std::string> folders_;
  static constexpr size_t kMaxFolders = 4096;
};

}  // namespace tovrin::sandbox
