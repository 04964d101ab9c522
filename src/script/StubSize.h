// Where the appended data of an executable begins: the end of everything its own headers
// account for. The engine's compiled script (and the translations appended to kaz.lib) lie
// behind it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovrin {

// The stub size of an ELF (32 or 64-bit, either byte order) or PE ("MZ") image given as its
// file bytes. Throws DamagedScriptError when the headers are cut off, point beyond the file,
// or the bytes are neither format.
uint64_t ComputeStubSize(std::string_view image);

}  // namespace tovrin
