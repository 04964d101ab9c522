// The version resource reader on small images made here, whole and damaged.
#include <gtest/gtest.h>

#include "formats/FileVersion.h"
#include "tests/support/TestImage.h"

namespace tovrin {
namespace {

using test::Put32;

std::string Image(uint16_t machine = 0x14C) {
  return test::VersionedImage(1, 2, 3, 4, machine);
}

// The returned reader keeps a reference to bytes, so it may only be used while that string lives;
// Reader("MZ") works because its temporary lasts to the end of the full expression. The bounds
// check compares size with what remains after offset, so offset + size is never formed and cannot
// wrap.
ImageReader Reader(const std::string& bytes) {
  return [&bytes](uint64_t offset, size_t size, std::string& out) {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    out = bytes.substr(offset, size);
    return true;
  };
}

TEST(FileVersion, TheFixedVersionOfAnImage) {
  const std::string image = Image();
  const std::optional<FileVersion> version = ReadFileVersion(Reader(image));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->Text(), "1.2.3.4");
  EXPECT_EQ(ReadImageMachine(Reader(image)), 0x14C);
  EXPECT_EQ(ReadImageMachine(Reader(Image(0x8664))), 0x8664);
  const std::string wide = test::VersionedImage(10, 0, 19041, 1, 0x8664, true);
  EXPECT_EQ(ReadFileVersion(Reader(wide)).value_or(FileVersion{}).Text(), "10.0.19041.1")
      << "a 64-bit image";
  // Parts compare as numbers, so 1.2 is below 1.10 even though "2" sorts after "1" as text.
  EXPECT_LT((FileVersion{1, 2, 3, 4}), (FileVersion{1, 10, 0, 0}));
}

TEST(FileVersion, DamagedImagesHaveNoVersion) {
  const struct {
    const char* what;
    size_t at;       // where the image is changed
    uint32_t value;  // written as 32 bits there; or the length to cut to when at is npos
  } cases[] = {
      {"not MZ", 0, 0},
      {"PE header beyond the file", 0x3C, 0x7FFFFFF0},
      {"resource directory beyond its section", 0x58 + 96 + 16, 0x5000},
      {"resource size past the file", 0x58 + 96 + 20, 0x7FFFFFFF},
      {"type entry pointing outside", 0x200 + 20, 0x80000000u | 0xFFFFFF},
      {"data entry outside", 0x200 + 0x30 + 20, 0x7FFFFFF0},
      {"data larger than the resources", 0x200 + 0x48 + 4, 0x10000},
      {"no signature", 0x200 + 0x58 + 40, 0x12345678},
      {"truncated", std::string::npos, 0x200 + 0x60},
      {"no sections", 0x46, 0},
      {"a directory that leads back to itself", 0x200 + 20, 0x80000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = Image();
    if (c.at == std::string::npos) {
      image.resize(c.value);
    } else {
      Put32(image, c.at, c.value);
    }
    EXPECT_FALSE(ReadFileVersion(Reader(image)));
  }
  EXPECT_FALSE(ReadImageMachine(Reader("MZ")));
}

TEST(ImageExports, TheNamesAnImageExportsAreReadAndDamageGivesFewerOrNone) {
  const std::string image = test::ExportingImage({"DllRegisterServer", "DllUnregisterServer"});
  EXPECT_EQ(ReadImageExports(Reader(image)),
            (std::vector<std::string>{"DllRegisterServer", "DllUnregisterServer"}));
  // An image that exports nothing gives an empty list, while bytes that are no image give no list
  // at all.
  EXPECT_EQ(ReadImageExports(Reader(Image())), std::vector<std::string>{}) << "exports nothing";
  EXPECT_FALSE(ReadImageExports(Reader("ELF and more")));
  // Cut anywhere, or with a count beyond reason, it gives fewer names, never a fault.
  for (size_t size = 0; size < image.size(); ++size) {
    const std::string cut = image.substr(0, size);
    const auto names = ReadImageExports(Reader(cut));
    if (names) {
      EXPECT_LE(names->size(), 2u) << size;
    }
  }
  // The count at 0x200 + 24, set to 0xFFFFFFFF, still yields a list, and an empty one.
  std::string hostile = image;
  Put32(hostile, 0x200 + 24, 0xFFFFFFFF);
  const auto names = ReadImageExports(Reader(hostile));
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
}

}  // namespace
}  // namespace tovrin
