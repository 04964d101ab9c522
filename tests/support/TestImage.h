// Small Windows executable images for tests: a PE32 file with one section, ".rsrc", that holds
// a version resource.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin::test {

inline void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A PE32 image whose version resource says major.minor.release.build.
inline std::string VersionedImage(uint16_t major = 1, uint16_t minor = 2, uint16_t release = 3,
                                  uint16_t build = 4, uint16_t machine = 0x14C) {
  std::string b(0x200 + 0x58 + 92, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  Put16(b, 0x44, machine);
  Put16(b, 0x46, 1);                 // sections
  Put16(b, 0x54, 0xE0);              // optional header size
  Put16(b, 0x58, 0x10B);             // PE32
  Put32(b, 0x58 + 96 + 16, 0x1000);  // resource directory
  Put32(b, 0x58 + 96 + 20, 0x58 + 92);
  const size_t section = 0x58 + 0xE0;
  b.replace(section, 5, ".rsrc");
  Put32(b, section + 8, 0x58 + 92);   // virtual size
  Put32(b, section + 12, 0x1000);     // virtual address
  Put32(b, section + 16, 0x58 + 92);  // raw size
  Put32(b, section + 20, 0x200);      // raw offset
  const size_t r = 0x200;
  Put16(b, r + 14, 1);  // type directory: one id entry, RT_VERSION
  Put32(b, r + 16, 16);
  Put32(b, r + 20, 0x80000000u | 0x18);
  Put16(b, r + 0x18 + 14, 1);
  Put32(b, r + 0x18 + 16, 1);
  Put32(b, r + 0x18 + 20, 0x80000000u | 0x30);
  Put16(b, r + 0x30 + 14, 1);
  Put32(b, r + 0x30 + 16, 0x409);
  Put32(b, r + 0x30 + 20, 0x48);
  Put32(b, r + 0x48, 0x1000 + 0x58);  // data entry
  Put32(b, r + 0x48 + 4, 92);
  const size_t v = r + 0x58;
  Put16(b, v, 92);
  Put16(b, v + 2, 52);
  const std::string key = "VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i)
    Put16(b, v + 6 + 2 * i, static_cast<uint8_t>(key[i]));
  Put32(b, v + 40, 0xFEEF04BDu);
  Put32(b, v + 48, static_cast<uint32_t>(major) << 16 | minor);
  Put32(b, v + 52, static_cast<uint32_t>(release) << 16 | build);
  return b;
}

}  // namespace tovrin::test
