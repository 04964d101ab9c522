// The version resource of a Windows executable image: the fixed file version that Windows'
// version API reports, and the machine an image is built for. Read from the file's bytes with
// every offset checked, so that a damaged or hostile image gives "no version", never a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace tovrin {

struct FileVersion {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  std::string Text() const;  // "1.2.3.4"
  auto operator<=>(const FileVersion&) const = default;
};

// Reads size bytes at offset; false when the file has fewer.
using ImageReader = std::function<bool(uint64_t offset, size_t size, std::string& out)>;

// The fixed file version of an image (VS_FIXEDFILEINFO), or none.
std::optional<FileVersion> ReadFileVersion(const ImageReader& read);
// The PE machine field of an image (0x14C i386, 0x8664 x64), or none when it is no PE image.
std::optional<uint16_t> ReadImageMachine(const ImageReader& read);

// The names a PE image exports, or none when it is no PE image.
std::optional<std::vector<std::string>> ReadImageExports(const ImageReader& read);

// The same for a file of the file system.
std::optional<FileVersion> ReadFileVersion(FileSystem& files, std::string_view path);
std::optional<uint16_t> ReadImageMachine(FileSystem& files, std::string_view path);
std::optional<std::vector<std::string>> ReadImageExports(FileSystem& files, std::string_view path);

}  // namespace tovrin
