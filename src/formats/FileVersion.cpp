/*
 * Reads facts out of a Windows PE image through an ImageReader callback that fetches a byte range
 * at a file offset: the machine word, the file version from the version resource, and the names in
 * the export name table. ReadHeaders parses the DOS and PE headers, the data directories and the
 * section table on each call. FileOffset then maps RVAs to file offsets, and later reads are
 * placed only through these section checks. The FileSystem overloads open the file for reading and
 * wrap the handle as the reader for one call.
 */
#include "formats/FileVersion.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tovrin {
namespace {

uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

struct Section {
  // The field order differs from the section header's layout, where the virtual size is at offset
  // 8, the address at 12, the raw size at 16 and the raw offset at 20.
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// The headers of a PE image: where its sections lie and its resource directory.
struct Image {
  uint16_t machine = 0;
  uint32_t exportRva = 0;
  uint32_t exportSize = 0;
  uint32_t resourceRva = 0;
  uint32_t resourceSize = 0;
  std::vector<Section> sections;
};

std::optional<Image> ReadHeaders(const ImageReader& read) {
  std::string dos;
  if (!read(0, 64, dos) || dos.compare(0, 2, "MZ") != 0) return std::nullopt;
  const uint32_t peAt = U32(dos, 0x3C);
  std::string pe;
  if (!read(peAt, 24, pe) || pe.compare(0, 4, std::string("PE\0\0", 4)) != 0) return std::nullopt;
  Image image;
  image.machine = U16(pe, 4);
  const uint16_t sectionCount = U16(pe, 6);
  const uint16_t optionalSize = U16(pe, 20);
  std::string optional;
  if (optionalSize < 2 || !read(uint64_t{peAt} + 24, optionalSize, optional)) return image;
  const uint16_t magic = U16(optional, 0);
  // The data directories start 96 bytes into a PE32 optional header (magic 0x10B) and 112 bytes
  // into a PE32+ one (0x20B). Each directory is 8 bytes: an RVA and a size.
  const size_t directories = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
  // The export table is the first data directory, the resource table the third.
  if (directories != 0 && optional.size() >= directories + 8) {
    image.exportRva = U32(optional, directories);
    image.exportSize = U32(optional, directories + 4);
  }
  if (directories != 0 && optional.size() >= directories + 3 * 8) {
    image.resourceRva = U32(optional, directories + 2 * 8);
    image.resourceSize = U32(optional, directories + 2 * 8 + 4);
  }
  std::string table;
  // With more than 96 sections the table is not read, so the image has no sections and every later
  // RVA lookup fails.
  if (sectionCount > 96 ||
      !read(uint64_t{peAt} + 24 + optionalSize, size_t{sectionCount} * 40, table)) {
    return image;
  }
  for (size_t i = 0; i < sectionCount; ++i) {
    image.sections.push_back({U32(table, i * 40 + 12), U32(table, i * 40 + 8),
                              U32(table, i * 40 + 20), U32(table, i * 40 + 16)});
  }
  return image;
}

// The file offset of an RVA, within the raw data of its section.
std::optional<uint64_t> FileOffset(const Image& image, uint32_t rva, uint32_t size) {
  for (const Section& s : image.sections) {
    // The range must lie within the section's larger extent and also within its raw data. With
    // address 0x1000, raw offset 0x400 and raw size 0x200, RVA 0x1010 of 16 bytes maps to 0x410,
    // while 0x11F8 of 16 bytes fails.
    const uint64_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && uint64_t{rva} + size <= uint64_t{s.virtualAddress} + extent &&
        uint64_t{rva} - s.virtualAddress + size <= s.rawSize) {
      return uint64_t{s.rawOffset} + (rva - s.virtualAddress);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string FileVersion::Text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
         std::to_string(build);
}

std::optional<uint16_t> ReadImageMachine(const ImageReader& read) {
  const std::optional<Image> image = ReadHeaders(read);
  if (!image) return std::nullopt;
  return image->machine;
}

std::optional<FileVersion> ReadFileVersion(const ImageReader& read) {
  const std::optional<Image> image = ReadHeaders(read);
  if (!image || image->resourceRva == 0 || image->resourceSize < 16) return std::nullopt;
  // The resource section is read whole, capped at 64 MiB, so the offsets in the tree index into
  // res.
  const uint32_t size = std::min<uint32_t>(image->resourceSize, 64 * 1024 * 1024);
  const std::optional<uint64_t> at = FileOffset(*image, image->resourceRva, size);
  std::string res;
  if (!at || !read(*at, size, res)) return std::nullopt;
  // The resource tree: type RT_VERSION (16), then its first name, then its first language.
  const auto entry = [&](uint32_t directory,
                         std::optional<uint32_t> id) -> std::optional<uint32_t> {
    if (uint64_t{directory} + 16 > res.size()) return std::nullopt;
    // A directory is 16 header bytes, with the named and ID entry counts at 12 and 14, followed by
    // 8-byte entries: a name or ID, then an offset whose high bit marks a subdirectory. With no id
    // the first entry is taken; otherwise only an ID entry equal to id matches.
    const uint32_t count = uint32_t{U16(res, directory + 12)} + U16(res, directory + 14);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t e = uint64_t{directory} + 16 + uint64_t{i} * 8;
      if (e + 8 > res.size()) return std::nullopt;
      const uint32_t name = U32(res, e);
      if (!id || (!(name & 0x80000000u) && name == *id)) return U32(res, e + 4);
    }
    return std::nullopt;
  };
  std::optional<uint32_t> next = entry(0, 16);
  for (int level = 0; level < 2 && next; ++level) {
    if (!(*next & 0x80000000u)) return std::nullopt;  // a subdirectory is expected here
    next = entry(*next & 0x7FFFFFFFu, std::nullopt);
  }
  // The leaf must be a data entry. Its RVA is an image address, mapped again through the sections,
  // not an offset into res.
  if (!next || (*next & 0x80000000u) || uint64_t{*next} + 8 > res.size()) return std::nullopt;
  const uint32_t dataRva = U32(res, *next);
  const uint32_t dataSize = U32(res, *next + 4);
  if (dataSize < 40 || dataSize > size) return std::nullopt;
  const std::optional<uint64_t> dataAt = FileOffset(*image, dataRva, dataSize);
  std::string info;
  if (!dataAt || !read(*dataAt, dataSize, info)) return std::nullopt;
  // VS_VERSIONINFO: three words, the key "VS_VERSION_INFO" in UTF-16 with its terminator,
  // padding to 32 bits, then VS_FIXEDFILEINFO.
  const size_t fixed = (6 + 16 * 2 + 3) & ~size_t{3};
  if (U16(info, 2) < 52 || fixed + 52 > info.size()) return std::nullopt;
  if (U32(info, fixed) != 0xFEEF04BDu) return std::nullopt;
  // The version's most and least significant halves follow the signature, at 8 and 12. For
  // example, 0x00030001 and 0x00020007 give 3.1.2.7.
  const uint32_t ms = U32(info, fixed + 8);
  const uint32_t ls = U32(info, fixed + 12);
  return FileVersion{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
                     static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
}

namespace {

ImageReader FileReader(FileSystem& files, std::string_view path,
                       std::unique_ptr<FileHandle>& handle) {
  if (files.OpenFile(path, FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting,
                     handle) != kErrorSuccess) {
    handle.reset();
  }
  // The reader captures handle by reference, so it works only while the caller's handle lives;
  // each wrapper keeps the handle on its own frame for its one call. If the file failed to open,
  // every read fails.
  return [&handle](uint64_t offset, size_t size, std::string& out) {
    if (!handle) return false;
    out.assign(size, '\0');
    size_t got = 0;
    return handle->Read(offset, out.data(), size, got) == kErrorSuccess && got == size;
  };
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(FileSystem& files, std::string_view path) {
  std::unique_ptr<FileHandle> handle;
  return ReadFileVersion(FileReader(files, path, handle));
}

std::optional<std::vector<std::string>> ReadImageExports(const ImageReader& read) {
  const std::optional<Image> image = ReadHeaders(read);
  if (!image) return std::nullopt;
  std::vector<std::string> names;
  // A missing export table or an unreadable directory gives an empty list, not nullopt. Nullopt is
  // kept for an image whose headers do not read.
  if (image->exportRva == 0 || image->exportSize < 40) return names;
  const std::optional<uint64_t> at = FileOffset(*image, image->exportRva, 40);
  std::string directory;
  if (!at || !read(*at, 40, directory)) return names;
  // Bounded, so that a hostile count cannot make the reader allocate without end.
  const uint32_t count = std::min<uint32_t>(U32(directory, 24), 65536);
  // The export directory keeps its name count at 24 and the RVA of its table of name RVAs at 32.
  const std::optional<uint64_t> table = FileOffset(*image, U32(directory, 32), count * 4);
  std::string rvas;
  if (!table || !read(*table, size_t{count} * 4, rvas)) return names;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t rva = U32(rvas, size_t{i} * 4);
    // A name ends at its zero, within its section.
    std::string name;
    for (const Section& section : image->sections) {
      // Each name is read from the section holding its RVA, at most 512 bytes and no further than
      // the section's raw data, and cut at its first zero. A name in no section, or one that fails
      // to read, is skipped.
      if (rva < section.virtualAddress || rva - section.virtualAddress >= section.rawSize) continue;
      const uint32_t room =
          std::min<uint32_t>(section.rawSize - (rva - section.virtualAddress), 512);
      std::string bytes;
      if (read(uint64_t{section.rawOffset} + (rva - section.virtualAddress), room, bytes)) {
        name = bytes.substr(0, bytes.find('\0'));
      }
      break;
    }
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::vector<std::string>> ReadImageExports(FileSystem& files, std::string_view path) {
  std::unique_ptr<FileHandle> handle;
  return ReadImageExports(FileReader(files, path, handle));
}

std::optional<uint16_t> ReadImageMachine(FileSystem& files, std::string_view path) {
  std::unique_ptr<FileHandle> handle;
  return ReadImageMachine(FileReader(files, path, handle));
}

}  // namespace tovrin
