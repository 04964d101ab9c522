// Code page conversion with the host's iconv, mapped to Windows code page numbers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/TextCodec.h"

namespace tovrin::sandbox {

class IconvTextCodec : public TextCodec {
 public:
  IconvTextCodec(uint32_t ansiCodePage, uint32_t oemCodePage);
  ~IconvTextCodec() override;

  std::string FromUtf8(std::string_view utf8, uint32_t codePage = kCodePageAnsi) override;
  std::string ToUtf8(std::string_view bytes, uint32_t codePage = kCodePageAnsi) override;
  bool IsSupported(uint32_t codePage) override;

 private:
  struct Converter;
  uint32_t Actual(uint32_t codePage) const;
  // A cached converter between UTF-8 and the code page (toUtf8 gives the direction).
  Converter* Get(uint32_t codePage, bool toUtf8);

  uint32_t ansi_;
  uint32_t oem_;
  std::mutex mutex_;
  std::map<std::pair<uint32_t, bool>, std::unique_ptr<Converter>> converters_;
};

}  // namespace tovrin::sandbox
