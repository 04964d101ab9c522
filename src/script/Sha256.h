// SHA-256 (FIPS 180-4): the digest that binds the installation logs to the registration that
// names them, and a compiled script to the setup it was built into.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

class Sha256 {
 public:
  Sha256();
  Sha256& Add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  std::array<uint8_t, 32> Finish();
  // The same as 64 lower-case hexadecimal digits.
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

// The hexadecimal SHA-256 of bytes.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tovrin
