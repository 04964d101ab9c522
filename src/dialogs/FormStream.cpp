/*
 * Reads and writes dialog forms in both encodings, to and from the FormObject model. One encoding
 * is the binary stream that starts with the "TPF0" signature, optionally behind a resource header.
 * The other is text made of nested object ... end blocks. ReadForm chooses the text reader when
 * the data opens with an object, inherited or inline keyword. Both readers recurse objects, then
 * properties, then children, and throw FormError naming the file with a byte offset or a line.
 * Floats from either source go through CanonicalFloat, and the writers emit the model in the order
 * the readers expect.
 */
#include "dialogs/FormStream.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/Text.h"

namespace tovrin::dialogs {
namespace {

// Value types of the binary stream.
enum ValueType : uint8_t {
  // Each value in the stream starts with one of these type bytes. vaNull also ends a list or a
  // collection.
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
  vaDouble = 21,
};

// Both readers check the depth of objects and values against this bound, so nesting deeper than
// 256 levels fails with FormError instead of recursing without limit.
constexpr int kMaxDepth = 256;
constexpr std::string_view kSignature = "TPF0";

// The shortest decimal text that reads back to the same extended value, so that a value
// written as text and the same value read from its binary form give one text.
std::string CanonicalFloat(long double value) {
  // NaN and the infinities get fixed words, since no digit search applies to them.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  // Tries 1 to 21 significant digits and stops at the first text that strtold reads back as equal.
  // For 0.25, one digit gives a text that differs and two give "0.25". If no precision matches,
  // the 21-digit text is kept.
  for (int precision = 1; precision <= 21; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*Lg", precision, value);
    if (std::strtold(buffer, nullptr) == value) break;
  }
  return buffer;
}

PropertyValue Scalar(PropertyValue::Kind kind, std::string text) {
  PropertyValue v;
  v.kind = kind;
  v.text = std::move(text);
  return v;
}

// True, False and nil, in any case, become Boolean or Nil values with a fixed spelling, so "TRUE"
// from either reader gives the text "True". Any other word stays an Identifier.
PropertyValue IdentifierValue(std::string text) {
  if (AsciiEqualsIgnoreCase(text, "True")) return Scalar(PropertyValue::Kind::Boolean, "True");
  if (AsciiEqualsIgnoreCase(text, "False")) return Scalar(PropertyValue::Kind::Boolean, "False");
  if (AsciiEqualsIgnoreCase(text, "nil")) return Scalar(PropertyValue::Kind::Nil, "nil");
  return Scalar(PropertyValue::Kind::Identifier, std::move(text));
}

// ---------------------------------------------------------------------------------------------
// Binary reading

class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, TextCodec& codec, std::string_view fileName)
      : bytes_(bytes), codec_(codec), file_(fileName) {}

  // A stream starting with 0xFF 0x0A carries a resource header first, which is skipped. The
  // signature must follow, then the root object; any bytes after the root are left unread.
  FormObject Read() {
    if (bytes_.size() >= 2 && static_cast<uint8_t>(bytes_[0]) == 0xFF &&
        static_cast<uint8_t>(bytes_[1]) == 0x0A) {
      SkipResourceHeader();
    }
    if (Take(4) != kSignature) Fail("no form stream (\"TPF0\") here");
    FormObject root = Object(0);
    return root;
  }

 private:
  // The message carries the read position, the byte offset where reading stopped.
  [[noreturn]] void Fail(const std::string& what) const {
    throw FormError(std::string(file_) + ": damaged dialog form at byte " + std::to_string(pos_) +
                    ": " + what);
  }

  std::string_view Take(size_t n) {
    // Written as n > size - pos_ so that a huge n cannot overflow pos_ + n. pos_ never passes the
    // end, so the subtraction cannot wrap.
    if (n > bytes_.size() - pos_) Fail("the stream ends early");
    const std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Take(1)[0]); }
  // Looks at the next byte without consuming it, failing at the end of the stream.
  uint8_t Peek() {
    if (pos_ >= bytes_.size()) Fail("the stream ends early");
    return static_cast<uint8_t>(bytes_[pos_]);
  }
  // Assembles n bytes little-endian: the bytes 0x34 0x12 give 0x1234.
  uint64_t Little(size_t n) {
    const std::string_view s = Take(n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
    return v;
  }
  int32_t Length() {
    // A stored length with the high bit set reads as negative and fails. So does any length longer
    // than the bytes left.
    const int32_t n = static_cast<int32_t>(Little(4));
    if (n < 0 || static_cast<size_t>(n) > bytes_.size() - pos_) Fail("a length runs past the end");
    return n;
  }
  // One length byte followed by up to 255 bytes. An empty short string is the single zero byte
  // that ends property lists and sets.
  std::string ShortString() {
    const uint8_t n = Byte();
    return std::string(Take(n));
  }

  // Skips what WriteBinaryForm puts before the stream: three leading bytes, a zero-terminated
  // name, two flag bytes and a 4-byte size. The size is only checked against the bytes left, and
  // reading goes on right after it.
  void SkipResourceHeader() {
    Take(3);  // 0xFF, RT_RCDATA as an ordinal
    while (Byte() != 0) {
    }
    Take(2);  // memory flags
    const uint32_t size = static_cast<uint32_t>(Little(4));
    if (size > bytes_.size() - pos_) Fail("the resource is shorter than its header says");
  }

  // Sign-extends from the width the type byte names, so a vaInt8 byte 0xFF gives -1. Any
  // non-integer type fails.
  int64_t IntegerValue(uint8_t type) {
    switch (type) {
      case vaInt8:
        return static_cast<int8_t>(Little(1));
      case vaInt16:
        return static_cast<int16_t>(Little(2));
      case vaInt32:
        return static_cast<int32_t>(Little(4));
      case vaInt64:
        return static_cast<int64_t>(Little(8));
      default:
        Fail("an integer was expected (value type " + std::to_string(type) + ")");
    }
  }

  PropertyValue Value(int depth) {
    if (depth > kMaxDepth) Fail("values nested too deeply");
    const uint8_t type = Byte();
    switch (type) {
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64:
        return Scalar(PropertyValue::Kind::Integer, std::to_string(IntegerValue(type)));
      case vaExtended: {
        // The 10 raw bytes are copied into a long double and given their canonical text.
        const std::string_view raw = Take(10);
        long double value = 0;
        static_assert(sizeof(long double) >= 10, "extended values need an 80-bit long double");
        std::memcpy(&value, raw.data(), 10);
        return Scalar(PropertyValue::Kind::Float, CanonicalFloat(value));
      }
      case vaSingle: {
        float f;
        const uint32_t bits = static_cast<uint32_t>(Little(4));
        std::memcpy(&f, &bits, 4);
        return Scalar(PropertyValue::Kind::Float, CanonicalFloat(f));
      }
      case vaDouble:
      case vaDate: {
        double d;
        const uint64_t bits = Little(8);
        std::memcpy(&d, &bits, 8);
        return Scalar(PropertyValue::Kind::Float, CanonicalFloat(d));
      }
      // Currency is a 64-bit integer count of ten-thousandths, so 25000 reads as "2.5".
      case vaCurrency:
        return Scalar(
            PropertyValue::Kind::Float,
            CanonicalFloat(static_cast<long double>(static_cast<int64_t>(Little(8))) / 10000.0L));
      case vaString:
        // Short and long strings are in the codec's code page and are converted to UTF-8.
        // vaUTF8String bytes are taken as they are.
        return Scalar(PropertyValue::Kind::String, codec_.ToUtf8(ShortString()));
      case vaLString:
        return Scalar(PropertyValue::Kind::String, codec_.ToUtf8(Take(Length())));
      case vaUTF8String:
        return Scalar(PropertyValue::Kind::String, std::string(Take(Length())));
      case vaWString: {
        // The count is in UTF-16 units of two bytes each, so it is checked against half of the
        // bytes left.
        const int32_t units = static_cast<int32_t>(Little(4));
        if (units < 0 || static_cast<size_t>(units) > (bytes_.size() - pos_) / 2) {
          Fail("a length runs past the end");
        }
        return Scalar(PropertyValue::Kind::String, Utf16LeBytesToUtf8(Take(units * 2u)));
      }
      case vaIdent:
        return IdentifierValue(ShortString());
      case vaFalse:
        return Scalar(PropertyValue::Kind::Boolean, "False");
      case vaTrue:
        return Scalar(PropertyValue::Kind::Boolean, "True");
      case vaNil:
        return Scalar(PropertyValue::Kind::Nil, "nil");
      case vaBinary:
        return Scalar(PropertyValue::Kind::Binary, std::string(Take(Length())));
      case vaSet: {
        PropertyValue v;
        v.kind = PropertyValue::Kind::Set;
        // Elements are short strings up to the first empty one, which is the terminating zero
        // byte.
        for (;;) {
          std::string element = ShortString();
          if (element.empty()) break;
          v.elements.push_back(std::move(element));
        }
        return v;
      }
      case vaList: {
        PropertyValue v;
        v.kind = PropertyValue::Kind::List;
        // Items are read until a vaNull byte, which is then consumed.
        while (Peek() != vaNull)
          v.items.push_back(Value(depth + 1));
        Byte();
        return v;
      }
      case vaCollection: {
        PropertyValue v;
        v.kind = PropertyValue::Kind::Collection;
        // Each item may start with an integer order value. It must then have a vaList byte and a
        // property list, which ends at its zero byte.
        while (Peek() != vaNull) {
          PropertyValue::CollectionItem item;
          const uint8_t t = Peek();
          if (t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64) {
            item.hasIndex = true;
            item.index = IntegerValue(Byte());
          }
          if (Byte() != vaList) Fail("a collection item was expected");
          item.properties = Properties(depth + 1);
          v.collection.push_back(std::move(item));
        }
        Byte();
        return v;
      }
      default:
        Fail("unknown value type " + std::to_string(type));
    }
  }

  // Reads names until a zero length byte, which is consumed. Values get the object's depth, and
  // nested lists and collections add to it.
  std::vector<Property> Properties(int depth) {
    std::vector<Property> properties;
    while (Peek() != 0) {
      Property p;
      p.name = ShortString();
      p.value = Value(depth);
      properties.push_back(std::move(p));
    }
    Byte();
    return properties;
  }

  FormObject Object(int depth) {
    if (depth > kMaxDepth) Fail("objects nested too deeply");
    FormObject object;
    // A first byte with the high four bits set is a flags byte rather than a class-name length.
    // Bit 1 marks inherited, bit 4 inline, and bit 2 means an integer child position follows.
    // BinaryWriter keeps class names shorter than 0xF0 for this reason.
    if ((Peek() & 0xF0) == 0xF0) {
      const uint8_t flags = Byte() & 0x0F;
      object.inherited = (flags & 1) != 0;
      object.isInline = (flags & 4) != 0;
      if (flags & 2) object.childPosition = IntegerValue(Byte());
    }
    object.className = ShortString();
    object.name = ShortString();
    if (object.className.empty()) Fail("an object without a class");
    // Properties come first, then child objects until a zero byte closes the object.
    object.properties = Properties(depth);
    while (Peek() != 0)
      object.children.push_back(Object(depth + 1));
    Byte();
    return object;
  }

  std::string_view bytes_;
  TextCodec& codec_;
  std::string_view file_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Binary writing

class BinaryWriter {
 public:
  explicit BinaryWriter(TextCodec& codec) : codec_(codec) {}

  // The output starts with the signature and has no resource header; WriteBinaryForm adds one on
  // request.
  std::string Write(const FormObject& root) {
    out_ = std::string(kSignature);
    Object(root);
    return out_;
  }

 private:
  void Byte(uint8_t b) { out_ += static_cast<char>(b); }
  void Little(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i)
      Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void ShortString(std::string_view s) {
    if (s.size() > 255) throw FormError("the name \"" + std::string(s) + "\" is too long");
    Byte(static_cast<uint8_t>(s.size()));
    out_ += s;
  }
  // Picks the narrowest type that holds v: 100 gives vaInt8, 200 gives vaInt16 and 70000 gives
  // vaInt32. Little then writes the low bytes of the two's-complement value.
  void Integer(int64_t v) {
    if (v >= -128 && v <= 127) {
      Byte(vaInt8);
      Little(static_cast<uint64_t>(v), 1);
    } else if (v >= -32768 && v <= 32767) {
      Byte(vaInt16);
      Little(static_cast<uint64_t>(v), 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      Byte(vaInt32);
      Little(static_cast<uint64_t>(v), 4);
    } else {
      Byte(vaInt64);
      Little(static_cast<uint64_t>(v), 8);
    }
  }

  void Value(const PropertyValue& v) {
    using K = PropertyValue::Kind;
    switch (v.kind) {
      case K::Integer:
        Integer(std::strtoll(v.text.c_str(), nullptr, 10));
        break;
      case K::Float: {
        // Every float is written as vaExtended, using the first 10 bytes of the long double,
        // whatever type it was read from.
        const long double value = std::strtold(v.text.c_str(), nullptr);
        char raw[sizeof(long double)] = {};
        std::memcpy(raw, &value, sizeof value);
        Byte(vaExtended);
        out_.append(raw, 10);
        break;
      }
      case K::String: {
        // Non-ASCII text goes out as vaWString with its UTF-16 unit count. ASCII text of up to 255
        // bytes goes out as a short string through the codec. Longer ASCII goes out as vaLString
        // with a 4-byte length.
        bool ascii = true;
        for (char c : v.text)
          ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (!ascii) {
          // Kept whole in UTF-16, whatever code page reads the stream.
          const std::string wide = Utf8ToUtf16LeBytes(v.text);
          Byte(vaWString);
          Little(wide.size() / 2, 4);
          out_ += wide;
        } else if (v.text.size() <= 255) {
          Byte(vaString);
          ShortString(codec_.FromUtf8(v.text));
        } else {
          Byte(vaLString);
          Little(v.text.size(), 4);
          out_ += v.text;
        }
        break;
      }
      case K::Identifier:
        Byte(vaIdent);
        ShortString(v.text);
        break;
      case K::Boolean:
        // Only the exact text "True" writes vaTrue; both readers and IdentifierValue use that
        // spelling.
        Byte(v.text == "True" ? vaTrue : vaFalse);
        break;
      case K::Nil:
        Byte(vaNil);
        break;
      case K::Set:
        // The elements are followed by an empty short string, the zero byte BinaryReader stops at.
        Byte(vaSet);
        for (const std::string& e : v.elements)
          ShortString(e);
        Byte(0);
        break;
      case K::List:
        Byte(vaList);
        for (const PropertyValue& item : v.items)
          Value(item);
        Byte(vaNull);
        break;
      case K::Binary:
        Byte(vaBinary);
        Little(v.text.size(), 4);
        out_ += v.text;
        break;
      case K::Collection:
        // Mirrors BinaryReader: an optional order value, then vaList and a property list per item,
        // and vaNull at the end.
        Byte(vaCollection);
        for (const auto& item : v.collection) {
          if (item.hasIndex) Integer(item.index);
          Byte(vaList);
          Properties(item.properties);
        }
        Byte(vaNull);
        break;
    }
  }

  void Properties(const std::vector<Property>& properties) {
    for (const Property& p : properties) {
      ShortString(p.name);
      Value(p.value);
    }
    Byte(0);
  }

  void Object(const FormObject& o) {
    // These are the same flag bits BinaryReader decodes. The flags byte is written only when at
    // least one is set.
    uint8_t flags = (o.inherited ? 1 : 0) | (o.childPosition >= 0 ? 2 : 0) | (o.isInline ? 4 : 0);
    if (flags) {
      Byte(0xF0 | flags);
      if (o.childPosition >= 0) Integer(o.childPosition);
    }
    // The length of the class name comes first, and a length of 0xF0 or more would read as the
    // flags that may stand before it.
    if (o.className.size() >= 0xF0) {
      throw FormError("the class name \"" + o.className +
                      "\" is too long: a compiled form holds at most 239 characters");
    }
    ShortString(o.className);
    ShortString(o.name);
    Properties(o.properties);
    for (const FormObject& child : o.children)
      Object(child);
    Byte(0);
  }

  TextCodec& codec_;
  std::string out_;
};

// ---------------------------------------------------------------------------------------------
// Text reading

class TextReader {
 public:
  TextReader(std::string_view text, std::string_view fileName) : text_(text), file_(fileName) {}

  FormObject Read() {
    SkipBlanks();
    FormObject root = Object(0);
    SkipBlanks();
    if (pos_ < text_.size()) Fail("text after the last \"end\"");
    return root;
  }

 private:
  // Reports the 1-based line of pos_, counting the newlines before it.
  [[noreturn]] void Fail(const std::string& what) const {
    size_t line = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
      line += text_[i] == '\n' ? 1 : 0;
    throw FormError(std::string(file_) + ":" + std::to_string(line) + ": " + what);
  }

  void SkipBlanks() {
    // Every byte at or below the space counts as blank, including line breaks and tabs.
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ')
      ++pos_;
  }
  bool At(char c) {
    SkipBlanks();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  void Expect(char c) {
    if (!At(c)) Fail(std::string("\"") + c + "\" expected");
    ++pos_;
  }
  static bool IsNameChar(char c) {
    // The dot is allowed so that dotted property names such as Font.Name read as one name.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  }
  std::string Name() {
    SkipBlanks();
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_]))
      ++pos_;
    if (start == pos_) Fail("a name was expected");
    return std::string(text_.substr(start, pos_ - start));
  }
  // Matches the word case-insensitively at the next non-blank without consuming it. It matches
  // only where the word ends there, so "objects" does not match "object".
  bool AtWord(std::string_view word) {
    SkipBlanks();
    if (text_.size() - pos_ < word.size()) return false;
    if (!AsciiEqualsIgnoreCase(text_.substr(pos_, word.size()), word)) return false;
    return pos_ + word.size() == text_.size() || !IsNameChar(text_[pos_ + word.size()]);
  }

  FormObject Object(int depth) {
    if (depth > kMaxDepth) Fail("objects nested too deeply");
    FormObject object;
    if (AtWord("inherited")) {
      object.inherited = true;
    } else if (AtWord("inline")) {
      object.isInline = true;
    } else if (!AtWord("object")) {
      Fail("\"object\" expected");
    }
    // AtWord left the keyword unread, and this call consumes it.
    Name();
    // Accepts either "Name: Class" or just "Class". When a colon follows the first word, that word
    // is the name.
    std::string first = At(':') ? std::string() : Name();
    if (At(':')) {
      ++pos_;
      object.name = first;
      object.className = Name();
    } else {
      object.className = first;
    }
    // An optional "[n]" gives the object's position among its parent's children.
    if (At('[')) {
      ++pos_;
      object.childPosition = IntegerToken();
      Expect(']');
    }
    // Runs until "end". A nested keyword starts a child object, and anything else is a "Name =
    // value" property. Children and properties may interleave in the text but land in two separate
    // lists.
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size()) Fail("\"end\" expected");
      if (AtWord("end")) {
        // AtWord does not consume, so the three letters of "end" are skipped by hand.
        pos_ += 3;
        return object;
      }
      if (AtWord("object") || AtWord("inherited") || AtWord("inline")) {
        object.children.push_back(Object(depth + 1));
        continue;
      }
      Property p;
      p.name = Name();
      Expect('=');
      p.value = Value(depth + 1);
      object.properties.push_back(std::move(p));
    }
  }

  // Takes an optional sign and decimal digits. An empty token, or one outside the 64-bit range,
  // fails.
  int64_t IntegerToken() {
    SkipBlanks();
    const size_t start = pos_;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
      ++pos_;
    const std::string token(text_.substr(start, pos_ - start));
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (token.empty() || *end != 0 || errno == ERANGE) Fail("a number was expected");
    return v;
  }

  // A string: quoted pieces and #n codes, pieces joined by "+" across lines too.
  std::string StringValue() {
    std::string out;
    for (;;) {
      SkipBlanks();
      // In a quoted piece a doubled quote stands for one quote. A line break before the closing
      // quote fails.
      if (pos_ < text_.size() && text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("a string has no closing quote");
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              out += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          out += text_[pos_++];
        }
      } else if (pos_ < text_.size() && text_[pos_] == '#') {
        // "#n" is a decimal Unicode code point up to 0x10FFFF. It becomes UTF-16, as a surrogate
        // pair above 0xFFFF, and then UTF-8, so #65 gives "A".
        ++pos_;
        const size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
          ++pos_;
        if (start == pos_) Fail("a character code was expected after \"#\"");
        const unsigned long code =
            std::strtoul(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr, 10);
        if (code > 0x10FFFF) Fail("a character code is out of range");
        std::u16string one;
        if (code >= 0x10000) {
          one += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
          one += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
          one += static_cast<char16_t>(code);
        }
        out += Utf16ToUtf8(one);
      } else {
        break;
      }
      // A "+" joins the next piece.
      const size_t save = pos_;
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == '+') {
        ++pos_;
        SkipBlanks();
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '#')) {
          Fail("a string piece was expected after \"+\"");
        }
      } else {
        pos_ = save;
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '#')) break;
      }
    }
    return out;
  }

  PropertyValue Value(int depth) {
    if (depth > kMaxDepth) Fail("values nested too deeply");
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("a value was expected");
    const char c = text_[pos_];
    // The first character chooses the kind: a quote or # starts a string, and brackets start a
    // set, list, binary value or collection.
    if (c == '\'' || c == '#') return Scalar(PropertyValue::Kind::String, StringValue());
    if (c == '[') {
      ++pos_;
      PropertyValue v;
      v.kind = PropertyValue::Kind::Set;
      // Set elements are names separated by commas, and "[]" gives an empty set.
      while (!At(']')) {
        v.elements.push_back(Name());
        if (At(','))
          ++pos_;
        else if (!At(']'))
          Fail("\",\" or \"]\" expected in a set");
      }
      ++pos_;
      return v;
    }
    if (c == '(') {
      ++pos_;
      PropertyValue v;
      v.kind = PropertyValue::Kind::List;
      // List items are values with no separator between them.
      while (!At(')')) {
        if (pos_ >= text_.size()) Fail("\")\" expected");
        v.items.push_back(Value(depth + 1));
      }
      ++pos_;
      return v;
    }
    if (c == '{') {
      ++pos_;
      std::string bytes;
      int high = -1;
      // Hex digits are read in pairs, with blanks allowed anywhere between them, so "{0A FF}"
      // gives the bytes 0x0A and 0xFF. An odd digit count fails.
      for (;;) {
        if (pos_ >= text_.size()) Fail("\"}\" expected");
        const char h = text_[pos_++];
        if (h == '}') break;
        if (static_cast<unsigned char>(h) <= ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(h))) Fail("a hexadecimal digit was expected");
        const int digit =
            std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10);
        if (high < 0) {
          high = digit;
        } else {
          bytes += static_cast<char>(high * 16 + digit);
          high = -1;
        }
      }
      if (high >= 0) Fail("binary data with an odd number of digits");
      return Scalar(PropertyValue::Kind::Binary, bytes);
    }
    if (c == '<') {
      ++pos_;
      PropertyValue v;
      v.kind = PropertyValue::Kind::Collection;
      while (!At('>')) {
        // AtWord does not consume, so the four letters of "item" are skipped by hand, and later
        // the three of "end".
        if (!AtWord("item")) Fail("\"item\" or \">\" expected");
        pos_ += 4;
        PropertyValue::CollectionItem item;
        if (At('[')) {
          ++pos_;
          item.hasIndex = true;
          item.index = IntegerToken();
          Expect(']');
        }
        while (!AtWord("end")) {
          if (pos_ >= text_.size()) Fail("\"end\" expected");
          Property p;
          p.name = Name();
          Expect('=');
          p.value = Value(depth + 1);
          item.properties.push_back(std::move(p));
        }
        pos_ += 3;
        v.collection.push_back(std::move(item));
      }
      ++pos_;
      return v;
    }
    // Takes "$" and up to 16 hex digits. Up to 8 digits are read as a 32-bit value and
    // sign-extended, so $FFFFFFFF gives -1. $0FFFFFFFFF, with 10 digits, stays positive.
    if (c == '$') {
      ++pos_;
      const size_t start = pos_;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_])))
        ++pos_;
      if (start == pos_ || pos_ - start > 16) Fail("a hexadecimal number was expected");
      const uint64_t v =
          std::strtoull(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr, 16);
      return Scalar(
          PropertyValue::Kind::Integer,
          std::to_string(pos_ - start > 8 ? static_cast<int64_t>(v)
                                          : static_cast<int64_t>(static_cast<int32_t>(v))));
    }
    if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
      const size_t start = pos_;
      ++pos_;
      // A '.', 'E' or 'e' anywhere makes the token a float, and a sign may follow the E. So "1E5"
      // is a float and "-12" an integer.
      bool isFloat = false;
      while (pos_ < text_.size()) {
        const char d = text_[pos_];
        if (std::isdigit(static_cast<unsigned char>(d))) {
          ++pos_;
        } else if (d == '.' || d == 'E' || d == 'e') {
          isFloat = true;
          ++pos_;
          if (pos_ < text_.size() && (d == 'E' || d == 'e') &&
              (text_[pos_] == '-' || text_[pos_] == '+')) {
            ++pos_;
          }
        } else {
          break;
        }
      }
      const std::string token(text_.substr(start, pos_ - start));
      char* end = nullptr;
      if (isFloat) {
        const long double value = std::strtold(token.c_str(), &end);
        // strtold must consume the whole token, so "1.2.3" fails.
        if (*end != 0) Fail("\"" + token + "\" is not a number");
        return Scalar(PropertyValue::Kind::Float, CanonicalFloat(value));
      }
      errno = 0;
      const long long value = std::strtoll(token.c_str(), &end, 10);
      if (*end != 0 || errno == ERANGE) Fail("\"" + token + "\" is not a number");
      return Scalar(PropertyValue::Kind::Integer, std::to_string(value));
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return IdentifierValue(Name());
    Fail(std::string("unexpected \"") + c + "\"");
  }

  std::string_view text_;
  std::string_view file_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Text writing

std::string QuotedString(std::string_view text) {
  // The empty string needs explicit quotes, since the loop below would write nothing.
  if (text.empty()) return "''";
  std::string out;
  bool inQuotes = false;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes below the space leave the quotes as "#n" codes, and a quote is doubled. So a, CR, LF,
    // b, quote becomes 'a'#13#10'b'''. Bytes from 0x80 up stay inside the quotes, so UTF-8 passes
    // through unchanged.
    if (c < ' ') {
      if (inQuotes) out += '\'';
      inQuotes = false;
      out += "#" + std::to_string(c);
      continue;
    }
    if (!inQuotes) out += '\'';
    inQuotes = true;
    out += ch;
    if (ch == '\'') out += '\'';
  }
  if (inQuotes) out += '\'';
  return out;
}

// Set elements are separated by ", ". Integers, floats, identifiers, booleans and nil are written
// as their stored text.
void WriteValue(std::string& out, const PropertyValue& v, const std::string& indent) {
  using K = PropertyValue::Kind;
  switch (v.kind) {
    case K::String:
      out += QuotedString(v.text);
      break;
    case K::Set: {
      out += "[";
      for (size_t i = 0; i < v.elements.size(); ++i)
        out += (i ? ", " : "") + v.elements[i];
      out += "]";
      break;
    }
    // Each list item goes on its own line, indented two spaces more.
    case K::List:
      out += "(";
      for (const PropertyValue& item : v.items) {
        out += "\n" + indent + "  ";
        WriteValue(out, item, indent + "  ");
      }
      out += ")";
      break;
    case K::Binary: {
      static const char* hex = "0123456789ABCDEF";
      out += "{";
      // Binary data is written as 32 bytes, 64 hex digits, per line.
      for (size_t i = 0; i < v.text.size(); ++i) {
        if (i % 32 == 0) out += "\n" + indent + "  ";
        const unsigned char b = static_cast<unsigned char>(v.text[i]);
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      out += "}";
      break;
    }
    case K::Collection:
      out += "<";
      for (const auto& item : v.collection) {
        out += "\n" + indent + "  item";
        if (item.hasIndex) out += " [" + std::to_string(item.index) + "]";
        for (const Property& p : item.properties) {
          out += "\n" + indent + "    " + p.name + " = ";
          WriteValue(out, p.value, indent + "    ");
        }
        out += "\n" + indent + "  end";
      }
      out += ">";
      break;
    default:
      out += v.text;
      break;
  }
}

void WriteObject(std::string& out, const FormObject& o, const std::string& indent) {
  // inherited takes precedence over inline when both are set, since the text form has room for one
  // keyword.
  out += indent + (o.inherited ? "inherited " : o.isInline ? "inline " : "object ");
  out += o.name.empty() ? o.className : o.name + ": " + o.className;
  if (o.childPosition >= 0) out += " [" + std::to_string(o.childPosition) + "]";
  out += "\n";
  for (const Property& p : o.properties) {
    out += indent + "  " + p.name + " = ";
    WriteValue(out, p.value, indent + "  ");
    out += "\n";
  }
  for (const FormObject& child : o.children)
    WriteObject(out, child, indent + "  ");
  out += indent + "end\n";
}

// Skips an optional UTF-8 BOM and leading bytes up to the space. The data counts as text when it
// then starts with object, inherited or inline, in any case, followed by at least one more byte.
// Streams WriteBinaryForm produces start with "TPF0" or 0xFF and do not match.
bool LooksLikeText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) <= ' ')
    ++i;
  const std::string_view rest = bytes.substr(i);
  for (std::string_view word : {"object", "inherited", "inline"}) {
    if (rest.size() > word.size() && AsciiEqualsIgnoreCase(rest.substr(0, word.size()), word)) {
      return true;
    }
  }
  return false;
}

}  // namespace

FormObject ReadBinaryForm(std::string_view bytes, TextCodec& codec, std::string_view fileName) {
  return BinaryReader(bytes, codec, fileName).Read();
}

// Valid UTF-8 is read as it is; otherwise the whole text is converted from the codec's code page
// first. decoded outlives the TextReader, which only holds a view of it.
FormObject ReadTextForm(std::string_view text, TextCodec& codec, std::string_view fileName) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (IsValidUtf8(text)) return TextReader(text, fileName).Read();
  const std::string decoded = codec.ToUtf8(text);
  return TextReader(decoded, fileName).Read();
}

FormObject ReadForm(std::string_view bytes, TextCodec& codec, std::string_view fileName) {
  if (LooksLikeText(bytes)) return ReadTextForm(bytes, codec, fileName);
  return ReadBinaryForm(bytes, codec, fileName);
}

std::string WriteBinaryForm(const FormObject& form, TextCodec& codec, bool withHeader) {
  // The header matches what SkipResourceHeader skips: three leading bytes, the upper-cased class
  // name ended by a zero, two flag bytes, then the stream length in 4 bytes little-endian.
  const std::string stream = BinaryWriter(codec).Write(form);
  if (!withHeader) return stream;
  // The zero byte is appended separately, because building a std::string from a string literal
  // stops at its first zero.
  std::string out = "\xFF\x0A";
  out += '\0';
  out += AsciiUpper(form.className);
  out += '\0';
  out += "\x30\x10";
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((stream.size() >> (8 * i)) & 0xFF);
  return out + stream;
}

std::string WriteTextForm(const FormObject& form) {
  std::string out;
  WriteObject(out, form, "");
  return out;
}

}  // namespace tovrin::dialogs
