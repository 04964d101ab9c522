#include "script/StubSize.h"

#include <algorithm>
#include <string>

#include "script/EngineError.h"

namespace tovrin {
namespace {

// Bounds-checked reads of little- or big-endian integers from the image.
class Reader {
 public:
  Reader(std::string_view data, bool bigEndian) : data_(data), big_(bigEndian) {}

  uint64_t Read(uint64_t offset, int size, const char* what) const {
    if (offset > data_.size() || data_.size() - offset < static_cast<uint64_t>(size)) {
      throw DamagedScriptError(std::string("the executable's ") + what + " lies beyond its end");
    }
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t byte = static_cast<unsigned char>(data_[offset + i]);
      v |= big_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
    }
    return v;
  }
  // The end of a region, which must lie inside the file.
  uint64_t End(uint64_t offset, uint64_t size, const char* what) const {
    if (offset > data_.size() || size > data_.size() - offset) {
      throw DamagedScriptError(std::string("the executable's ") + what + " lies beyond its end");
    }
    return offset + size;
  }
  uint64_t size() const { return data_.size(); }

 private:
  std::string_view data_;
  bool big_;
};

uint64_t ElfStubSize(std::string_view image) {
  if (image.size() < 16) throw DamagedScriptError("the ELF header is cut off");
  const int elfClass = image[4];
  const int encoding = image[5];
  if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2)) {
    throw DamagedScriptError("the ELF header names an unknown class or byte order");
  }
  const bool is64 = elfClass == 2;
  const Reader r(image, encoding == 2);
  const int word = is64 ? 8 : 4;
  const uint64_t headerSize = is64 ? 64 : 52;
  const uint64_t phoff = r.Read(is64 ? 32 : 28, word, "ELF header");
  const uint64_t shoff = r.Read(is64 ? 40 : 32, word, "ELF header");
  const uint64_t phentsize = r.Read(is64 ? 54 : 42, 2, "ELF header");
  uint64_t phnum = r.Read(is64 ? 56 : 44, 2, "ELF header");
  const uint64_t shentsize = r.Read(is64 ? 58 : 46, 2, "ELF header");
  uint64_t shnum = r.Read(is64 ? 60 : 48, 2, "ELF header");

  uint64_t end = r.End(0, headerSize, "ELF header");
  if (phoff > r.size() || shoff > r.size()) {
    throw DamagedScriptError("the executable's header tables lie beyond its end");
  }
  // Section and program header counts too large for the header live in section 0.
  if (shoff != 0 && shnum == 0) shnum = r.Read(shoff + (is64 ? 32 : 20), word, "section header");
  if (shoff != 0 && phnum == 0xFFFF) phnum = r.Read(shoff + (is64 ? 44 : 28), 4, "section header");
  if (phnum > 0) {
    if (phentsize < (is64 ? 56u : 32u)) throw DamagedScriptError("bad ELF program header size");
    end = std::max(end, r.End(phoff, phnum * phentsize, "program header table"));
    for (uint64_t i = 0; i < phnum; ++i) {
      const uint64_t ph = phoff + i * phentsize;
      const uint64_t offset = r.Read(ph + (is64 ? 8 : 4), word, "program header");
      const uint64_t filesz = r.Read(ph + (is64 ? 32 : 16), word, "program header");
      end = std::max(end, r.End(offset, filesz, "segment"));
    }
  }
  if (shnum > 0) {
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
  return end;
}

uint64_t PeStubSize(std::string_view image) {
  const Reader r(image, false);
  const uint64_t peOffset = r.Read(0x3C, 4, "DOS header");
  if (r.Read(peOffset, 4, "PE header") != 0x00004550) {
    throw DamagedScriptError("the PE signature is missing");
  }
  const uint64_t coff = peOffset + 4;
  const uint64_t sections = r.Read(coff + 2, 2, "COFF header");
  const uint64_t optionalSize = r.Read(coff + 16, 2, "COFF header");
  const uint64_t optional = coff + 20;
  const uint64_t table = optional + optionalSize;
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
    const uint64_t countAt = magic == 0x20B ? 108 : 92;
    if (optionalSize >= countAt + 4 && r.Read(optional + countAt, 4, "optional header") > 4 &&
        optionalSize >= countAt + 4 + 5 * 8) {
      const uint64_t certificate = optional + countAt + 4 + 4 * 8;
      const uint64_t offset = r.Read(certificate, 4, "data directory");
      const uint64_t size = r.Read(certificate + 4, 4, "data directory");
      if (offset != 0 && size != 0) end = std::max(end, r.End(offset, size, "certificate table"));
    }
  }
  return end;
}

}  // namespace

uint64_t ComputeStubSize(std::string_view image) {
  if (image.size() >= 4 && image.substr(0, 4) ==
                               "\x7F"
                               "ELF")
    return ElfStubSize(image);
  if (image.size() >= 2 && image.substr(0, 2) == "MZ") return PeStubSize(image);
  throw DamagedScriptError("the executable is neither an ELF nor a PE image");
}

}  // namespace tovrin
