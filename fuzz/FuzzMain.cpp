// The libFuzzer entry of one target: built once per target, TOVRIN_FUZZ_FUNCTION naming it.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovrin::fuzz::TOVRIN_FUZZ_FUNCTION(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
