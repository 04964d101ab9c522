// Where the appended data of an executable begins: the end of everything its own headers
// account for. The engine's compiled script (and the translations appended to kaz.lib) lie
// behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/WinError.h"

namespace tovrin {

// The stub size of an ELF (32 or 64-bit, either byte order) or PE ("MZ") image given as its
// file bytes. Throws DamagedScriptError when the headers are cut off, point beyond the file,
// or the bytes are neither format.
uint64_t ComputeStubSize(std::string_view image);

// Reads the bytes [offset, offset + size) of an image into out (fewer only past its end); false
// when they cannot be read.
using ImageRead = std::function<bool(uint64_t offset, size_t size, std::string& out)>;
// The same for an image of imageSize bytes that is read only where its headers are.
uint64_t ComputeStubSize(uint64_t imageSize, const ImageRead& read);

// The data appended to the executable at path (empty when there is none), read without reading
// the image: its headers and its tail only. Throws DamagedScriptError as ComputeStubSize does.
WinError ReadAppendedData(FileSystem& files, std::string_view path, std::string& appended);

}  // namespace tovrin
