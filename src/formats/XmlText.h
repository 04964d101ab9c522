// What the engine needs to read and write XML files as Windows' XML parser does, around the
// document model: which code page a file's bytes are in, XML's rule for names, and references
// to entities that only a document type declares (which no reader here expands).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The code page of an encoding name of an XML declaration ("windows-1252", "ISO-8859-1",
// "UTF-16", ...), ignoring case; nothing for a name it does not know.
std::optional<uint32_t> XmlEncodingCodePage(std::string_view name);

// How a file's bytes are encoded: by its byte order mark, else by its declaration's encoding
// (UTF-8 when it names none). declared: the encoding name the declaration gives ("" for none).
struct XmlEncoding {
  uint32_t codePage = 65001;
  size_t bomSize = 0;  // the byte order mark's length, 0 for none
  std::string declared;
  bool known = true;  // false: the declaration names an encoding without a code page here
};
XmlEncoding DetectXmlEncoding(std::string_view bytes);

// Whether a text is an XML name (the Name production of XML 1.0, fifth edition).
bool IsXmlName(std::string_view utf8);

// Whether the document text (UTF-8) refers to an entity other than the five XML predefines,
// outside comments, CDATA sections, processing instructions and its document type declaration.
bool RefersToDeclaredEntities(std::string_view utf8);

}  // namespace tovrin
