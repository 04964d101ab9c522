#include "formats/ShellLink.h"

#include <stdexcept>
#include <utility>

#include "formats/Text.h"
#include "platform/TextCodec.h"

namespace tovrin {
namespace {

constexpr uint32_t kHeaderSize = 0x4C;
// The class of shell links, {00021401-0000-0000-C000-000000000046}, in its byte order on disk.
constexpr std::string_view kLinkClsid(
    "\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);

// Link flags.
constexpr uint32_t kHasLinkTargetIdList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kHasName = 0x4;
constexpr uint32_t kHasRelativePath = 0x8;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;
constexpr uint32_t kForceNoLinkInfo = 0x100;
constexpr uint32_t kHasExpString = 0x200;
constexpr uint32_t kRunAsUser = 0x2000;

// Link information.
constexpr uint32_t kLinkInfoHeaderAnsi = 0x1C;
constexpr uint32_t kLinkInfoHeaderUnicode = 0x24;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
constexpr uint32_t kVolumeIdHeader = 0x10;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kNetworkLinkHeaderAnsi = 0x14;
constexpr uint32_t kNetworkLinkHeaderUnicode = 0x1C;
constexpr uint32_t kValidNetType = 0x2;
constexpr uint32_t kNetworkProviderLanman = 0x00020000;

// Extra data.
constexpr uint32_t kEnvironmentBlockSignature = 0xA0000001;
constexpr uint32_t kEnvironmentBlockSize = 0x314;
constexpr uint32_t kPropertyStoreBlockSignature = 0xA0000009;
constexpr uint32_t kPropertyStorageVersion = 0x53505331;  // "1SPS"
constexpr size_t kPropertyStorageHeader = 24;             // size, version, format ID
constexpr size_t kPropertyValueHeader = 13;               // size, id, reserved, type, padding
// The application-user-model property set, {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, on disk.
constexpr std::string_view kAppUserModelFormat(
    "\x55\x28\x4C\x9F\x79\x9F\x39\x4B\xA8\xD0\xE1\xD4\x2D\xE1\xD5\xF3", 16);
constexpr uint32_t kPropertyAppUserModelId = 5;
constexpr uint32_t kPropertyExcludeFromShowInNewInstall = 8;
constexpr uint32_t kPropertyPreventPinning = 9;
constexpr uint32_t kPropertyStartPinOption = 12;
constexpr uint16_t kVtBool = 0x0B;
constexpr uint16_t kVtUi4 = 0x13;
constexpr uint16_t kVtLpwstr = 0x1F;

// ---- Writing ----

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v & 0xFFFFFFFF));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

void Set32(std::string& out, size_t at, uint32_t v) {
  std::string bytes;
  Put32(bytes, v);
  out.replace(at, 4, bytes);
}

uint32_t Size32(size_t size) {
  if (size > 0xFFFFFFFF) throw std::invalid_argument("a shell link cannot be larger than 4 GB");
  return static_cast<uint32_t>(size);
}

void PutUnits(std::string& out, std::u16string_view units) {
  for (char16_t unit : units)
    Put16(out, unit);
}

// A NUL-terminated UTF-16 string.
void PutUnicodeZ(std::string& out, std::u16string_view units) {
  PutUnits(out, units);
  Put16(out, 0);
}

// A string of the string data: a 16-bit count of UTF-16 units, then the units, no NUL.
void PutCountedString(std::string& out, std::string_view text, const char* what) {
  const std::u16string units = Utf8ToUtf16(text);
  if (units.size() > 0xFFFF) {
    throw std::invalid_argument(std::string(what) +
                                " is longer than a shell link can hold (65535 characters)");
  }
  Put16(out, static_cast<uint16_t>(units.size()));
  PutUnits(out, units);
}

// The ANSI form of a path, for readers that do not look at the Unicode one.
std::string AnsiText(std::string_view text, TextCodec* codec) {
  if (codec) return codec->FromUtf8(text, kCodePageAnsi);
  std::string out;
  for (char16_t unit : Utf8ToUtf16(text)) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // its lead unit already gave the "?"
    out += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return out;
}

// A target "\\server\share\rest" split into the share ("\\server\share") and the rest; false
// for a local path, and for the "\\?\" and "\\.\" forms, which name local objects.
bool SplitNetworkPath(std::string_view path, std::string_view& share, std::string_view& rest) {
  if (path.size() < 5 || path[0] != '\\' || path[1] != '\\' || path[2] == '?' || path[2] == '.') {
    return false;
  }
  const size_t serverEnd = path.find('\\', 2);
  if (serverEnd == std::string_view::npos || serverEnd == 2) return false;
  const size_t shareEnd = path.find('\\', serverEnd + 1);
  if (shareEnd == serverEnd + 1) return false;
  if (shareEnd == std::string_view::npos) {
    share = path;
    rest = {};
  } else {
    share = path.substr(0, shareEnd);
    rest = path.substr(shareEnd + 1);
  }
  return true;
}

// The link information: where the target is, with the ANSI and the Unicode forms of its path.
// A local target is a volume (described as a fixed drive, all the sandbox has) and a base path
// holding the whole path, with an empty suffix, as Windows writes it; a network target is the
// share and the rest of the path as the suffix.
std::string LinkInfo(std::string_view target, TextCodec* codec) {
  std::string info(kLinkInfoHeaderUnicode, '\0');
  std::string_view share;
  std::string_view rest;
  const bool network = SplitNetworkPath(target, share, rest);
  uint32_t flags = 0;
  size_t volumeIdOffset = 0;
  size_t localBasePathOffset = 0;
  size_t networkLinkOffset = 0;
  size_t localBasePathOffsetUnicode = 0;
  std::string_view suffix;
  if (network) {
    flags = kCommonNetworkRelativeLinkAndPathSuffix;
    networkLinkOffset = info.size();
    std::string link(kNetworkLinkHeaderUnicode, '\0');
    Set32(link, 4, kValidNetType);
    Set32(link, 8, kNetworkLinkHeaderUnicode);
    Set32(link, 16, kNetworkProviderLanman);
    link += AnsiText(share, codec);
    link += '\0';
    Set32(link, 20, Size32(link.size()));
    PutUnicodeZ(link, Utf8ToUtf16(share));
    Set32(link, 0, Size32(link.size()));
    info += link;
    suffix = rest;
  } else {
    flags = kVolumeIdAndLocalBasePath;
    volumeIdOffset = info.size();
    Put32(info, kVolumeIdHeader + 1);
    Put32(info, kDriveFixed);
    Put32(info, 0);  // serial number: the sandbox's volumes have none
    Put32(info, kVolumeIdHeader);
    info += '\0';  // no volume label
    localBasePathOffset = info.size();
    info += AnsiText(target, codec);
    info += '\0';
  }
  const size_t commonPathSuffixOffset = info.size();
  info += AnsiText(suffix, codec);
  info += '\0';
  if (!network) {
    localBasePathOffsetUnicode = info.size();
    PutUnicodeZ(info, Utf8ToUtf16(target));
  }
  const size_t commonPathSuffixOffsetUnicode = info.size();
  PutUnicodeZ(info, Utf8ToUtf16(suffix));

  Set32(info, 0, Size32(info.size()));
  Set32(info, 4, kLinkInfoHeaderUnicode);
  Set32(info, 8, flags);
  Set32(info, 12, Size32(volumeIdOffset));
  Set32(info, 16, Size32(localBasePathOffset));
  Set32(info, 20, Size32(networkLinkOffset));
  Set32(info, 24, Size32(commonPathSuffixOffset));
  Set32(info, 28, Size32(localBasePathOffsetUnicode));
  Set32(info, 32, Size32(commonPathSuffixOffsetUnicode));
  return info;
}

void PutPropertyValue(std::string& storage, uint32_t id, uint16_t type,
                      const std::string& payload) {
  Put32(storage, Size32(kPropertyValueHeader + payload.size()));
  Put32(storage, id);
  storage += '\0';
  Put16(storage, type);
  Put16(storage, 0);
  storage += payload;
}

// The property store block: one serialized storage of the application-user-model set, its
// values named by integers, ended by an empty value and then by an empty storage.
std::string PropertyStoreBlock(const ShellLink& link) {
  std::string storage;
  Put32(storage, 0);
  Put32(storage, kPropertyStorageVersion);
  storage += kAppUserModelFormat;
  if (link.appUserModelId) {
    const std::u16string units = Utf8ToUtf16(*link.appUserModelId);
    std::string payload;
    Put32(payload, Size32(units.size() + 1));
    PutUnicodeZ(payload, units);
    payload.resize((payload.size() + 3) / 4 * 4, '\0');
    PutPropertyValue(storage, kPropertyAppUserModelId, kVtLpwstr, payload);
  }
  const auto putBool = [&storage](uint32_t id, bool value) {
    std::string payload;
    Put16(payload, value ? 0xFFFF : 0);  // VARIANT_BOOL
    Put16(payload, 0);
    PutPropertyValue(storage, id, kVtBool, payload);
  };
  if (link.excludeFromShowInNewInstall) {
    putBool(kPropertyExcludeFromShowInNewInstall, *link.excludeFromShowInNewInstall);
  }
  if (link.preventPinning) putBool(kPropertyPreventPinning, *link.preventPinning);
  if (link.startPinOption) {
    std::string payload;
    Put32(payload, *link.startPinOption);
    PutPropertyValue(storage, kPropertyStartPinOption, kVtUi4, payload);
  }
  Put32(storage, 0);
  Set32(storage, 0, Size32(storage.size()));

  std::string block;
  Put32(block, Size32(8 + storage.size() + 4));
  Put32(block, kPropertyStoreBlockSignature);
  block += storage;
  Put32(block, 0);
  return block;
}

// ---- Reading ----

// What makes a file unreadable; ParseShellLink turns it into its error text.
struct Damaged {
  std::string message;
};

// A bounded view of one structure of the file. Every read is checked against the structure's
// extent, so that no size or offset in the file can make the reader leave it.
class Reader {
 public:
  Reader(std::string_view data, std::string what) : data_(data), what_(std::move(what)) {}

  size_t size() const { return data_.size(); }
  bool Has(size_t at, size_t count) const {
    return at <= data_.size() && count <= data_.size() - at;
  }

  uint16_t U16(size_t at) const {
    Need(at, 2);
    return static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8);
  }
  uint32_t U32(size_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
  uint64_t U64(size_t at) const { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }

  std::string_view Bytes(size_t at, size_t count) const {
    Need(at, count);
    return data_.substr(at, count);
  }

  // count UTF-16 units.
  std::u16string Units(size_t at, size_t count) const {
    Need(at, count * 2);
    std::u16string units;
    units.reserve(count);
    for (size_t i = 0; i < count; ++i)
      units += static_cast<char16_t>(U16(at + 2 * i));
    return units;
  }

  // A NUL-terminated single-byte string.
  std::string_view AnsiZ(size_t at) const {
    Need(at, 1);
    const size_t end = data_.find('\0', at);
    if (end == std::string_view::npos) throw Damaged{what_ + " holds a string without its end"};
    return data_.substr(at, end - at);
  }

  // A NUL-terminated UTF-16 string.
  std::u16string UnicodeZ(size_t at) const {
    std::u16string units;
    for (size_t i = at;; i += 2) {
      if (!Has(i, 2)) throw Damaged{what_ + " holds a string without its end"};
      const uint16_t unit = U16(i);
      if (unit == 0) return units;
      units += static_cast<char16_t>(unit);
    }
  }

  // The part of this structure that a size field at `at` gives; it must lie inside.
  Reader Part(size_t at, size_t count, const std::string& what) const {
    if (!Has(at, count)) {
      throw Damaged{what + " (" + std::to_string(count) + " bytes at offset " + std::to_string(at) +
                    ") runs past the end of " + what_};
    }
    return Reader(data_.substr(at, count), what);
  }

 private:
  void Need(size_t at, size_t count) const {
    if (!Has(at, count)) {
      throw Damaged{what_ + " ends before a field it needs (offset " + std::to_string(at) + ")"};
    }
  }
  unsigned Byte(size_t at) const { return static_cast<unsigned char>(data_[at]); }

  std::string_view data_;
  std::string what_;
};

std::string AnsiToUtf8(std::string_view bytes, TextCodec* codec) {
  if (codec) return codec->ToUtf8(bytes, kCodePageAnsi);
  std::string out;
  for (char c : bytes)
    out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");
  return out;
}

// The target's path put back together: a base (a local path or a share) and the suffix that
// follows it.
std::string JoinPath(std::string base, std::string_view suffix) {
  if (!suffix.empty() && !base.empty() && base.back() != '\\') base += '\\';
  base += suffix;
  return base;
}

// Steps over a target ID list, checking that its items fill it exactly up to the empty item
// that ends it.
void CheckIdList(const Reader& list) {
  size_t at = 0;
  for (;;) {
    const uint16_t itemSize = list.U16(at);
    if (itemSize == 0) break;
    if (itemSize < 2) throw Damaged{"the target ID list holds an item smaller than its size field"};
    list.Part(at, itemSize, "an item of the target ID list");
    at += itemSize;
  }
  if (at + 2 != list.size()) {
    throw Damaged{"the target ID list ends before the size it gives"};
  }
}

std::string ReadLinkInfo(const Reader& info, TextCodec* codec) {
  const uint32_t headerSize = info.U32(4);
  if (headerSize != kLinkInfoHeaderAnsi && headerSize < kLinkInfoHeaderUnicode) {
    throw Damaged{"the link information has a header of unknown size " +
                  std::to_string(headerSize)};
  }
  info.Part(0, headerSize, "the header of the link information");
  const uint32_t flags = info.U32(8);
  const bool unicode = headerSize >= kLinkInfoHeaderUnicode;
  const auto suffix = [&]() {
    const uint32_t offsetUnicode = unicode ? info.U32(32) : 0;
    return offsetUnicode != 0 ? Utf16ToUtf8(info.UnicodeZ(offsetUnicode))
                              : AnsiToUtf8(info.AnsiZ(info.U32(24)), codec);
  };
  if (flags & kVolumeIdAndLocalBasePath) {
    const uint32_t volumeIdOffset = info.U32(12);
    const uint32_t volumeIdSize = info.U32(volumeIdOffset);
    if (volumeIdSize <= kVolumeIdHeader) throw Damaged{"the volume ID is smaller than its fields"};
    info.Part(volumeIdOffset, volumeIdSize, "the volume ID");
    const uint32_t baseOffsetUnicode = unicode ? info.U32(28) : 0;
    const std::string base = baseOffsetUnicode != 0 ? Utf16ToUtf8(info.UnicodeZ(baseOffsetUnicode))
                                                    : AnsiToUtf8(info.AnsiZ(info.U32(16)), codec);
    return JoinPath(base, suffix());
  }
  if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
    const uint32_t linkOffset = info.U32(20);
    const uint32_t linkSize = info.U32(linkOffset);
    if (linkSize < kNetworkLinkHeaderAnsi) {
      throw Damaged{"the network location is smaller than its fields"};
    }
    const Reader link = info.Part(linkOffset, linkSize, "the network location");
    const uint32_t nameOffset = link.U32(8);
    // An offset past the short header says that the Unicode offsets follow it.
    const uint32_t nameOffsetUnicode = nameOffset > kNetworkLinkHeaderAnsi ? link.U32(20) : 0;
    const std::string share = nameOffsetUnicode != 0 ? Utf16ToUtf8(link.UnicodeZ(nameOffsetUnicode))
                                                     : AnsiToUtf8(link.AnsiZ(nameOffset), codec);
    return JoinPath(share, suffix());
  }
  return {};
}

// A text of the string data, Unicode or ANSI as the flags say; moves `at` past it.
std::string ReadCountedString(const Reader& file, size_t& at, bool unicode, TextCodec* codec) {
  const uint16_t count = file.U16(at);
  at += 2;
  std::string text;
  if (unicode) {
    text = Utf16ToUtf8(file.Units(at, count));
    at += 2 * size_t{count};
  } else {
    text = AnsiToUtf8(file.Bytes(at, count), codec);
    at += count;
  }
  return text;
}

// The values of the application-user-model set; values of other ids and types are left alone.
void ReadAppUserModelValues(const Reader& storage, ShellLink& link) {
  size_t at = kPropertyStorageHeader;
  for (;;) {
    const uint32_t valueSize = storage.U32(at);
    if (valueSize == 0) return;
    if (valueSize < kPropertyValueHeader) {
      throw Damaged{"a property value is smaller than its fields"};
    }
    const Reader value = storage.Part(at, valueSize, "a property value");
    const uint32_t id = value.U32(4);
    const uint16_t type = value.U16(9);
    constexpr size_t data = kPropertyValueHeader;
    if (id == kPropertyAppUserModelId && type == kVtLpwstr) {
      // The length counts the characters with their terminating NUL.
      std::u16string units = value.Units(data + 4, value.U32(data));
      if (!units.empty() && units.back() == 0) units.pop_back();
      link.appUserModelId = Utf16ToUtf8(units);
    } else if (id == kPropertyExcludeFromShowInNewInstall && type == kVtBool) {
      link.excludeFromShowInNewInstall = value.U16(data) != 0;
    } else if (id == kPropertyPreventPinning && type == kVtBool) {
      link.preventPinning = value.U16(data) != 0;
    } else if (id == kPropertyStartPinOption && type == kVtUi4) {
      link.startPinOption = value.U32(data);
    }
    at += valueSize;
  }
}

void ReadPropertyStore(const Reader& store, ShellLink& link) {
  size_t at = 0;
  for (;;) {
    const uint32_t storageSize = store.U32(at);
    if (storageSize == 0) return;
    if (storageSize < kPropertyStorageHeader) {
      throw Damaged{"a property storage is smaller than its fields"};
    }
    const Reader storage = store.Part(at, storageSize, "a property storage");
    if (storage.U32(4) != kPropertyStorageVersion) {
      throw Damaged{"a property storage has an unknown version"};
    }
    if (storage.Bytes(8, 16) == kAppUserModelFormat) ReadAppUserModelValues(storage, link);
    at += storageSize;
  }
}

ShellLink ReadShellLink(std::string_view bytes, TextCodec* codec) {
  const Reader file(bytes, "the file");
  if (bytes.size() < kHeaderSize) throw Damaged{"the file is too short to be a shell link"};
  if (file.U32(0) != kHeaderSize || file.Bytes(4, 16) != kLinkClsid) {
    throw Damaged{"the file does not start with a shell-link header"};
  }
  ShellLink link;
  const uint32_t flags = file.U32(0x14);
  link.targetAttributes = file.U32(0x18);
  link.creationTime = file.U64(0x1C);
  link.accessTime = file.U64(0x24);
  link.writeTime = file.U64(0x2C);
  link.targetSize = file.U32(0x34);
  link.iconIndex = static_cast<int32_t>(file.U32(0x38));
  link.showCommand = file.U32(0x3C);
  link.hotKey = file.U16(0x40);
  link.runAsUser = (flags & kRunAsUser) != 0;

  size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    const uint16_t listSize = file.U16(at);
    CheckIdList(file.Part(at + 2, listSize, "the target ID list"));
    at += 2 + size_t{listSize};
  }
  if (flags & kHasLinkInfo) {
    const uint32_t infoSize = file.U32(at);
    if (infoSize < kLinkInfoHeaderAnsi) {
      throw Damaged{"the link information is smaller than its header"};
    }
    const Reader info = file.Part(at, infoSize, "the link information");
    // A link that says to ignore its link information still carries it; step over it.
    if (!(flags & kForceNoLinkInfo)) link.target = ReadLinkInfo(info, codec);
    at += infoSize;
  }
  const bool unicode = (flags & kIsUnicode) != 0;
  if (flags & kHasName) link.description = ReadCountedString(file, at, unicode, codec);
  if (flags & kHasRelativePath) ReadCountedString(file, at, unicode, codec);
  if (flags & kHasWorkingDir) link.workingFolder = ReadCountedString(file, at, unicode, codec);
  if (flags & kHasArguments) link.arguments = ReadCountedString(file, at, unicode, codec);
  if (flags & kHasIconLocation) link.iconFile = ReadCountedString(file, at, unicode, codec);

  for (;;) {
    if (!file.Has(at, 4)) throw Damaged{"the file ends before its last extra-data block"};
    const uint32_t blockSize = file.U32(at);
    if (blockSize < 4) break;  // the terminal block
    const std::string what = "the extra-data block at offset " + std::to_string(at);
    if (blockSize < 8) throw Damaged{what + " is smaller than its fields"};
    const Reader block = file.Part(at, blockSize, what);
    const uint32_t signature = block.U32(4);
    if (signature == kPropertyStoreBlockSignature) {
      ReadPropertyStore(block.Part(8, blockSize - 8, "the property store"), link);
    } else if (signature == kEnvironmentBlockSignature && (flags & kHasExpString) &&
               link.target.empty()) {
      // A target given with environment variables ("%windir%\notepad.exe"), kept as written.
      if (blockSize < kEnvironmentBlockSize) throw Damaged{what + " is smaller than its fields"};
      const Reader unicodeTarget = block.Part(8 + 260, 520, "the environment target");
      link.target = Utf16ToUtf8(unicodeTarget.UnicodeZ(0));
      if (link.target.empty()) {
        link.target = AnsiToUtf8(block.Part(8, 260, "the environment target").AnsiZ(0), codec);
      }
    }
    at += blockSize;
  }
  return link;
}

}  // namespace

std::string WriteShellLink(const ShellLink& link, TextCodec* codec) {
  if (link.target.find('\0') != std::string::npos) {
    throw std::invalid_argument("the target of a shell link cannot hold a NUL character");
  }
  uint32_t flags = kIsUnicode;
  if (!link.target.empty()) flags |= kHasLinkInfo;
  if (!link.description.empty()) flags |= kHasName;
  if (!link.workingFolder.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.iconFile.empty()) flags |= kHasIconLocation;
  if (link.runAsUser) flags |= kRunAsUser;

  std::string out;
  Put32(out, kHeaderSize);
  out += kLinkClsid;
  Put32(out, flags);
  Put32(out, link.targetAttributes);
  Put64(out, link.creationTime);
  Put64(out, link.accessTime);
  Put64(out, link.writeTime);
  Put32(out, static_cast<uint32_t>(link.targetSize & 0xFFFFFFFF));
  Put32(out, static_cast<uint32_t>(link.iconIndex));
  Put32(out, link.showCommand);
  Put16(out, link.hotKey);
  Put16(out, 0);  // reserved
  Put32(out, 0);
  Put32(out, 0);

  if (flags & kHasLinkInfo) out += LinkInfo(link.target, codec);
  if (flags & kHasName) PutCountedString(out, link.description, "the description");
  if (flags & kHasWorkingDir) PutCountedString(out, link.workingFolder, "the working folder");
  if (flags & kHasArguments) PutCountedString(out, link.arguments, "the arguments");
  if (flags & kHasIconLocation) PutCountedString(out, link.iconFile, "the icon file");

  if (link.appUserModelId || link.excludeFromShowInNewInstall || link.preventPinning ||
      link.startPinOption) {
    out += PropertyStoreBlock(link);
  }
  Put32(out, 0);  // the terminal block
  return out;
}

bool ParseShellLink(std::string_view bytes, ShellLink& out, std::string& error, TextCodec* codec) {
  try {
    out = ReadShellLink(bytes, codec);
    return true;
  } catch (const Damaged& damaged) {
    error = damaged.message;
    return false;
  }
}

std::string ShowCommandName(uint32_t showCommand) {
  switch (showCommand) {
    case kShowMaximized:
      return "maximized";
    case kShowMinNoActive:
      return "minimized";
    default:
      return "normal";
  }
}

}  // namespace tovrin
