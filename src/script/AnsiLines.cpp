/*
 * Turns each line into the bytes of the engine's ANSI files and back. A line keeps its code-page
 * form when that form converts back to the same text. Otherwise it is written as UTF-8 behind
 * kUtf8Marker, with "%", CR and LF escaped, and decoding undoes that escaping only after the
 * marker.
 */
#include "script/AnsiLines.h"

#include <algorithm>

#include "formats/Text.h"

namespace tovrin {
namespace {

constexpr std::string_view kUtf8Marker = "\xEF\xBB\xBF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeAnsiLine(TextCodec& codec, std::string_view text) {
  // A raw CR or LF would split the line when it is read back, so any line holding one takes the
  // UTF-8 form.
  if (text.find_first_of("\r\n") == std::string_view::npos) {
    // Every ANSI code page keeps the ASCII characters as they are.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return std::string(text);
    }
    std::string ansi = codec.FromUtf8(text);
    // The round trip rejects a text whose characters the code page replaced. A plain line starting
    // with the marker would be read back as a UTF-8 line, so it is rejected too.
    if (ansi.rfind(kUtf8Marker, 0) != 0 && codec.ToUtf8(ansi) == text) return ansi;
  }
  std::string out(kUtf8Marker);
  out.reserve(kUtf8Marker.size() + text.size());
  for (const char c : text) {
    // "%" is escaped as well, so a literal "%0A" in the text is written as "%250A" and reads back
    // as itself.
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeAnsiLine(TextCodec& codec, std::string_view bytes) {
  if (bytes.rfind(kUtf8Marker, 0) != 0) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return std::string(bytes);
    }
    return codec.ToUtf8(bytes);
  }
  bytes.remove_prefix(kUtf8Marker.size());
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The check i + 2 < size makes sure both digits exist. "%41" decodes to "A", while a "%4" at
    // the end is copied as it stands.
    const int high = bytes[i] == '%' && i + 2 < bytes.size() ? HexDigit(bytes[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(bytes[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += bytes[i];  // a "%" without two digits stands for itself
    }
  }
  return out;
}

std::string EncodeAnsiLines(TextCodec& codec, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += EncodeAnsiLine(codec, line);
    bytes += "\r\n";
  }
  return bytes;
}

std::vector<std::string> DecodeAnsiLines(TextCodec& codec, std::string_view bytes) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLineViews(bytes, {LineBreaks::Lf}))
    lines.push_back(DecodeAnsiLine(codec, line));
  return lines;
}

std::vector<std::string> SplitCrLfLines(std::string_view text) {
  return SplitLines(text, {LineBreaks::CrLf, false});
}

}  // namespace tovrin
