/*
 * Converts between a registry subtree and the text of a registry file. Export walks the tree with
 * WalkRegKeyTree and writes, for each key, a bracketed key line followed by its values as quoted
 * strings, dword: numbers or hex bytes; the text is then stored as UTF-16LE behind a byte-order
 * mark. Import decodes the bytes and has Parser turn every line into an Op. It applies the ops in
 * file order only after the whole file has parsed, and stops at the first registry error. Parser
 * carries the current key between lines, so each value line applies to the nearest key line above
 * it.
 */
#include "formats/RegFile.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "formats/Text.h"

namespace tovrin {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

// Each backslash and quote gets a backslash in front, so a"b becomes a\"b; ReadQuoted undoes this
// by taking the character after any backslash literally.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Whether a string value can be written as "text" and read back to the same bytes: UTF-16
// text with exactly one terminating NUL and no line break inside.
bool IsPlainString(const RegValue& v) {
  // The data must be whole UTF-16 units, at least one of them, since the terminating NUL is
  // required.
  if (v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  const size_t units = v.data.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    const unsigned lo = static_cast<unsigned char>(v.data[2 * i]);
    const unsigned hi = static_cast<unsigned char>(v.data[2 * i + 1]);
    const unsigned u = lo | (hi << 8);
    // Only the last unit may be NUL. For the units 'h', 'i', 0 this returns true; two NULs at the
    // end fail at the first of them.
    if (i + 1 == units) return u == 0;
    if (u == 0 || u == '\r' || u == '\n') return false;
    if (u >= 0xD800 && u <= 0xDFFF) return false;  // lone surrogates would not survive UTF-8
  }
  return false;
}

// hex data, wrapped as regedit wraps it: lines of at most 80 characters, continued with "\".
void AppendHex(std::string& out, size_t lineStart, const std::string& data) {
  char piece[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(piece, sizeof piece, "%02x", static_cast<unsigned char>(data[i]));
    const size_t lineLength = out.size() - lineStart;
    // lineStart is where the value line began, so the name and "hex:" count too. A break comes
    // before a byte when the line plus "xx," would pass 78 characters, leaving room for the
    // backslash. The first byte never breaks, so even a long name keeps one byte on its line.
    if (i > 0 && lineLength + 3 > 78) {
      out += "\\\r\n  ";
      // The two indent spaces of the new line count toward its length.
      lineStart = out.size() - 2;
    }
    out += piece;
    if (i + 1 < data.size()) out += ',';
  }
}

// A value name with a line break cannot be written: the file format has no way to quote it.
bool IsWritableName(std::string_view name) {
  return name.find_first_of("\r\n") == std::string_view::npos;
}

void AppendValue(std::string& out, const std::string& name, const RegValue& v) {
  const size_t lineStart = out.size();
  // The unnamed default value is written as @.
  out += name.empty() ? std::string("@") : "\"" + Escape(name) + "\"";
  out += '=';
  // A string with no terminating NUL, an inner NUL or line break, odd length or a surrogate falls
  // through to the hex(type) form, which keeps its bytes exactly.
  if (v.type == kRegSz && IsPlainString(v)) {
    out += "\"" + Escape(v.AsString()) + "\"";
  } else if (v.type == kRegDword && v.data.size() == 4) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", v.AsDword());
    out += digits;
  } else {
    if (v.type == kRegBinary) {
      out += "hex:";
    } else {
      char prefix[24];
      // The type is printed in lowercase hex, so type 2 gives "hex(2):".
      std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
      out += prefix;
    }
    AppendHex(out, lineStart, v.data);
  }
  out += "\r\n";
}

WinError ExportKey(Registry& registry, RegRoot root, const std::string& path,
                   const std::string& shownPath, RegView view, std::string& out) {
  // The callback runs once for each key of the subtree, with keyPath starting with path.
  return WalkRegKeyTree(
      registry, root, path, view,
      [&](const std::string& keyPath, RegKey& key, std::vector<std::string>&) -> WinError {
        std::vector<std::pair<std::string, RegValue>> values;
        if (const WinError err = key.EnumValues(values); err != kErrorSuccess) return err;
        // keyPath is path, or path and the subkeys below it.
        const std::string below = keyPath.substr(path.size());
        // When path is Software\X, keyPath Software\X\Y leaves below as "\Y", which already has
        // its separator. When exporting a whole root, keyPath Software leaves below as "Software",
        // so a separator is added.
        out += "[" + shownPath + (path.empty() && !below.empty() ? "\\" : "") + below + "]\r\n";
        for (const auto& [name, value] : values) {
          // A name with a line break fails the whole export with kErrorInvalidData rather than
          // producing a file that cannot be read back.
          if (!IsWritableName(name)) return kErrorInvalidData;
          AppendValue(out, name, value);
        }
        out += "\r\n";
        return kErrorSuccess;
      });
}

// One change a registry file asks for.
struct Op {
  enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
  RegRoot root;
  std::string path;
  std::string name;
  RegValue value;
};

// The checks run in a fixed order: a UTF-16LE mark, then a UTF-8 mark, then the REGEDIT4 header
// read as ANSI, and otherwise the raw bytes as UTF-8. regedit4 is set only in the third case, so a
// REGEDIT4 file behind a byte-order mark gets no ANSI conversion of its hex string data.
std::string DecodeFile(std::string_view bytes, TextCodec& codec, bool& regedit4) {
  regedit4 = false;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return Utf16LeBytesToUtf8(bytes.substr(2));
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string(bytes.substr(3));
  if (bytes.substr(0, kHeader4.size()) == kHeader4) {
    regedit4 = true;
    return codec.ToUtf8(bytes, kCodePageAnsi);
  }
  return std::string(bytes);
}

class Parser {
 public:
  Parser(bool regedit4, TextCodec& codec) : regedit4_(regedit4), codec_(codec) {}

  bool Parse(const std::string& text, std::vector<Op>& ops, std::string& error) {
    std::vector<std::string_view> lines = SplitView(text, '\n');
    bool headerSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      line_ = i + 1;
      std::string logical = Strip(lines[i]);
      if (!headerSeen) {
        if (logical.empty()) continue;
        // The header must be the first non-blank line and is compared exactly, case included.
        if (logical != kHeader5 && logical != kHeader4) {
          return Fail(error, "not a registry file: the first line must be \"" +
                                 std::string(kHeader5) + "\" or \"REGEDIT4\"");
        }
        headerSeen = true;
        continue;
      }
      if (logical.empty() || logical[0] == ';') continue;
      // A value's hex data may go on over lines ending in a backslash.
      while (!logical.empty() && logical.back() == '\\' && logical[0] != '[' &&
             logical.find("=hex") != std::string::npos && i + 1 < lines.size()) {
        logical.pop_back();
        logical += std::string(TrimBlanks(lines[++i]));
      }
      // ParseLine and its helpers leave the reason in problem_, and Fail puts the line number in
      // front of it.
      if (!ParseLine(logical, ops)) return Fail(error, problem_);
    }
    // Reached for empty text, or text with only blank lines.
    if (!headerSeen) return Fail(error, "not a registry file: it is empty");
    return true;
  }

 private:
  static std::string Strip(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(TrimBlanks(line));
  }

  bool Fail(std::string& error, const std::string& what) {
    error = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  bool Problem(const std::string& what) {
    problem_ = what;
    return false;
  }

  // The caller has already skipped empty lines, so line[0] and line.back() exist.
  bool ParseLine(const std::string& line, std::vector<Op>& ops) {
    if (line[0] == '[') {
      if (line.back() != ']') return Problem("a key line must end with \"]\"");
      std::string inner = line.substr(1, line.size() - 2);
      // A "[-path]" line deletes the key and clears haveKey_, so value lines after it are rejected
      // until the next key line.
      const bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.erase(0, 1);
      // The root given here is a placeholder that ParseRegKeyPath overwrites when it succeeds.
      Op op{remove ? Op::DeleteKey : Op::CreateKey, RegRoot::LocalMachine, {}, {}, {}};
      if (!ParseRegKeyPath(inner, op.root, op.path)) {
        return Problem("unknown root key in \"" + inner + "\"");
      }
      if (remove) {
        haveKey_ = false;
      } else {
        haveKey_ = true;
        root_ = op.root;
        path_ = op.path;
      }
      ops.push_back(std::move(op));
      return true;
    }
    if (!haveKey_) return Problem("a value before any key");
    size_t pos = 0;
    std::string name;
    // @ names the default value, which is kept as an empty name.
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      if (!ReadQuoted(line, pos, name)) return Problem("the value name has no closing quote");
    } else {
      return Problem("expected a key in [brackets] or a value \"name\"=data");
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
      ++pos;
    if (pos >= line.size() || line[pos] != '=') return Problem("expected \"=\" after the name");
    std::string_view data = TrimBlanks(std::string_view(line).substr(pos + 1));
    Op op{Op::SetValue, root_, path_, name, {}};
    // A value of "-" deletes the value instead of setting it.
    if (data == "-") {
      op.kind = Op::DeleteValue;
    } else if (!ParseData(data, op.value)) {
      return false;
    }
    ops.push_back(std::move(op));
    return true;
  }

  // pos is moved past the closing quote only on success; a line with no closing quote returns
  // false.
  static bool ReadQuoted(const std::string& line, size_t& pos, std::string& out) {
    // pos is at the opening quote.
    for (size_t i = pos + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        out += line[++i];
      } else if (line[i] == '"') {
        pos = i + 1;
        return true;
      } else {
        out += line[i];
      }
    }
    return false;
  }

  bool ParseData(std::string_view data, RegValue& value) {
    if (!data.empty() && data[0] == '"') {
      std::string text;
      size_t pos = 0;
      const std::string copy(data);
      // Text after the closing quote is rejected, so "\"a\" x" fails.
      if (!ReadQuoted(copy, pos, text) || pos != copy.size()) {
        return Problem("a string value must be one \"quoted\" text");
      }
      value = RegValue::String(text);
      return true;
    }
    if (StartsWithIgnoreCase(data, "dword:")) {
      const std::string_view digits = data.substr(6);
      uint32_t v = 0;
      // One to eight hex digits always fit in 32 bits: "dword:ff" gives 255.
      if (digits.empty() || digits.size() > 8) return Problem("dword: needs 1 to 8 hex digits");
      for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return Problem("dword: needs hex digits, not \"" + std::string(digits) + "\"");
        v = (v << 4) | static_cast<uint32_t>(d);
      }
      value = RegValue::Dword(v);
      return true;
    }
    if (StartsWithIgnoreCase(data, "hex")) {
      size_t pos = 3;
      uint32_t type = kRegBinary;
      if (pos < data.size() && data[pos] == '(') {
        const size_t close = data.find(')', pos);
        // An empty "hex()" is rejected, and close - pos > 9 allows at most eight digits in the
        // parentheses.
        if (close == std::string_view::npos || close == pos + 1 || close - pos > 9) {
          return Problem("hex(type): the type must be a hex number in parentheses");
        }
        type = 0;
        for (char c : data.substr(pos + 1, close - pos - 1)) {
          const int d = HexDigit(c);
          if (d < 0) return Problem("hex(type): the type must be a hex number");
          type = (type << 4) | static_cast<uint32_t>(d);
        }
        pos = close + 1;
      }
      if (pos >= data.size() || data[pos] != ':') return Problem("expected \":\" after hex");
      std::string bytes;
      for (std::string_view piece : SplitView(data.substr(pos + 1), ',')) {
        piece = TrimBlanks(piece);
        if (piece.empty()) {
          // "hex:" with no bytes gives an empty value; an empty piece anywhere else, as in
          // "01,,02" or a trailing comma, is an error.
          if (bytes.empty() && TrimBlanks(data.substr(pos + 1)).empty()) break;
          return Problem("an empty byte in hex data");
        }
        // A byte has one or two digits, so "f" gives 0x0f.
        if (piece.size() > 2 || HexDigit(piece[0]) < 0 ||
            (piece.size() == 2 && HexDigit(piece[1]) < 0)) {
          return Problem("\"" + std::string(piece) + "\" is not a hex byte");
        }
        int b = HexDigit(piece[0]);
        if (piece.size() == 2) b = b * 16 + HexDigit(piece[1]);
        bytes += static_cast<char>(b);
      }
      // REGEDIT4 files keep string data in the ANSI code page; the registry keeps UTF-16.
      if (regedit4_ && (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz)) {
        // The ANSI bytes are converted through UTF-8 into UTF-16LE.
        bytes = Utf8ToUtf16LeBytes(codec_.ToUtf8(bytes, kCodePageAnsi));
      }
      value = RegValue::Binary(bytes, type);
      return true;
    }
    return Problem("unknown data \"" + std::string(data.substr(0, 20)) +
                   "\": expected \"text\", dword:, hex: or -");
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool regedit4_;
  TextCodec& codec_;
  size_t line_ = 0;
  std::string problem_;
  // The key from the last key line, used for every value line that follows it.
  bool haveKey_ = false;
  RegRoot root_ = RegRoot::LocalMachine;
  std::string path_;
};

}  // namespace

WinError ExportRegText(Registry& registry, RegRoot root, std::string_view path, RegView view,
                       std::string& text) {
  std::string trimmed(path);
  // Trailing backslashes are trimmed so "Software\" exports the same as "Software", and
  // ExportKey's substr of keyPath lines up with path.
  while (!trimmed.empty() && trimmed.back() == '\\')
    trimmed.pop_back();
  text = std::string(kHeader5) + "\r\n\r\n";
  const std::string shown = RegRootName(root) + (trimmed.empty() ? "" : "\\" + trimmed);
  return ExportKey(registry, root, trimmed, shown, view, text);
}

WinError ExportRegFile(Registry& registry, RegRoot root, std::string_view path, RegView view,
                       std::string& fileBytes) {
  std::string text;
  if (const WinError err = ExportRegText(registry, root, path, view, text); err != kErrorSuccess) {
    return err;
  }
  // The text is stored as UTF-16LE behind its byte-order mark, the form DecodeFile checks for
  // first.
  fileBytes = "\xFF\xFE" + Utf8ToUtf16LeBytes(text);
  return kErrorSuccess;
}

bool ImportRegFile(Registry& registry, std::string_view fileBytes, RegView view, TextCodec& codec,
                   std::string& error) {
  bool regedit4 = false;
  const std::string text = DecodeFile(fileBytes, codec, regedit4);
  // Without a byte-order mark of UTF-16 or the header of the older format, the file is UTF-8;
  // bytes that are not would be stored as names no export can write back.
  if (!IsValidUtf8(text)) {
    // Counts the lines that are valid UTF-8 until the first one that is not, so the error names
    // that line, counting from 1.
    size_t line = 1;
    for (std::string_view part : SplitView(text, '\n')) {
      if (!IsValidUtf8(part)) break;
      ++line;
    }
    error = "line " + std::to_string(line) +
            ": the text is not UTF-8 (a file in the ANSI code page starts with \"REGEDIT4\")";
    return false;
  }
  std::vector<Op> ops;
  Parser parser(regedit4, codec);
  // The whole file is parsed before anything is written, so a syntax error anywhere leaves the
  // registry unchanged.
  if (!parser.Parse(text, ops, error)) return false;

  // A failing op stops the import, and the changes made by earlier ops stay.
  for (const Op& op : ops) {
    const std::string where = RegRootName(op.root) + (op.path.empty() ? "" : "\\" + op.path);
    WinError err = kErrorSuccess;
    std::unique_ptr<RegKey> key;
    switch (op.kind) {
      case Op::CreateKey:
        // Creates the key if it is missing; the opened key is not used and is released at the end
        // of the iteration.
        err = registry.CreateKey(op.root, op.path, view, key);
        break;
      case Op::DeleteKey:
        err = registry.DeleteTree(op.root, op.path, view);
        // A key that does not exist counts as deleted.
        if (err == kErrorFileNotFound) err = kErrorSuccess;  // already gone
        break;
      case Op::SetValue:
        err = registry.WriteValue(op.root, op.path, op.name, op.value, view);
        break;
      case Op::DeleteValue:
        err = registry.RemoveValue(op.root, op.path, op.name, view);
        // A missing value, or a missing key holding it, counts as deleted.
        if (err == kErrorFileNotFound) err = kErrorSuccess;
        break;
    }
    if (err != kErrorSuccess) {
      // The message names the full key, the value when there is one, and the system's text for the
      // error.
      error = "cannot write " + where + (op.name.empty() ? "" : " value \"" + op.name + "\"") +
              ": " + WinErrorMessage(err);
      return false;
    }
  }
  return true;
}

}  // namespace tovrin
