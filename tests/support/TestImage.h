// Small Windows executable images for tests: a PE32 file with one section, ".rsrc", that holds
// a version resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::test {

inline void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A PE32 image (PE32+ when asked, as 64-bit images are) whose version resource says
// major.minor.release.build.
inline std::string VersionedImage(uint16_t major = 1, uint16_t minor = 2, uint16_t release = 3,
                                  uint16_t build = 4, uint16_t machine = 0x14C,
                                  bool pe32Plus = false) {
  // The optional header of PE32+ is longer, with its data directories further in.
  const size_t optionalSize = pe32Plus ? 0xF0 : 0xE0;
  const size_t directories = 0x58 + (pe32Plus ? 112 : 96);
  std::string b(0x200 + 0x58 + 92, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  Put16(b, 0x44, machine);
  Put16(b, 0x46, 1);  // sections
  Put16(b, 0x54, static_cast<uint32_t>(optionalSize));
  Put16(b, 0x58, pe32Plus ? 0x20B : 0x10B);
  Put32(b, directories + 16, 0x1000);  // resource directory
  Put32(b, directories + 20, 0x58 + 92);
  const size_t section = 0x58 + optionalSize;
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

// A PE32 image whose one section, ".edata", exports functions of these names.
inline std::string ExportingImage(const std::vector<std::string>& names) {
  std::string data(40 + 4 * names.size(), '\0');  // the export directory, then the name table
  Put32(data, 24, static_cast<uint32_t>(names.size()));
  Put32(data, 32, 0x1000 + 40);
  for (size_t i = 0; i < names.size(); ++i) {
    Put32(data, 40 + 4 * i, static_cast<uint32_t>(0x1000 + data.size()));
    data += names[i] + '\0';
  }
  std::string b(0x200, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  Put16(b, 0x44, 0x14C);
  Put16(b, 0x46, 1);
  Put16(b, 0x54, 0xE0);
  Put16(b, 0x58, 0x10B);
  Put32(b, 0x58 + 96, 0x1000);  // export directory
  Put32(b, 0x58 + 96 + 4, static_cast<uint32_t>(data.size()));
  const size_t section = 0x58 + 0xE0;
  b.replace(section, 6, ".edata");
  Put32(b, section + 8, static_cast<uint32_t>(data.size()));
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, static_cast<uint32_t>(data.size()));
  Put32(b, section + 20, 0x200);
  return b + data;
}

// A type library in the MSFT format with no type infos: its GUID (16 bytes as stored), name,
// documentation string and help file.
inline std::string TypeLibImage(const std::string& guid, uint16_t major, uint16_t minor,
                                uint32_t lcid, const std::string& name,
                                const std::string& helpString, const std::string& helpFile,
                                uint32_t system = 1) {
  std::string b(84 + 15 * 16, '\0');
  b.replace(0, 4, "MSFT");
  Put32(b, 4, 0x00010002);
  Put32(b, 12, lcid);
  Put32(b, 20, system);
  Put16(b, 24, major);
  Put16(b, 26, minor);
  Put32(b, 28, 8);  // flags
  const auto segment = [&](size_t index, const std::string& bytes) {
    Put32(b, 84 + index * 16, static_cast<uint32_t>(b.size()));
    Put32(b, 84 + index * 16 + 4, static_cast<uint32_t>(bytes.size()));
    b += bytes;
  };
  std::string guids = guid + std::string(8, '\xFF');
  segment(5, guids);
  std::string names(12, '\xFF');
  Put32(names, 8, static_cast<uint32_t>(name.size()));
  names += name;
  segment(7, names);
  std::string strings(2, '\0');
  Put16(strings, 0, static_cast<uint32_t>(helpString.size()));
  strings += helpString;
  const uint32_t helpFileAt = static_cast<uint32_t>(strings.size());
  std::string file(2, '\0');
  Put16(file, 0, static_cast<uint32_t>(helpFile.size()));
  strings += file + helpFile;
  segment(8, strings);
  Put32(b, 36, 0);  // documentation string
  Put32(b, 60, helpFileAt);
  return b;
}

}  // namespace tovrin::test
