/*
 * Converts text between UTF-8 and Windows code pages through iconv. Code page numbers are first
 * resolved (ANSI and OEM to the machine's pages) and then mapped to iconv names. One converter per
 * code page and direction is opened on first use and cached for the codec's lifetime, with a
 * failed open cached as null as well. Each conversion locks its converter, resets it, converts in
 * 4096-byte chunks and replaces characters that cannot be converted the way Windows does. A page
 * that iconv cannot open falls back to passing UTF-8 through unchanged.
 */
#include "platform/sandbox/IconvTextCodec.h"

#include <iconv.h>

#include <cerrno>

#include "formats/Text.h"

namespace tovrin::sandbox {
namespace {

// 28591 to 28605 map to ISO-8859-1 to ISO-8859-15 (28592 gives "ISO-8859-2"), and any other
// unlisted page becomes "CP" plus its number, such as "CP1252".
std::string IconvName(uint32_t codePage) {
  switch (codePage) {
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 20932:
    case 51932:
      return "EUC-JP";
    case 51949:
      return "EUC-KR";
    case 54936:
      return "GB18030";
    case 10000:
      return "MACINTOSH";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28605) {
    return "ISO-8859-" + std::to_string(codePage - 28590);
  }
  return "CP" + std::to_string(codePage);
}

// Double-byte code pages: a byte that does not decode cannot be taken for a C1 control.
bool IsMultiByte(uint32_t codePage) {
  // The UTF-16 pages 1200 and 1201 are counted too, so their failures never take the C1
  // pass-through.
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case 20932:
    case 51932:
    case 51949:
    case 54936:
    case 1200:
    case 1201:
      return true;
    default:
      return false;
  }
}

// Judged from the lead byte alone, with anything not an ASCII, 2-byte or 3-byte lead counted as 4;
// FromUtf8 caps the result at the bytes that are left.
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

}  // namespace

struct IconvTextCodec::Converter {
  std::mutex mutex;
  // Starts as iconv_open's failure value, so the destructor closes only a descriptor that really
  // opened. The converter has its own mutex because an iconv_t carries shift state between calls.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

IconvTextCodec::IconvTextCodec(uint32_t ansiCodePage, uint32_t oemCodePage)
    : ansi_(ansiCodePage), oem_(oemCodePage) {}

IconvTextCodec::~IconvTextCodec() = default;

// Only the kCodePageAnsi and kCodePageOem pseudo values are replaced, by the pages given at
// construction; every other number is used as is.
uint32_t IconvTextCodec::Actual(uint32_t codePage) const {
  if (codePage == kCodePageAnsi) return ansi_;
  if (codePage == kCodePageOem) return oem_;
  return codePage;
}

// mutex_ guards only the cache. The slot is filled even when iconv_open fails, so a page without a
// converter is not retried, and the Converter lives on the heap, so the returned pointer stays
// valid while other slots are added.
IconvTextCodec::Converter* IconvTextCodec::Get(uint32_t codePage, bool toUtf8) {
  std::lock_guard lock(mutex_);
  auto& slot = converters_[{codePage, toUtf8}];
  if (!slot) {
    slot = std::make_unique<Converter>();
    const std::string name = IconvName(codePage);
    slot->cd = toUtf8 ? iconv_open("UTF-8", name.c_str()) : iconv_open(name.c_str(), "UTF-8");
  }
  return slot->cd == reinterpret_cast<iconv_t>(-1) ? nullptr : slot.get();
}

bool IconvTextCodec::IsSupported(uint32_t codePage) {
  const uint32_t cp = Actual(codePage);
  return cp == kCodePageUtf8 || Get(cp, true) != nullptr;
}

std::string IconvTextCodec::FromUtf8(std::string_view utf8, uint32_t codePage) {
  const uint32_t cp = Actual(codePage);
  // Only well-formed UTF-8 goes to iconv, so that a failure always means "no such character".
  const std::string clean = Utf16ToUtf8(Utf8ToUtf16(utf8));
  if (cp == kCodePageUtf8) return clean;
  Converter* conv = Get(cp, false);
  // Without a converter the text comes back as cleaned UTF-8, not in the requested page.
  if (!conv) return clean;
  std::lock_guard lock(conv->mutex);
  // Resets any shift state left by the previous conversion on this converter.
  iconv(conv->cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(clean.data());
  size_t inLeft = clean.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(conv->cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    // E2BIG only means the chunk is full, so the loop continues with a fresh buffer; a result
    // other than -1 means all the input was consumed.
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A character the code page lacks: Windows writes its default character.
    const size_t length = std::min(Utf8SequenceLength(static_cast<unsigned char>(*in)), inLeft);
    const std::u16string unit = Utf8ToUtf16(std::string_view(in, length));
    // In single-byte pages U+0080..U+009F become the byte of the same value, which ToUtf8 maps
    // back the same way, so those bytes survive a round trip.
    if (!IsMultiByte(cp) && unit.size() == 1 && unit[0] >= 0x80 && unit[0] <= 0x9F) {
      out += static_cast<char>(unit[0]);  // the C1 controls stand for the undefined bytes
    } else {
      out += cp == 1200 ? std::string("?\0", 2) : std::string("?");
    }
    in += length;
    inLeft -= length;
  }
  return out;
}

std::string IconvTextCodec::ToUtf8(std::string_view bytes, uint32_t codePage) {
  const uint32_t cp = Actual(codePage);
  // UTF-8 input goes through the same UTF-16 round trip as FromUtf8's input, so both directions
  // give the same form.
  if (cp == kCodePageUtf8) return Utf16ToUtf8(Utf8ToUtf16(bytes));
  Converter* conv = Get(cp, true);
  if (!conv) return Utf16ToUtf8(Utf8ToUtf16(bytes));
  std::lock_guard lock(conv->mutex);
  iconv(conv->cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(conv->cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end: one byte becomes one character.
    const unsigned char b = static_cast<unsigned char>(*in);
    // Exactly one byte is consumed: in a single-byte page, an undefined byte 0x81 becomes C2 81
    // (U+0081); any other failing byte becomes U+FFFD.
    if (!IsMultiByte(cp) && b >= 0x80 && b <= 0x9F) {
      out += static_cast<char>(0xC2);  // U+0080..U+009F, as Windows maps undefined bytes
      out += static_cast<char>(b);
    } else {
      out += "\xEF\xBF\xBD";
    }
    ++in;
    --inLeft;
    // Resets the converter after the skipped byte so the state of a broken sequence does not carry
    // into the next one.
    iconv(conv->cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace tovrin::sandbox
