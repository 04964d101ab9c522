// SHA-256 against the test vectors of its standard.
#include <gtest/gtest.h>

#include "script/Sha256.h"

namespace tovrin {
namespace {

TEST(Sha256Test, TheStandardsVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes, added in pieces that do not fall on the blocks.
  Sha256 many;
  const std::string piece(997, 'a');
  size_t added = 0;
  for (; added + piece.size() <= 1000000; added += piece.size())
    many.Add(piece);
  many.Add(std::string(1000000 - added, 'a'));
  EXPECT_EQ(many.FinishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace tovrin
