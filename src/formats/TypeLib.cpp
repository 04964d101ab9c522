/*
 * Reads the header of an "MSFT" type library, all integers little-endian. It checks the magic and
 * finds the segment directory, which follows the header after an optional file-name word and one
 * 4-byte word per type info. It then reads the offset and length of each of the fifteen segments.
 * The GUID, name and help strings are entries inside those segments, each checked against both its
 * segment and the whole file. A bad header, directory or GUID rejects the file; a bad name or help
 * string only leaves that field empty.
 */
#include "formats/TypeLib.h"

#include <cstdio>

namespace tovrin {
namespace {

// The caller must already have checked that four bytes starting at at lie inside b.
uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Like U32, this needs two bytes at at to be in range.
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// The header's fields and where the segment directory follows it.
constexpr size_t kMagic = 0, kGuidOffset = 8, kLcid = 12, kVarFlags = 20, kVersion = 24,
                 kFlags = 28, kTypeInfoCount = 32, kHelpString = 36, kNameOffset = 56,
                 kHelpFile = 60, kHeaderSize = 84;
// This bit of varFlags is set when the header carries the extra file-name word that shifts the
// directory by 4.
constexpr uint32_t kHasFileName = 0x100;  // a file name offset follows the header
// Segments of the directory: each an offset, a length and two reserved words.
constexpr size_t kGuidSegment = 5, kNameSegment = 7, kStringSegment = 8, kSegmentCount = 15;

struct Segment {
  uint32_t offset = 0, length = 0;
};

// Testing at first keeps the subtraction from underflowing, and 64-bit arguments keep callers'
// sums from wrapping. For 100 bytes, at 96 with size 4 is true and at 97 is false.
bool Within(std::string_view bytes, uint64_t at, uint64_t size) {
  return at <= bytes.size() && size <= bytes.size() - at;
}

}  // namespace

std::optional<TypeLibAttributes> ReadTypeLib(std::string_view bytes) {
  if (!Within(bytes, 0, kHeaderSize) || bytes.substr(kMagic, 4) != "MSFT") return std::nullopt;
  const uint32_t varFlags = U32(bytes, kVarFlags);
  const uint32_t typeInfos = U32(bytes, kTypeInfoCount);
  // Each type info takes 4 bytes of the file, so a larger count cannot fit. For 3 type infos with
  // the flag set, the directory starts at 84 + 4 + 12 = 100.
  if (typeInfos > bytes.size() / 4) return std::nullopt;
  const uint64_t directory =
      kHeaderSize + ((varFlags & kHasFileName) ? 4 : 0) + uint64_t{typeInfos} * 4;
  // The directory is 15 entries of 16 bytes, 240 bytes in all.
  if (!Within(bytes, directory, kSegmentCount * 16)) return std::nullopt;
  Segment segments[kSegmentCount];
  for (size_t i = 0; i < kSegmentCount; ++i) {
    segments[i] = {U32(bytes, directory + i * 16), U32(bytes, directory + i * 16 + 4)};
  }
  // An entry of a segment: size bytes at offset within it.
  const auto entry = [&](size_t segment, uint32_t offset,
                         uint64_t size) -> std::optional<uint64_t> {
    const Segment& s = segments[segment];
    // The offset is compared with the segment length before the subtraction, so the subtraction
    // cannot wrap.
    if (offset > s.length || size > s.length - offset) return std::nullopt;
    const uint64_t at = uint64_t{s.offset} + offset;
    if (!Within(bytes, at, size)) return std::nullopt;
    return at;
  };
  TypeLibAttributes a;
  // The header holds the GUID's offset within the GUID segment, not within the file.
  const std::optional<uint64_t> guid = entry(kGuidSegment, U32(bytes, kGuidOffset), 16);
  if (!guid) return std::nullopt;
  // A GUID in braces is 38 characters, which with the terminator fits in 40.
  char text[40];
  const std::string_view g = bytes.substr(*guid, 16);
  // The first three fields are little-endian integers and the last eight are single bytes in file
  // order; %X gives the upper-case form that guid promises.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", U32(g, 0),
                U16(g, 4), U16(g, 6), static_cast<uint8_t>(g[8]), static_cast<uint8_t>(g[9]),
                static_cast<uint8_t>(g[10]), static_cast<uint8_t>(g[11]),
                static_cast<uint8_t>(g[12]), static_cast<uint8_t>(g[13]),
                static_cast<uint8_t>(g[14]), static_cast<uint8_t>(g[15]));
  a.guid = text;
  a.lcid = U32(bytes, kLcid);
  a.system = static_cast<TypeLibSystem>(varFlags & 0xF);
  // The low four bits give the platform; values above 3 (Win64) reject the file.
  if ((varFlags & 0xF) > 3) return std::nullopt;
  a.major = U16(bytes, kVersion);
  a.minor = U16(bytes, kVersion + 2);
  a.flags = U32(bytes, kFlags);
  // A name: a hash link and its length in the low byte of the third word, then the characters.
  const uint32_t nameOffset = U32(bytes, kNameOffset);
  if (const std::optional<uint64_t> head = entry(kNameSegment, nameOffset, 12)) {
    // Only the low byte counts, so a name has at most 255 characters.
    const uint32_t length = U32(bytes, *head + 8) & 0xFF;
    if (const std::optional<uint64_t> chars = entry(kNameSegment, nameOffset + 12, length)) {
      a.name = std::string(bytes.substr(*chars, length));
    }
  }
  // A string: its length in two bytes, then the characters; -1 for none.
  const auto string = [&](uint32_t offset) {
    // 0xFFFFFFFF marks an absent string; it, like any entry out of bounds, gives an empty string.
    if (offset == 0xFFFFFFFF) return std::string();
    const std::optional<uint64_t> head = entry(kStringSegment, offset, 2);
    if (!head) return std::string();
    const uint16_t length = U16(bytes, *head);
    const std::optional<uint64_t> chars = entry(kStringSegment, offset + 2, length);
    return chars ? std::string(bytes.substr(*chars, length)) : std::string();
  };
  a.helpString = string(U32(bytes, kHelpString));
  a.helpFile = string(U32(bytes, kHelpFile));
  return a;
}

}  // namespace tovrin
