/*
 * Helpers of FileSystem built only on its virtual primitives, so each backend gets them unchanged:
 * folder trees, temporary names, whole-file reads and writes, and attribute tests. Walks that need
 * a root resolve the path through FullPath against the current folder, and a primitive's failure
 * is passed back as its Win32 code.
 */
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>

#include "formats/WinPath.h"

namespace tovrin {

std::string FileSystem::FullPath(std::string_view path) {
  return winpath::FullPath(path, GetCurrentDirectory());
}

WinError FileSystem::CreateDirectories(std::string_view path) {
  const std::string full = FullPath(path);
  std::string root;
  std::vector<std::string> parts;
  if (full.empty() || !winpath::Split(full, root, parts)) return kErrorInvalidName;
  std::vector<std::string> prefix;
  // Each pass adds one component and probes the path so far: an existing folder is passed, a file
  // in the way stops the walk (PathNotFound, or AlreadyExists when it is the last component), and
  // only missing levels are created.
  for (size_t i = 0; i < parts.size(); ++i) {
    prefix.push_back(parts[i]);
    const std::string current = winpath::Join(root, prefix);
    uint32_t attrs = 0;
    const WinError probe = GetAttributes(current, attrs);
    if (probe == kErrorSuccess) {
      if (attrs & kAttrDirectory) continue;
      return i + 1 == parts.size() ? kErrorAlreadyExists : kErrorPathNotFound;
    }
    const WinError made = CreateDirectory(current);
    // Another process may have made it in between; that is what we wanted.
    if (made != kErrorSuccess && made != kErrorAlreadyExists) return made;
  }
  return kErrorSuccess;
}

WinError FileSystem::CreateTempFile(std::string_view folder, std::string_view prefix, uint32_t seed,
                                    std::string& path) {
  path.clear();
  const std::string base = winpath::AddTrailingBackslash(folder) +
                           std::string(prefix.substr(0, std::min<size_t>(prefix.size(), 3)));
  // Numbers run from the seed through all 65535 non-zero values, as Windows searches them.
  uint32_t number = seed & 0xFFFF;
  // Example: seed 0x12345 with prefix "tovrin" starts at "tov2345.tmp"; after FFFF the number
  // wraps to 0, which is skipped to 1, so the 65535 tries visit each non-zero value once.
  for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
    if (number == 0) number = 1;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", number);
    const std::string candidate = base + hex + ".tmp";
    std::unique_ptr<FileHandle> handle;
    const WinError err =
        OpenFile(candidate, FileAccess::Write, FileShare::None, FileDisposition::CreateNew, handle);
    if (err == kErrorSuccess) {
      path = candidate;
      return kErrorSuccess;
    }
    // A folder of that name refuses as "access denied"; a folder we may not write to does the
    // same for every name, and the search stops at once.
    const bool taken = err == kErrorFileExists || err == kErrorAlreadyExists ||
                       (err == kErrorAccessDenied && Exists(candidate));
    if (!taken) return err;
    number = (number + 1) & 0xFFFF;
  }
  // Every number was taken.
  return kErrorFileExists;
}

WinError FileSystem::ReadFile(std::string_view path, std::string& contents) {
  contents.clear();
  std::unique_ptr<FileHandle> handle;
  WinError err =
      OpenFile(path, FileAccess::Read, FileShare::Read, FileDisposition::OpenExisting, handle);
  if (err != kErrorSuccess) return err;
  uint64_t size = 0;
  if ((err = handle->GetSize(size)) != kErrorSuccess) return err;
  // The buffer is sized to the reported size and trimmed to what Read returned, so a file that
  // shrank in between yields only its bytes; on any failure contents is left empty.
  contents.resize(static_cast<size_t>(size));
  size_t read = 0;
  if ((err = handle->Read(0, contents.data(), contents.size(), read)) != kErrorSuccess) {
    contents.clear();
    return err;
  }
  contents.resize(read);
  return kErrorSuccess;
}

WinError FileSystem::WriteFile(std::string_view path, std::string_view contents,
                               Durability durability) {
  std::unique_ptr<FileHandle> handle;
  WinError err =
      OpenFile(path, FileAccess::Write, FileShare::None, FileDisposition::CreateAlways, handle);
  if (err != kErrorSuccess) return err;
  // Empty contents skip the write: CreateAlways has already left an empty file.
  if (!contents.empty() && (err = handle->Write(0, contents.data(), contents.size())) != 0) {
    return err;
  }
  // Only a durable write is flushed; a scratch write returns once written.
  return durability == Durability::Durable ? handle->Flush() : kErrorSuccess;
}

WinError FileSystem::ReplaceFile(std::string_view path, std::string_view contents) {
  const std::string staging = std::string(path) + ".tovrin-new";
  WinError err = WriteFile(staging, contents);
  if (err == kErrorSuccess) err = MoveFile(staging, path, kMoveReplaceExisting);
  // The staging file is removed on any failure, so the target is untouched; the delete's own
  // result is not checked.
  if (err != kErrorSuccess) DeleteFile(staging);
  return err;
}

WinError FileSystem::RemoveTree(std::string_view folder) {
  const std::string full = FullPath(folder);
  // A folder that is a link is removed as one: what it points to is never entered.
  uint32_t self = 0;
  if (GetAttributes(full, self) == kErrorSuccess && (self & kAttrReparsePoint)) {
    return RemoveDirectory(full);
  }
  std::vector<FileInfo> entries;
  const WinError found = FindFiles(winpath::Combine(full, "*"), entries);
  // An empty folder gives FileNotFound from the search, which means nothing to delete.
  if (found != kErrorSuccess && found != kErrorFileNotFound) return found;
  for (const FileInfo& entry : entries) {
    const std::string path = winpath::Combine(full, entry.name);
    const bool link = (entry.attributes & kAttrReparsePoint) != 0;
    if (!link && (entry.attributes & kAttrReadOnly)) {
      // Read-only is cleared before deleting, masked to the bits SetAttributes accepts; a link's
      // flags are left alone, since only the link goes.
      SetAttributes(path, entry.attributes & kAttrSettable & ~kAttrReadOnly);
    }
    const WinError err = !entry.IsDirectory() ? DeleteFile(path)
                         : link               ? RemoveDirectory(path)
                                              : RemoveTree(path);
    // The first failure stops the walk and leaves everything not yet deleted in place.
    if (err != kErrorSuccess) return err;
  }
  uint32_t attrs = 0;
  // The folder's own read-only flag is cleared last, once it is empty.
  if (GetAttributes(full, attrs) == kErrorSuccess && (attrs & kAttrReadOnly)) {
    SetAttributes(full, attrs & kAttrSettable & ~kAttrReadOnly);
  }
  return RemoveDirectory(full);
}

bool FileSystem::Exists(std::string_view path) {
  uint32_t attrs = 0;
  // Any failure of GetAttributes, not only a missing path, counts as not existing.
  return GetAttributes(path, attrs) == kErrorSuccess;
}

bool FileSystem::FileExists(std::string_view path) {
  uint32_t attrs = 0;
  return GetAttributes(path, attrs) == kErrorSuccess && !(attrs & kAttrDirectory);
}

bool FileSystem::DirectoryExists(std::string_view path) {
  uint32_t attrs = 0;
  return GetAttributes(path, attrs) == kErrorSuccess && (attrs & kAttrDirectory);
}

}  // namespace tovrin
