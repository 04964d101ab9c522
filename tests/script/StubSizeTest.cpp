/*
 * Builds small ELF and PE images in memory and checks that ComputeStubSize returns the end of the
 * last byte their headers account for, ignoring any bytes appended after it, and throws
 * DamagedScriptError for headers that are cut off, of neither format or that point past the image.
 * Image writes fixed-width integers in one byte order, and Elf and Pe use it to place header
 * fields at their format offsets. ReadAppendedData is checked on a test machine's file system: it
 * returns the bytes past the stub, or an error code for a missing file.
 */
#include "script/StubSize.h"

#include <gtest/gtest.h>

#include "script/EngineError.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

// Writes integers into a byte image in one byte order.
class Image {
 public:
  // The buffer starts zero-filled, so every header field the builders never write reads as zero.
  Image(size_t size, bool bigEndian) : bytes(size, '\0'), big_(bigEndian) {}
  // Writes the low size bytes of value; for example Put(0, 0x0102, 2) gives shift 0 then 8 when
  // little-endian (bytes 02 01), and shift 8 then 0 when big-endian (bytes 01 02).
  void Put(size_t offset, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = big_ ? 8 * (size - 1 - i) : 8 * i;
      bytes[offset + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  }
  std::string bytes;

 private:
  bool big_;
};

// An ELF image: header, one program header (a segment at 0x100 of 0x80 bytes), and three
// sections (the null section, PROGBITS up to 0x300 and a NOBITS one claiming far more) with
// their table at 0x400.
std::string Elf(bool is64, bool bigEndian) {
  // An ELF64 section header entry is 64 bytes and an ELF32 one 40, so the table ends at 0x4C0 or
  // 0x478, past every other part.
  const size_t shentsize = is64 ? 64 : 40;
  Image img(0x400 + 3 * shentsize, bigEndian);
  img.bytes.replace(0, 4,
                    "\x7F"
                    "ELF");
  // The ELF identification bytes: class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2
  // big-endian.
  img.bytes[4] = is64 ? 2 : 1;
  img.bytes[5] = bigEndian ? 2 : 1;
  const int w = is64 ? 8 : 4;
  // The program header sits at 0x40 in ELF32 and 0x60 in ELF64, past the file header of either
  // class.
  img.Put(is64 ? 32 : 28, 0x40 + (is64 ? 32 : 0), w);  // e_phoff
  img.Put(is64 ? 40 : 32, 0x400, w);                   // e_shoff
  img.Put(is64 ? 54 : 42, is64 ? 56 : 32, 2);          // e_phentsize
  img.Put(is64 ? 56 : 44, 1, 2);                       // e_phnum
  img.Put(is64 ? 58 : 46, shentsize, 2);               // e_shentsize
  img.Put(is64 ? 60 : 48, 3, 2);                       // e_shnum
  const size_t ph = 0x40 + (is64 ? 32 : 0);
  img.Put(ph + (is64 ? 8 : 4), 0x100, w);   // p_offset
  img.Put(ph + (is64 ? 32 : 16), 0x80, w);  // p_filesz
  const size_t sh1 = 0x400 + shentsize;
  img.Put(sh1 + 4, 1, 4);                     // PROGBITS
  img.Put(sh1 + (is64 ? 24 : 16), 0x200, w);  // sh_offset
  img.Put(sh1 + (is64 ? 32 : 20), 0x100, w);  // sh_size
  const size_t sh2 = sh1 + shentsize;
  img.Put(sh2 + 4, 8, 4);  // NOBITS: takes no file space
  // Counted as file data, this section would end near 1 MiB; the expected stub stays at the end of
  // the section table.
  img.Put(sh2 + (is64 ? 24 : 16), 0x300, w);
  img.Put(sh2 + (is64 ? 32 : 20), 0x100000, w);
  return img.bytes;
}

// A PE image with two sections (the last ending at 0x600) and optionally a certificate table
// at 0x600 of 0x50 bytes.
std::string Pe(bool plus, bool signedImage) {
  // The two sections fill the image to 0x600, and a signed image adds the 0x50 certificate bytes
  // after them, ending at 0x650.
  Image img(signedImage ? 0x650 : 0x600, false);
  img.bytes.replace(0, 2, "MZ");
  // e_lfanew at 0x3C points to the PE signature at 0x80, and the COFF header follows its four
  // bytes at 0x84.
  img.Put(0x3C, 0x80, 4);
  img.bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  const size_t coff = 0x84;
  const size_t optionalSize = plus ? 240 : 224;
  // NumberOfSections at COFF offset 2 and SizeOfOptionalHeader at offset 16.
  img.Put(coff + 2, 2, 2);
  img.Put(coff + 16, optionalSize, 2);
  const size_t optional = coff + 20;
  img.Put(optional, plus ? 0x20B : 0x10B, 2);
  // NumberOfRvaAndSizes sits 92 bytes into a PE32 optional header and 108 into a PE32+ one; the
  // 8-byte data directories follow it.
  const size_t count = optional + (plus ? 108 : 92);
  img.Put(count, 16, 4);
  if (signedImage) {
    // Directory entry 4 is the certificate table, whose address is a file offset rather than a
    // memory address.
    img.Put(count + 4 + 4 * 8, 0x600, 4);
    img.Put(count + 4 + 4 * 8 + 4, 0x50, 4);
  }
  // Each 40-byte section entry has SizeOfRawData at 0x10 and PointerToRawData at 0x14: 0x200 bytes
  // at 0x200, then 0x200 bytes at 0x400, ending at 0x600.
  const size_t table = optional + optionalSize;
  img.Put(table + 0x10, 0x200, 4);
  img.Put(table + 0x14, 0x200, 4);
  img.Put(table + 40 + 0x10, 0x200, 4);
  img.Put(table + 40 + 0x14, 0x400, 4);
  return img.bytes;
}

TEST(StubSize, IsTheEndOfWhatTheHeadersAccountFor) {
  struct Case {
    const char* what;
    std::string image;
    uint64_t stub;
  };
  const Case cases[] = {
      {"ELF32 little-endian", Elf(false, false), 0x400 + 3 * 40},
      {"ELF64 little-endian", Elf(true, false), 0x400 + 3 * 64},
      {"ELF32 big-endian", Elf(false, true), 0x400 + 3 * 40},
      {"ELF64 big-endian", Elf(true, true), 0x400 + 3 * 64},
      {"PE32", Pe(false, false), 0x600},
      {"PE32+", Pe(true, false), 0x600},
      {"signed PE32", Pe(false, true), 0x650},
      {"signed PE32+", Pe(true, true), 0x650},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeStubSize(c.image), c.stub) << c.what;
    // Appended bytes must leave the stub size unchanged, since the headers alone decide it.
    EXPECT_EQ(ComputeStubSize(c.image + "appended script"), c.stub) << c.what;
  }
  // The engine itself carries nothing.
  const std::string self = test::ReadHostFile("/proc/self/exe");
  // The running test binary has nothing appended, so its stub is its whole size.
  EXPECT_EQ(ComputeStubSize(self), self.size());
}

TEST(StubSize, TheAppendedDataIsReadFromTheFileItself) {
  test::TestMachine machine;
  FileSystem& files = machine.files();
  ASSERT_EQ(files.WriteFile("C:\\setup.exe", Pe(true, false) + "appended script"), kErrorSuccess);
  ASSERT_EQ(files.WriteFile("C:\\engine", Elf(true, true)), kErrorSuccess);
  // Cutting at 0x410 ends the file inside the section table that starts at 0x400.
  ASSERT_EQ(files.WriteFile("C:\\cut", Elf(true, false).substr(0, 0x410)), kErrorSuccess);
  // Preset so the checks below show the output is replaced, not appended to.
  std::string appended = "left over";
  ASSERT_EQ(ReadAppendedData(files, "C:\\setup.exe", appended), kErrorSuccess);
  EXPECT_EQ(appended, "appended script");
  ASSERT_EQ(ReadAppendedData(files, "C:\\engine", appended), kErrorSuccess);
  EXPECT_EQ(appended, "");
  EXPECT_THROW(ReadAppendedData(files, "C:\\cut", appended), DamagedScriptError);
  EXPECT_EQ(ReadAppendedData(files, "C:\\missing", appended), kErrorFileNotFound);
}

TEST(StubSize, CutOffOrHostileHeadersAreADamagedScript) {
  std::string hugeCount = Elf(false, false);
  hugeCount[48] = '\0';  // e_shnum 0: the count moves to section 0...
  hugeCount[49] = '\0';
  hugeCount.replace(0x400 + 20, 4, "\xFF\xFF\xFF\x7F");  // ...which claims two billion
  std::string wrapping = Elf(true, false);
  wrapping.replace(40, 8, "\xF0\xFF\xFF\xFF\xFF\xFF\xFF\xFF");  // e_shoff near 2^64
  std::string sectionPastEnd = Pe(false, false);
  // The second section's SizeOfRawData becomes 0x1000, so it would end at 0x1400, past the
  // 0x600-byte image.
  sectionPastEnd.replace(0x84 + 20 + 224 + 40 + 0x10, 4, std::string("\x00\x10\x00\x00", 4));
  std::string noPeSignature = Pe(false, false);
  noPeSignature[0x80] = 'X';
  // The PE32+ optional header runs from 0x98 to 0x188, so cutting at 0x120 ends the file inside
  // it.
  std::string cutPe = Pe(true, false).substr(0, 0x120);
  std::string segmentPastEnd = Elf(false, true);
  segmentPastEnd.replace(0x40 + 16, 4, "\x00\x10\x00\x00");  // p_filesz 1 MiB
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"neither format", "#!/bin/sh\n"},
      {"ELF header cut off", Elf(true, false).substr(0, 40)},
      {"bad ELF class", std::string("\x7F"
                                    "ELF\x03\x01",
                                    6) +
                            std::string(64, '\0')},
      {"section count from section 0", hugeCount},
      {"section table offset that wraps", wrapping},
      {"segment past the end", segmentPastEnd},
      {"PE section past the end", sectionPastEnd},
      {"no PE signature", noPeSignature},
      {"PE headers cut off", cutPe},
  };
  for (const auto& [what, image] : cases) {
    EXPECT_THROW(ComputeStubSize(image), DamagedScriptError) << what;
  }
}

}  // namespace
}  // namespace tovrin
