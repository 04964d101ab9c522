// The type library reader on small libraries made here, whole and damaged.
#include <gtest/gtest.h>

#include "formats/TypeLib.h"
#include "tests/support/TestImage.h"

namespace tovrin {
namespace {

// {00112233-4455-6677-8899-AABBCCDDEEFF} as a GUID is stored: the first three fields little
// endian.
const std::string kGuid("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);

TEST(TypeLib, TheAttributesOfALibrary) {
  const std::string lib =
      test::TypeLibImage(kGuid, 2, 10, 0x409, "AcmeLib", "Acme Type Library", "C:\\Help\\acme.chm");
  const std::optional<TypeLibAttributes> a = ReadTypeLib(lib);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->guid, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(a->major, 2);
  EXPECT_EQ(a->minor, 10);
  EXPECT_EQ(a->lcid, 0x409u);
  EXPECT_EQ(a->system, TypeLibSystem::Win32);
  EXPECT_EQ(a->flags, 8u);
  EXPECT_EQ(a->name, "AcmeLib");
  EXPECT_EQ(a->helpString, "Acme Type Library");
  EXPECT_EQ(a->helpFile, "C:\\Help\\acme.chm");
}

TEST(TypeLib, ADamagedLibraryIsNoneOrLacksWhatIsDamaged) {
  const std::string lib = test::TypeLibImage(kGuid, 1, 0, 0, "AcmeLib", "", "");
  EXPECT_FALSE(ReadTypeLib("SLTG and other formats"));
  for (size_t size = 0; size < lib.size(); ++size)
    ReadTypeLib(lib.substr(0, size));  // never a fault; what is cut off is missing
  std::string hostile = lib;
  test::Put32(hostile, 32, 0x7FFFFFFF);  // type infos beyond the file
  EXPECT_FALSE(ReadTypeLib(hostile));
  hostile = lib;
  test::Put32(hostile, 84 + 5 * 16, 0xFFFFFFF0);  // the GUID segment outside the file
  EXPECT_FALSE(ReadTypeLib(hostile));
  hostile = lib;
  test::Put32(hostile, 84 + 7 * 16, 0xFFFFFFF0);  // the name segment outside the file
  const std::optional<TypeLibAttributes> a = ReadTypeLib(hostile);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "");
}

}  // namespace
}  // namespace tovrin
