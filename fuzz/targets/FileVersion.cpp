// Version resources and export tables of executable images, as the engine reads them to decide
// whether a file it installs is newer than the one there and whether a library registers
// itself: the input is the image file.
#include "formats/FileVersion.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"

namespace tovrin::fuzz {

void FuzzFileVersion(std::string_view input) {
  // As a file reads: size bytes at offset, or false when the file has fewer.
  const ImageReader read = [input](uint64_t offset, size_t size, std::string& out) {
    if (offset > input.size() || size > input.size() - offset) return false;
    out.assign(input.substr(static_cast<size_t>(offset), size));
    return true;
  };
  if (const std::optional<FileVersion> version = ReadFileVersion(read)) version->Text();
  const std::optional<uint16_t> machine = ReadImageMachine(read);
  FUZZ_CHECK(machine || !ReadFileVersion(read), "a version from an image that is no PE image");
  const auto exports = ReadImageExports(read);
  FUZZ_CHECK(machine.has_value() == exports.has_value(),
             "exports from an image that is no PE image");
  if (exports) {
    FUZZ_CHECK(exports->size() <= 65536, "more exports than the reader allows");
    for (const std::string& name : *exports)
      FUZZ_CHECK(!name.empty() && name.size() <= 512, "an export name out of bounds");
  }
}

}  // namespace tovrin::fuzz
