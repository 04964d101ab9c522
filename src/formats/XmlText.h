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

// What a look over a document's text (UTF-8) finds that a lenient parser would pass over but a
// program writing the document back must not: each would be lost or changed by the writing.
struct XmlOutline {
  bool strayText = false;      // text, or a second element, outside the root element
  bool bareAmpersand = false;  // an "&" that starts no reference, or a "<" in an attribute value
  // A reference to an entity other than the five XML predefines, which only a document type
  // can declare.
  bool declaredEntities = false;
  bool Sound() const { return !strayText && !bareAmpersand && !declaredEntities; }
};
// Comments, CDATA sections, processing instructions and the document type declaration are
// passed over as they stand.
XmlOutline ScanXmlOutline(std::string_view utf8);

// Whether a text holds nothing but an XML declaration and white space: a document that has no
// element yet.
bool IsEmptyXml(std::string_view utf8);

}  // namespace tovrin
