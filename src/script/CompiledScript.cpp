/*
 * Reads, writes and seals the compiled setup script appended to the engine executable.
 * LoadCompiledScript copies the appended tail to a temporary file and reads it back.
 * CheckScriptSeal then verifies its SHA-256 checksum, and only after that does ParseCompiledScript
 * pull the 13 sections in fixed order through SectionReader and decode them from the script's code
 * page into UTF-8. WriteCompiledScript emits the same sections in the same order, and
 * WriteSealedScript adds the checksum pair and fills in its value. Afterwards, CompiledScript's
 * lookups read the parsed tables by statement number, by identifier through the parameter index,
 * or by name in pair lists.
 */
#include "script/CompiledScript.h"

#include <charconv>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/EngineError.h"
#include "script/Sha256.h"
#include "script/StubSize.h"

namespace tovrin {
namespace {

// A line that is exactly "$" ends a list section, which is why list items equal to "$" are escaped
// when written.
constexpr const char* kSectionEnd = "$";

// Reads the sections in order, never past the end of the text.
class SectionReader {
 public:
  // Lines are split once up front, and next_ is the single cursor that Line, List and Number all
  // advance, so sections must be read in the order the text lays them out.
  explicit SectionReader(std::string_view text) : lines_(SplitLineViews(text)) {}

  std::string_view Line(int section, const char* what) {
    if (next_ >= lines_.size()) {
      // Running out of lines inside a section is reported as damage that names the section and
      // what was expected, rather than returning an empty line.
      throw DamagedScriptError("it ends in section " + std::to_string(section) + " (" + what + ")");
    }
    return lines_[next_++];
  }
  // Collects lines up to a line that is exactly "$"; the "$" is consumed but not returned, and a
  // missing "$" throws through Line, so a truncated text never yields a partial list.
  std::vector<std::string> List(int section) {
    std::vector<std::string> out;
    for (;;) {
      const std::string_view line = Line(section, "its closing \"$\" line is missing");
      if (line == kSectionEnd) return out;
      out.emplace_back(line);
    }
  }
  // A number line: blanks, an optional sign and decimal digits; the rest of the line is not read.
  int64_t Number(int section, const char* what) {
    std::string_view line = Line(section, what);
    size_t p = 0;
    while (p < line.size() && static_cast<unsigned char>(line[p]) <= ' ')
      ++p;
    const char* begin = line.data() + p;
    const char* end = line.data() + line.size();
    // std::from_chars does not accept a leading '+', so one is stepped over by hand after the
    // leading bytes up to space are skipped; only leading digits are parsed, so "  +1252" reads
    // 1252 and "65001abc" reads 65001.
    if (p < line.size() && line[p] == '+') ++begin;
    int64_t value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    // Fails when no digit follows or when the value does not fit in int64_t, which from_chars
    // reports as result_out_of_range.
    if (ec != std::errc() || stop == begin) {
      throw DamagedScriptError("section " + std::to_string(section) + ": the " + what + " \"" +
                               std::string(line) + "\" is not a number");
    }
    return value;
  }

 private:
  std::vector<std::string_view> lines_;
  size_t next_ = 0;
};

// Takes the list by value so callers can move it in, and converts each line in place from code
// page cp.
std::vector<std::string> Decode(std::vector<std::string> lines, TextCodec& codec, uint32_t cp) {
  for (std::string& line : lines)
    line = codec.ToUtf8(line, cp);
  return lines;
}

// Returns -1 for anything that is not a hex digit, which UnscramblePassword treats as damage; both
// letter cases are accepted, so the upper-case digits ScramblePassword writes read back.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lookup in a list of pairs: the value after the first name (at an even position) that
// equals the given name ignoring case.
const std::string* FindPair(const std::vector<std::string>& pairs, std::string_view name) {
  // Only even positions are compared, so a value that happens to equal a name never matches; the
  // last name of an odd-length list is ignored, and the first match wins.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (EqualsIgnoreCase(pairs[i], name)) return &pairs[i + 1];
  }
  return nullptr;
}

}  // namespace

bool CompiledScript::IsPlugin(std::string_view name) const {
  for (const std::string& plugin : pluginNames) {
    if (EqualsIgnoreCase(plugin, name)) return true;
  }
  return false;
}

void CompiledScript::SetParameterStore(std::vector<std::string> lines) {
  // The index has to be rebuilt whenever the store changes, and this is the only place the store
  // is set.
  store_ = std::move(lines);
  index_.clear();
  index_.reserve(store_.size());
  for (size_t i = 0; i < store_.size(); ++i)
    index_.emplace(store_[i], i);
}

std::string CompiledScript::GetParameter(std::string_view identifier, size_t k) const {
  return ParameterAt(ParameterStart(identifier), k);
}

int64_t CompiledScript::ParameterStart(std::string_view identifier) const {
  const auto it = index_.find(identifier);
  // -1 is the not-found marker that ParameterAt turns into an empty result.
  return it == index_.end() ? -1 : static_cast<int64_t>(it->second);
}

std::string CompiledScript::ParameterAt(int64_t start, size_t k) const {
  // An unknown identifier yields "" rather than an error; only a position past the end of the
  // store throws.
  if (start < 0) return {};
  const size_t position = static_cast<size_t>(start) + k;
  // Example: with a store of 5 lines, start 3 and k 2 give position 5, which throws "List index
  // out of bounds (5)".
  if (position >= store_.size()) {
    throw EngineError("List index out of bounds (" + std::to_string(position) + ")");
  }
  return store_[position];
}

std::string CompiledScript::GetCommandHeader(size_t statement, bool nativeEngine,
                                             bool headerSweep) const {
  const std::string& name = statementNames[statement];
  // With the native engine, only these four commands carry a header, and every other statement
  // returns "" without searching.
  if (nativeEngine && name != "Install Files" && name != "Install Assembly" &&
      name != "Install Service" && name != "Install ODBC Driver") {
    return {};
  }
  const std::string number = std::to_string(statement);
  std::string header;
  // Headers are stored as header, statement-number pairs, so the loop visits the numbers at odd
  // positions and takes the header just before the match; the number is compared as decimal text,
  // so statement 7 matches "7" but not "07".
  for (size_t i = 1; i < commandHeaders.size(); i += 2) {
    if (commandHeaders[i] == number) {
      header = commandHeaders[i - 1];
      break;
    }
  }
  // Outside the header sweep, a missing or empty header is fatal; during the sweep "" is returned
  // so the caller can carry on.
  if (header.empty() && !headerSweep) {
    throw EngineError("Unable to obtain command headers. Please rebuild your project.");
  }
  return header;
}

std::string CompiledScript::GetCompileTimeVariable(std::string_view name) const {
  // A missing name gives "", the same result as a variable defined with an empty value.
  const std::string* value = FindPair(compileTimeVariables, name);
  return value ? *value : std::string();
}

int64_t CompiledScript::GetComponentSize(std::string_view name) const {
  const std::string* text = FindPair(componentSizes, name);
  // An absent component counts as size 0, but a present one must be a whole decimal integer.
  if (!text) return 0;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Trailing text, a leading '+' or an empty value all throw here, so "12 " or "" is an error
  // rather than 0.
  if (ec != std::errc() || end != text->data() + text->size() || text->empty()) {
    throw EngineError("'" + *text + "' is not a valid integer value");
  }
  return value;
}

std::string CompiledScript::GetWebMediaPassword(std::string_view block, TextCodec& codec) const {
  const std::string* scrambled = FindPair(webMediaPasswords, block);
  // Falls back to the "offline" entry both when the block is unlisted and when its password is
  // empty.
  if (!scrambled || scrambled->empty()) scrambled = FindPair(webMediaPasswords, "offline");
  if (!scrambled || scrambled->empty()) return {};
  // The stored value is unscrambled as raw bytes first, and only the resulting password is
  // converted from the script's code page.
  return codec.ToUtf8(UnscramblePassword(*scrambled), codePage);
}

std::string CompiledScript::SourceFileName(size_t statement) const {
  const std::string& position = sourcePositions[statement];
  // Positions are "file*line"; without a '*', the whole text is taken as the file.
  const std::string_view file = std::string_view(position).substr(0, position.find('*'));
  std::string_view name = winpath::FileName(file);
  const size_t dot = name.rfind('.');
  // The extension is cut at the last dot unless that dot is the first character, so "setup.tvs"
  // gives "setup" while ".tvs" stays ".tvs".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string CompiledScript::SourceFile(size_t statement) const {
  const std::string& position = sourcePositions[statement];
  const std::string_view file = std::string_view(position).substr(0, position.find('*'));
  // A drive colon or a leading slash or backslash marks a build-machine path, of which only the
  // last component is kept, while relative paths keep their folders; for example,
  // "parts\files.tvs*3" stays "parts\files.tvs" and "C:\build\setup.tvs*3" becomes "setup.tvs".
  const bool absolute = file.find(':') != std::string_view::npos ||
                        (!file.empty() && (file.front() == '/' || file.front() == '\\'));
  if (!absolute) return std::string(file);
  const size_t slash = file.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

std::string CompiledScript::SourceLineNumber(size_t statement) const {
  const std::string& position = sourcePositions[statement];
  const size_t star = position.find('*');
  // Without a '*', the line text is empty and is returned as such.
  const std::string line = star == std::string::npos ? std::string() : position.substr(star + 1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  // Text that does not start with a number comes back unchanged; otherwise the stored number plus
  // one is shown, so "setup.tvs*41" gives "42", and because only leading digits count, "41x" also
  // gives "42".
  if (ec != std::errc() || line.empty()) return line;
  return std::to_string(value + 1);
}

std::string UnscramblePassword(std::string_view scrambled) {
  std::string plain(scrambled);
  for (size_t p = 0; p < plain.size(); ++p) {
    // Each byte is XORed with its position modulo 256, which undoes the second loop of
    // ScramblePassword.
    plain[p] = static_cast<char>(static_cast<unsigned char>(plain[p]) ^ (p % 256));
  }
  // What remains must be pairs of hex digits with the low digit first; for example, the stored
  // "15" becomes "14" after the XOR ('5' ^ 1 is '4'), which reads as low 1 and high 4, the byte
  // 0x41, "A".
  if (plain.size() % 2 != 0) throw EngineError("A web media password is damaged.");
  std::string out;
  for (size_t i = 0; i + 1 < plain.size(); i += 2) {
    const int low = HexValue(plain[i]);
    const int high = HexValue(plain[i + 1]);
    if (low < 0 || high < 0) throw EngineError("A web media password is damaged.");
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::string ScramblePassword(std::string_view password) {
  // Writes upper-case digits, which HexValue reads back like lower-case ones.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : password) {
    const unsigned char b = static_cast<unsigned char>(c);
    hex += kDigits[b & 0xF];  // the low digit comes first
    hex += kDigits[b >> 4];
  }
  // Positions count over the hex text rather than the password, so each password byte uses two
  // consecutive positions.
  for (size_t p = 0; p < hex.size(); ++p) {
    hex[p] = static_cast<char>(static_cast<unsigned char>(hex[p]) ^ (p % 256));
  }
  return hex;
}

CompiledScript ParseCompiledScript(std::string_view text, TextCodec& codec) {
  SectionReader in(text);
  CompiledScript raw;
  // Sections 1 to 13 must be read in exactly this order, because each call consumes lines from the
  // shared cursor.
  raw.statementNames = in.List(1);
  raw.statementIds = in.List(2);
  std::vector<std::string> store = in.List(3);
  // A parameter whose whole value is "$" is stored escaped, since "$" alone ends a section.
  for (std::string& line : store) {
    if (AsciiEqualsIgnoreCase(line, "$WILD_DOLLAR$") || AsciiEqualsIgnoreCase(line, "$DOLLAR$")) {
      line = "$";
    }
  }
  raw.disabledFlags = in.List(4);
  // Section 5 opens with two single lines before the plugin list.
  raw.productCode = std::string(in.Line(5, "product code"));
  raw.productName = std::string(in.Line(5, "product name"));
  raw.pluginNames = in.List(5);
  // The array has six entries, so exactly six lines are taken before the web media password list
  // of section 6.
  for (std::string& t : raw.uninstallTexts)
    t = std::string(in.Line(6, "uninstall texts"));
  raw.webMediaPasswords = in.List(6);
  raw.mediaNames = in.List(7);
  // The number line comes before the size list in section 8, and a value outside int32_t is
  // treated as damage rather than truncated.
  const int64_t buildMode = in.Number(8, "build mode");
  if (buildMode < INT32_MIN || buildMode > INT32_MAX) {
    throw DamagedScriptError("section 8: the build mode is out of range");
  }
  raw.buildMode = static_cast<int32_t>(buildMode);
  raw.componentSizes = in.List(8);
  raw.revisionCode = std::string(in.Line(9, "revision code"));
  raw.webMediaFileMap = in.List(9);
  // The comparison is exact, so any text other than "TRUE" reads as false.
  raw.languagePrompt = in.Line(10, "language prompt flag") == "TRUE";
  raw.defaultLanguage = std::string(in.Line(10, "default language"));
  raw.commandHeaders = in.List(10);
  raw.compileTimeVariables = in.List(11);
  // The checksum is the build's, checked before the script is parsed; not the author's.
  for (size_t i = 0; i + 1 < raw.compileTimeVariables.size(); i += 2) {
    // Only names at even positions are compared and only the first pair is removed, so sealing a
    // parsed script again does not carry the old checksum along.
    if (raw.compileTimeVariables[i] == kScriptDigestName) {
      raw.compileTimeVariables.erase(
          raw.compileTimeVariables.begin() + static_cast<ptrdiff_t>(i),
          raw.compileTimeVariables.begin() + static_cast<ptrdiff_t>(i) + 2);
      break;
    }
  }
  raw.codePage = static_cast<uint32_t>(in.Number(12, "code page"));
  raw.sourcePositions = in.List(12);
  raw.progressTotal = static_cast<uint64_t>(in.Number(13, "progress total"));
  raw.componentFiles = in.List(13);

  // Lookups index these four tables by statement number, so each must have one line per statement
  // name; the other lists are not checked.
  const size_t n = raw.statementNames.size();
  const std::pair<const char*, size_t> tables[] = {
      {"statement identifiers", raw.statementIds.size()},
      {"disabled flags", raw.disabledFlags.size()},
      {"media names", raw.mediaNames.size()},
      {"source positions", raw.sourcePositions.size()},
  };
  for (const auto& [what, size] : tables) {
    if (size != n) {
      throw DamagedScriptError(std::to_string(n) + " statements but " + std::to_string(size) + " " +
                               what);
    }
  }
  // This is checked before any decoding, so an unknown code page fails with a damage error.
  if (!codec.IsSupported(raw.codePage)) {
    throw DamagedScriptError("its code page " + std::to_string(raw.codePage) + " is not known");
  }

  // Everything but the scrambled passwords becomes UTF-8 text.
  const uint32_t cp = raw.codePage;
  // The copy carries the numbers, flags and stored password values over unchanged, and each text
  // field is then replaced by its decoded form; raw's lists are moved from because they are not
  // read afterwards.
  CompiledScript s = raw;
  s.statementNames = Decode(std::move(raw.statementNames), codec, cp);
  s.statementIds = Decode(std::move(raw.statementIds), codec, cp);
  s.disabledFlags = Decode(std::move(raw.disabledFlags), codec, cp);
  s.mediaNames = Decode(std::move(raw.mediaNames), codec, cp);
  s.sourcePositions = Decode(std::move(raw.sourcePositions), codec, cp);
  s.productCode = codec.ToUtf8(raw.productCode, cp);
  s.productName = codec.ToUtf8(raw.productName, cp);
  s.pluginNames = Decode(std::move(raw.pluginNames), codec, cp);
  for (std::string& t : s.uninstallTexts)
    t = codec.ToUtf8(t, cp);
  // Only the block names at even positions are decoded, and the scrambled passwords stay as their
  // stored bytes for UnscramblePassword.
  for (size_t i = 0; i < s.webMediaPasswords.size(); i += 2) {
    s.webMediaPasswords[i] = codec.ToUtf8(s.webMediaPasswords[i], cp);
  }
  s.componentSizes = Decode(std::move(raw.componentSizes), codec, cp);
  s.revisionCode = codec.ToUtf8(raw.revisionCode, cp);
  s.webMediaFileMap = Decode(std::move(raw.webMediaFileMap), codec, cp);
  s.defaultLanguage = codec.ToUtf8(raw.defaultLanguage, cp);
  s.commandHeaders = Decode(std::move(raw.commandHeaders), codec, cp);
  s.compileTimeVariables = Decode(std::move(raw.compileTimeVariables), codec, cp);
  s.componentFiles = Decode(std::move(raw.componentFiles), codec, cp);
  // The store is decoded before it is indexed, so lookups compare UTF-8 text.
  s.SetParameterStore(Decode(std::move(store), codec, cp));
  return s;
}

std::string WriteCompiledScript(const CompiledScript& s, TextCodec& codec) {
  std::string out;
  const uint32_t cp = s.codePage;
  // Every line is encoded to the script's code page and ended with CR LF.
  const auto line = [&](std::string_view text) {
    out += codec.FromUtf8(text, cp);
    out += "\r\n";
  };
  const auto list = [&](const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
      line(l == "$" ? "$DOLLAR$" : l);
    line("$");
  };
  list(s.statementNames);
  list(s.statementIds);
  list(s.parameterStore());
  list(s.disabledFlags);
  line(s.productCode);
  line(s.productName);
  list(s.pluginNames);
  for (const std::string& t : s.uninstallTexts)
    line(t);
  // Written by hand rather than through list: the names are encoded, the scrambled values are
  // copied as their stored bytes, and the closing "$" follows.
  for (size_t i = 0; i < s.webMediaPasswords.size(); ++i) {
    if (i % 2 == 0) {
      line(s.webMediaPasswords[i]);
    } else {
      out += s.webMediaPasswords[i];  // already the stored bytes
      out += "\r\n";
    }
  }
  line("$");
  list(s.mediaNames);
  // The single lines sit where ParseCompiledScript reads them with Line or Number, ahead of the
  // list in the same section.
  line(std::to_string(s.buildMode));
  list(s.componentSizes);
  line(s.revisionCode);
  list(s.webMediaFileMap);
  line(s.languagePrompt ? "TRUE" : "FALSE");
  line(s.defaultLanguage);
  list(s.commandHeaders);
  list(s.compileTimeVariables);
  line(std::to_string(s.codePage));
  list(s.sourcePositions);
  line(std::to_string(s.progressTotal));
  list(s.componentFiles);
  return out;
}

namespace {

constexpr size_t kDigestLength = 64;

bool IsHexDigest(std::string_view value) {
  // Only lower-case hex digits are accepted, so an upper-case digest fails.
  return value.size() == kDigestLength &&
         value.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Where the value of the checksum starts: behind the last line that names it, found even when
// one byte of the name is damaged (damaged tells so), or npos when no line names it.
size_t FindSealValue(std::string_view text, bool& damaged) {
  size_t found = std::string_view::npos;
  damaged = false;
  // Every line is examined and a later match overrides an earlier one, so the last matching line
  // decides.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The CR is stripped so that both CR LF and LF endings match.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() == kScriptDigestName.size()) {
      size_t differences = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        differences += line[i] != kScriptDigestName[i] ? 1 : 0;
      }
      // Tolerating one differing byte lets a name damaged in a single byte be reported as damage,
      // instead of reading as a text with no checksum.
      if (differences <= 1) {
        // The value is on the line after the name, so its offset is just past the name line's
        // '\n'; for example, a name line at offset 100 ending in CR LF has its '\n' at 113, and
        // the value starts at 114.
        found = end + 1;
        damaged = differences == 1;
      }
    }
    start = end + 1;
  }
  return found;
}

// One message serves both a damaged checksum and a mismatch.
const char kNotAsBuilt[] =
    "it is not the script this setup was built with (its checksum does not match), and none "
    "of it is run. Get the setup again.";

}  // namespace

std::string WriteSealedScript(const CompiledScript& script, TextCodec& codec) {
  // Works on a copy, so the caller's script gains no checksum pair.
  CompiledScript sealed = script;
  // Appended as the last compile-time variable, with 64 zeros as its placeholder value.
  sealed.compileTimeVariables.emplace_back(kScriptDigestName);
  sealed.compileTimeVariables.emplace_back(kDigestLength, '0');
  std::string text = WriteCompiledScript(sealed, codec);
  bool damaged = false;
  const size_t value = FindSealValue(text, damaged);
  // The located value must be those zeros and its name must be undamaged; if a later line
  // resembling the name were found instead, the checksum would land elsewhere, so writing fails.
  if (value == std::string::npos || damaged ||
      text.compare(value, kDigestLength, std::string(kDigestLength, '0')) != 0) {
    throw EngineError("The script's checksum cannot be placed in its text.");
  }
  // The hash covers the text with the zeros still in place, which CheckScriptSeal recreates before
  // hashing.
  text.replace(value, kDigestLength, Sha256Hex(text));
  return text;
}

void CheckScriptSeal(std::string_view text) {
  bool damaged = false;
  const size_t value = FindSealValue(text, damaged);
  if (value == std::string_view::npos) return;  // built before scripts were sealed
  // An offset past the end, or fewer than 64 bytes left, gives a digest that IsHexDigest rejects.
  const std::string_view digest = value <= text.size() ? text.substr(value, kDigestLength) : "";
  if (damaged || !IsHexDigest(digest)) throw DamagedScriptError(kNotAsBuilt);
  std::string unsealed(text);
  // The value is reset to 64 zeros, reproducing exactly the text that was hashed when it was
  // written.
  unsealed.replace(value, kDigestLength, kDigestLength, '0');
  // The digest is compared byte for byte with the freshly computed one.
  if (Sha256Hex(unsealed) != digest) throw DamagedScriptError(kNotAsBuilt);
}

std::optional<CompiledScript> LoadCompiledScript(
    FileSystem& files, TextCodec& codec, std::string_view exePath, std::string_view tempFolder,
    uint32_t processId, const std::function<void(std::string_view)>& trace) {
  // trace is optional, and an empty function is skipped.
  const auto mark = [&](std::string_view line) {
    if (trace) trace(line);
  };
  std::string tail;
  if (const WinError err = ReadAppendedData(files, exePath, tail); err != kErrorSuccess) {
    throw EngineError("Cannot read " + std::string(exePath) + ": " + WinErrorMessage(err));
  }
  // No appended data means the executable carries no script, which is not an error.
  if (tail.empty()) return std::nullopt;
  mark("    </StubSize>");
  mark("    <StubData>");

  // The tail goes through a copy of its own in the temporary folder, named for this process so
  // that two setups starting at once do not share it, and deleted once read.
  const std::string copy = winpath::Combine(tempFolder, "kaz" + std::to_string(processId) + ".tmp");
  if (const WinError err = files.WriteFile(copy, tail, FileSystem::Durability::Scratch);
      err != kErrorSuccess) {
    throw EngineError("Cannot write " + copy + ": " + WinErrorMessage(err));
  }
  tail.clear();
  mark("    </StubData>");
  mark("    <GlobalLists>");
  std::string text;
  const WinError readErr = files.ReadFile(copy, text);
  // The copy is deleted before the read result is checked, so a failed read leaves no file behind.
  files.DeleteFile(copy);
  if (readErr != kErrorSuccess) {
    throw EngineError("Cannot read " + copy + ": " + WinErrorMessage(readErr));
  }
  // Before any of it is read: a script altered since it was built runs nothing.
  CheckScriptSeal(text);
  CompiledScript script = ParseCompiledScript(text, codec);
  mark("    </GlobalLists>");
  return script;
}

}  // namespace tovrin
