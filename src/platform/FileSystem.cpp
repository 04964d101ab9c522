#include "platform/FileSystem.h"

#include "platform/WinPath.h"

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

WinError FileSystem::ReadFile(std::string_view path, std::string& contents) {
  contents.clear();
  std::unique_ptr<FileHandle> handle;
  WinError err =
      OpenFile(path, FileAccess::Read, FileShare::Read, FileDisposition::OpenExisting, handle);
  if (err != kErrorSuccess) return err;
  uint64_t size = 0;
  if ((err = handle->GetSize(size)) != kErrorSuccess) return err;
  contents.resize(static_cast<size_t>(size));
  size_t read = 0;
  if ((err = handle->Read(0, contents.data(), contents.size(), read)) != kErrorSuccess) {
    contents.clear();
    return err;
  }
  contents.resize(read);
  return kErrorSuccess;
}

WinError FileSystem::WriteFile(std::string_view path, std::string_view contents) {
  std::unique_ptr<FileHandle> handle;
  WinError err =
      OpenFile(path, FileAccess::Write, FileShare::None, FileDisposition::CreateAlways, handle);
  if (err != kErrorSuccess) return err;
  if (!contents.empty() && (err = handle->Write(0, contents.data(), contents.size())) != 0) {
    return err;
  }
  return handle->Flush();
}

WinError FileSystem::RemoveTree(std::string_view folder) {
  const std::string full = FullPath(folder);
  std::vector<FileInfo> entries;
  const WinError found = FindFiles(winpath::Combine(full, "*"), entries);
  if (found != kErrorSuccess && found != kErrorFileNotFound) return found;
  for (const FileInfo& entry : entries) {
    const std::string path = winpath::Combine(full, entry.name);
    const bool link = (entry.attributes & kAttrReparsePoint) != 0;
    if (!link && (entry.attributes & kAttrReadOnly)) {
      SetAttributes(path, entry.attributes & kAttrSettable & ~kAttrReadOnly);
    }
    const WinError err = !entry.IsDirectory() ? DeleteFile(path)
                         : link               ? RemoveDirectory(path)
                                              : RemoveTree(path);
    if (err != kErrorSuccess) return err;
  }
  uint32_t attrs = 0;
  if (GetAttributes(full, attrs) == kErrorSuccess && (attrs & kAttrReadOnly)) {
    SetAttributes(full, attrs & kAttrSettable & ~kAttrReadOnly);
  }
  return RemoveDirectory(full);
}

bool FileSystem::Exists(std::string_view path) {
  uint32_t attrs = 0;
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
