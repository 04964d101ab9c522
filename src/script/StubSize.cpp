/*
 * Finds where data appended to an executable begins, as the largest end offset among the regions
 * its ELF or PE headers describe. ComputeStubSize checks the first bytes and passes an ImageRead
 * callback to the parser for that format. The parser reads integers through Reader, which fetches
 * and caches one 4096-byte page at a time, so only the pages holding headers are read. Every
 * offset and length taken from the headers passes a bounds check that throws DamagedScriptError
 * instead of reading past the file. ReadAppendedData connects the callback to an open FileHandle
 * and then reads the tail from the stub end to the file size.
 */
#include "script/StubSize.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "script/EngineError.h"

namespace tovrin {
namespace {

// Bounds-checked reads of little- or big-endian integers from the image. Only the headers are
// read, a page at a time: an engine with its debugging sections runs to tens of megabytes.
class Reader {
 public:
  // Starts in the given byte order; ELF switches it with SetBigEndian once the encoding byte is
  // known, while PE stays little-endian.
  Reader(uint64_t size, const ImageRead& read, bool bigEndian)
      : size_(size), read_(read), big_(bigEndian) {}

  uint64_t Read(uint64_t offset, int size, const char* what) const {
    // Written as a subtraction so that offset + size cannot wrap. Example: offset 10 and size 4 in
    // a 12-byte file give 12 - 10 = 2 < 4, which throws.
    if (offset > size_ || size_ - offset < static_cast<uint64_t>(size)) {
      throw DamagedScriptError(std::string("the executable's ") + what + " lies beyond its end");
    }
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t byte = Byte(offset + i, what);
      // Example with the bytes 01 02: little-endian gives 0x0201 and big-endian gives 0x0102.
      v |= big_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
    }
    return v;
  }
  // The end of a region, which must lie inside the file.
  uint64_t End(uint64_t offset, uint64_t size, const char* what) const {
    // The same wrap-free test for a region; a region of size zero ending exactly at the file end
    // is accepted.
    if (offset > size_ || size > size_ - offset) {
      throw DamagedScriptError(std::string("the executable's ") + what + " lies beyond its end");
    }
    return offset + size;
  }
  uint64_t size() const { return size_; }
  // The byte order, once the header has told it.
  void SetBigEndian(bool bigEndian) { big_ = bigEndian; }

 private:
  static constexpr uint64_t kPage = 4096;

  // Holds only one page. pageNumber_ starts at UINT64_MAX so the first read always loads. Read has
  // already checked bounds, so start lies inside the file and the last page is shortened: page 1
  // of a 5000-byte file is 904 bytes.
  uint64_t Byte(uint64_t offset, const char* what) const {
    const uint64_t page = offset / kPage;
    if (page != pageNumber_) {
      const uint64_t start = page * kPage;
      const size_t length = static_cast<size_t>(std::min(kPage, size_ - start));
      // A page shorter than asked means the file shrank or the read failed, and either one throws.
      if (!read_(start, length, pageBytes_) || pageBytes_.size() != length) {
        throw DamagedScriptError(std::string("the executable's ") + what + " cannot be read");
      }
      pageNumber_ = page;
    }
    return static_cast<unsigned char>(pageBytes_[offset - page * kPage]);
  }

  uint64_t size_;
  const ImageRead& read_;
  bool big_;
  // Mutable so that the const Read can refill the cache.
  mutable uint64_t pageNumber_ = UINT64_MAX;
  mutable std::string pageBytes_;
};

uint64_t ElfStubSize(uint64_t imageSize, const ImageRead& read) {
  // 16 bytes cover the identification bytes; the class is at offset 4 and the byte order at offset
  // 5.
  if (imageSize < 16) throw DamagedScriptError("the ELF header is cut off");
  Reader r(imageSize, read, false);
  const uint64_t elfClass = r.Read(4, 1, "ELF header");
  const uint64_t encoding = r.Read(5, 1, "ELF header");
  if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2)) {
    throw DamagedScriptError("the ELF header names an unknown class or byte order");
  }
  const bool is64 = elfClass == 2;
  // In the ELF standard, class 2 is the 64-bit layout and encoding 2 is big-endian; the field
  // offsets below follow the 32- or 64-bit header layout.
  r.SetBigEndian(encoding == 2);
  const int word = is64 ? 8 : 4;
  const uint64_t headerSize = is64 ? 64 : 52;
  const uint64_t phoff = r.Read(is64 ? 32 : 28, word, "ELF header");
  const uint64_t shoff = r.Read(is64 ? 40 : 32, word, "ELF header");
  const uint64_t phentsize = r.Read(is64 ? 54 : 42, 2, "ELF header");
  uint64_t phnum = r.Read(is64 ? 56 : 44, 2, "ELF header");
  const uint64_t shentsize = r.Read(is64 ? 58 : 46, 2, "ELF header");
  uint64_t shnum = r.Read(is64 ? 60 : 48, 2, "ELF header");

  uint64_t end = r.End(0, headerSize, "ELF header");
  // Rejects table offsets past the file before either is used to find section 0.
  if (phoff > r.size() || shoff > r.size()) {
    throw DamagedScriptError("the executable's header tables lie beyond its end");
  }
  // Section and program header counts too large for the header live in section 0.
  if (shoff != 0 && shnum == 0) shnum = r.Read(shoff + (is64 ? 32 : 20), word, "section header");
  if (shoff != 0 && phnum == 0xFFFF) phnum = r.Read(shoff + (is64 ? 44 : 28), 4, "section header");
  if (phnum > 0) {
    if (phentsize < (is64 ? 56u : 32u)) throw DamagedScriptError("bad ELF program header size");
    // phnum is at most 32 bits and phentsize at most 16, so their product cannot overflow before
    // End checks it.
    end = std::max(end, r.End(phoff, phnum * phentsize, "program header table"));
    for (uint64_t i = 0; i < phnum; ++i) {
      const uint64_t ph = phoff + i * phentsize;
      // p_offset and p_filesz: only the bytes a segment occupies in the file count.
      const uint64_t offset = r.Read(ph + (is64 ? 8 : 4), word, "program header");
      const uint64_t filesz = r.Read(ph + (is64 ? 32 : 16), word, "program header");
      end = std::max(end, r.End(offset, filesz, "segment"));
    }
  }
  if (shnum > 0) {
    // Capping shnum at size / shentsize keeps the product from overflowing, even when the count
    // came from section 0 as a full word, and bounds the loop by the file size.
    if (shentsize < (is64 ? 64u : 40u) || shnum > r.size() / shentsize) {
      throw DamagedScriptError("bad ELF section header table");
    }
    end = std::max(end, r.End(shoff, shnum * shentsize, "section header table"));
    for (uint64_t i = 0; i < shnum; ++i) {
      const uint64_t sh = shoff + i * shentsize;
      const uint64_t type = r.Read(sh + 4, 4, "section header");
      if (type == 8 || type == 0) continue;  // SHT_NOBITS and SHT_NULL take no file space
      const uint64_t offset = r.Read(sh + (is64 ? 24 : 16), word, "section header");
      const uint64_t size = r.Read(sh + (is64 ? 32 : 20), word, "section header");
      end = std::max(end, r.End(offset, size, "section"));
    }
  }
  // At least the header size and never past the file, because every region passed through End.
  return end;
}

uint64_t PeStubSize(uint64_t imageSize, const ImageRead& read) {
  const Reader r(imageSize, read, false);
  // The DOS header holds the offset of the PE signature at 0x3C.
  const uint64_t peOffset = r.Read(0x3C, 4, "DOS header");
  if (r.Read(peOffset, 4, "PE header") != 0x00004550) {
    throw DamagedScriptError("the PE signature is missing");
  }
  // The COFF header follows the 4-byte signature. It holds the section count at +2 and the
  // optional header size at +16, and is 20 bytes long. The section table follows the optional
  // header in 40-byte entries, with SizeOfRawData at 0x10 and PointerToRawData at 0x14.
  const uint64_t coff = peOffset + 4;
  const uint64_t sections = r.Read(coff + 2, 2, "COFF header");
  const uint64_t optionalSize = r.Read(coff + 16, 2, "COFF header");
  const uint64_t optional = coff + 20;
  const uint64_t table = optional + optionalSize;
  // The section table itself is part of the stub; at most 65535 entries of 40 bytes, so the
  // product cannot overflow.
  uint64_t end = r.End(table, sections * 40, "section table");
  for (uint64_t i = 0; i < sections; ++i) {
    const uint64_t header = table + i * 40;
    const uint64_t size = r.Read(header + 0x10, 4, "section header");
    const uint64_t pointer = r.Read(header + 0x14, 4, "section header");
    end = std::max(end, r.End(pointer, size, "section"));
  }
  // A signed engine keeps its certificate table behind the sections: it is part of the stub.
  if (optionalSize >= 2) {
    const uint64_t magic = r.Read(optional, 2, "optional header");
    // 0x20B marks the PE32+ optional header, where NumberOfRvaAndSizes sits at 108 instead of 92.
    // Eight-byte data directories follow it, and the certificate table is the fifth (index 4);
    // hence the count must exceed 4 and the skip is 4 * 8. The size tests keep that entry inside
    // the optional header.
    const uint64_t countAt = magic == 0x20B ? 108 : 92;
    if (optionalSize >= countAt + 4 && r.Read(optional + countAt, 4, "optional header") > 4 &&
        optionalSize >= countAt + 4 + 5 * 8) {
      const uint64_t certificate = optional + countAt + 4 + 4 * 8;
      const uint64_t offset = r.Read(certificate, 4, "data directory");
      const uint64_t size = r.Read(certificate + 4, 4, "data directory");
      // A zero offset or size means the image has no certificate table; its offset is a file
      // offset, not a virtual address.
      if (offset != 0 && size != 0) end = std::max(end, r.End(offset, size, "certificate table"));
    }
  }
  return end;
}

}  // namespace

uint64_t ComputeStubSize(uint64_t imageSize, const ImageRead& read) {
  std::string magic;
  // Files shorter than 4 bytes read only what exists; the shorter string then fails the ELF
  // comparison.
  const size_t magicSize = static_cast<size_t>(std::min<uint64_t>(imageSize, 4));
  if (!read(0, magicSize, magic) || magic.size() != magicSize) {
    throw DamagedScriptError("the executable cannot be read");
  }
  // The literal is split so the hex escape ends at 7F instead of absorbing the E that follows.
  if (magic ==
      "\x7F"
      "ELF") {
    return ElfStubSize(imageSize, read);
  }
  // A file with "MZ" but too short for the DOS header fails in PeStubSize at offset 0x3C.
  if (magic.substr(0, 2) == "MZ") return PeStubSize(imageSize, read);
  throw DamagedScriptError("the executable is neither an ELF nor a PE image");
}

uint64_t ComputeStubSize(std::string_view image) {
  // substr clamps the count at the end of the view, matching ImageRead's allowance for fewer bytes
  // past the end.
  return ComputeStubSize(image.size(), [&](uint64_t offset, size_t size, std::string& out) {
    out.assign(image.substr(static_cast<size_t>(offset), size));
    return true;
  });
}

// Opens the file for reading, takes its size, computes the stub from page reads of the headers,
// then reads the tail in one call; the handle closes when it goes out of scope, also when
// ComputeStubSize throws.
WinError ReadAppendedData(FileSystem& files, std::string_view path, std::string& appended) {
  appended.clear();
  std::unique_ptr<FileHandle> handle;
  WinError err = files.OpenFile(path, FileAccess::Read, FileShare::Read,
                                FileDisposition::OpenExisting, handle);
  if (err != kErrorSuccess) return err;
  uint64_t size = 0;
  if ((err = handle->GetSize(size)) != kErrorSuccess) return err;
  const auto read = [&](uint64_t offset, size_t length, std::string& out) {
    out.resize(length);
    size_t got = 0;
    if (handle->Read(offset, out.data(), length, got) != kErrorSuccess) return false;
    out.resize(got);
    return true;
  };
  // The stub never exceeds size because every region passed through End, so size - stub cannot
  // underflow. Example: a 10000-byte file with a 9000-byte stub yields 1000 appended bytes; a stub
  // equal to the size yields empty data.
  const uint64_t stub = ComputeStubSize(size, read);
  if (!read(stub, static_cast<size_t>(size - stub), appended) || appended.size() != size - stub) {
    appended.clear();
    return kErrorIoDevice;  // it changed or could not be read while we read it
  }
  return kErrorSuccess;
}

}  // namespace tovrin
