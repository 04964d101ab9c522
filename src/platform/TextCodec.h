// Conversion between the engine's UTF-8 text and the machine's code pages: the ANSI code page in
// which Windows writes logs, INI files and script texts, and the OEM code page of consoles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

// Code page selectors, the CP_ values of Windows.
inline constexpr uint32_t kCodePageAnsi = 0;  // the machine's ANSI code page
inline constexpr uint32_t kCodePageOem = 1;   // the machine's OEM code page
inline constexpr uint32_t kCodePageUtf16Le = 1200;
inline constexpr uint32_t kCodePageUtf8 = 65001;

class TextCodec {
 public:
  virtual ~TextCodec() = default;
  // UTF-8 to bytes of a code page; characters the code page lacks become "?", as Windows does.
  virtual std::string FromUtf8(std::string_view utf8, uint32_t codePage = kCodePageAnsi) = 0;
  // Bytes of a code page to UTF-8; bytes without a character become U+FFFD.
  virtual std::string ToUtf8(std::string_view bytes, uint32_t codePage = kCodePageAnsi) = 0;
  // Whether the code page can be converted at all.
  virtual bool IsSupported(uint32_t codePage) = 0;
};

}  // namespace tovrin
