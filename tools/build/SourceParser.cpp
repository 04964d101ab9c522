// Reads the setup source format (see docs/script-format.md).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "formats/Text.h"
#include "script/CommandCatalogue.h"
#include "script/CompiledScript.h"
#include "script/VariableManager.h"
#include "tools/build/Source.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

// One word of a statement line as Lex cuts it at blanks; text has its quotes removed and doubled
// quotes undone, and for a named token it holds only the part after the first "=".
struct Token {
  std::string text;
  Position at;          // where it starts
  // A token such as "a"b mixes quoted and bare text, so it is not quoted; a named token is never
  // quoted either, even when its value was in quotes.
  bool quoted = false;  // the whole token was one quoted string: never a keyword or a name
  bool named = false;   // name=value
  std::string name;
};

// One statement or header entry: the tokens of one physical line, plus any lines a quoted string
// runs over; at is the position of its first token.
struct Line {
  std::vector<Token> tokens;
  Position at;
};

// The index of each word is the operator code that TakeCondition stores and ConditionOperatorName
// maps back, so the order must not change; "defined" at index 5 is the one operator that takes no
// value.
constexpr const char* kOperators[] = {"equals",        "contains", "greater", "contains-nocase",
                                      "equals-nocase", "defined",  "newer"};

// Carriage returns count as blanks, so files with CRLF line ends lex the same as LF ones.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Splits the file into statements' token lists. A quoted string may run over several lines;
// its line breaks become "$NEWLINE$", as the engine stores them.
std::vector<Line> Lex(const std::string& file, const std::string& text) {
  // Each pass of the outer loop builds one Line; lines holding only blanks or comments are dropped
  // at the end of the pass.
  std::vector<Line> out;
  size_t p = 0;
  int line = 1;
  // Offset of the current physical line's first character, so columns are 1-based offsets from it.
  size_t lineStart = 0;
  while (p < text.size()) {
    Line current;
    current.at = {file, line, 0};
    bool lineEnded = false;
    while (!lineEnded) {
      while (p < text.size() && IsBlank(text[p]))
        ++p;
      // A newline outside a string ends the statement; at the end of the text the same path runs
      // without consuming anything.
      if (p >= text.size() || text[p] == '\n') {
        if (p < text.size()) ++p;
        ++line;
        lineStart = p;
        lineEnded = true;
        break;
      }
      // A comment: "#" or "//" that starts a line, or one followed by a blank later on.
      const bool first = current.tokens.empty();
      const auto commentAt = [&](const char* mark) {
        const size_t n = std::char_traits<char>::length(mark);
        if (text.compare(p, n, mark) != 0) return false;
        return first || p + n >= text.size() || IsBlank(text[p + n]) || text[p + n] == '\n';
      };
      if (commentAt("#") || commentAt("//")) {
        while (p < text.size() && text[p] != '\n')
          ++p;
        continue;
      }
      Token token;
      token.at = {file, line, static_cast<int>(p - lineStart) + 1};
      // The line's position takes the first token's column, so messages about a whole statement
      // point at where it starts.
      if (first) current.at.column = token.at.column;
      bool sawBare = false;
      bool sawQuote = false;
      // A token runs until a blank or newline outside quotes; quoted runs within it are appended
      // to the same token, so "a b"c is one token with text a bc.
      while (p < text.size() && !IsBlank(text[p]) && text[p] != '\n') {
        if (text[p] == '"') {
          sawQuote = true;
          ++p;
          for (;;) {
            if (p >= text.size()) throw SourceError(token.at, "a string has no closing quote");
            if (text[p] == '"') {
              // Inside a string, two quotes in a row stand for one literal quote, and scanning of
              // the string continues.
              if (p + 1 < text.size() && text[p + 1] == '"') {
                token.text += '"';
                p += 2;
                continue;
              }
              ++p;
              break;
            }
            if (text[p] == '\n') {
              // A newline inside a string becomes the marker text, and line and lineStart move on,
              // so tokens after the string get the right line and column.
              token.text += "$NEWLINE$";
              ++line;
              lineStart = ++p;
              continue;
            }
            // Carriage returns inside strings are dropped, so a CRLF inside a multi-line string
            // yields just the marker.
            if (text[p] != '\r') token.text += text[p];
            ++p;
          }
        } else {
          // Only the first "=" that follows some bare text, with no quote before it, makes a name;
          // in a="x=y" the name is a and the text is x=y, and a leading "=" stays plain text.
          if (text[p] == '=' && !sawQuote && !token.named && !token.text.empty()) {
            token.named = true;
            token.name = token.text;
            token.text.clear();
            ++p;
            continue;
          }
          sawBare = true;
          token.text += text[p++];
        }
      }
      // Example: "hello" is quoted, hello and k="v" are not; a quoted token is never taken as a
      // keyword, command word, clause word or condition operator.
      token.quoted = sawQuote && !sawBare && !token.named;
      current.tokens.push_back(std::move(token));
    }
    if (!current.tokens.empty()) out.push_back(std::move(current));
  }
  return out;
}

std::string ReadFile(const std::string& path, const Position& from) {
  std::error_code ec;
  // A folder opens as a file here, and fails only once it is read.
  if (std::filesystem::is_directory(path, ec)) {
    throw SourceError(from, "cannot read " + path + ": it is a folder");
  }
  std::ifstream in(path, std::ios::binary);
  // errno is read right after the failed open, before any other call can change it.
  if (!in) throw SourceError(from, "cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {
    throw SourceError(from, "cannot read " + path + ": " + e.what());
  }
  // A leading UTF-8 byte order mark is removed, so the first keyword of a file saved with one
  // still matches.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

// True only for an unquoted, unnamed token whose text equals word in any ASCII case; every keyword
// test for clauses, "not", operators and "-" goes through this.
bool IsBare(const Token& t, std::string_view word) {
  return !t.quoted && !t.named && AsciiEqualsIgnoreCase(t.text, word);
}

// The entries ParseDirective accepts, also returned by HeaderKeywords and offered by
// SuggestCommand; a directive must be written in exactly this lowercase spelling.
const std::vector<std::string> kHeaderKeywords = {
    "setup",          "product-code", "revision-code",   "publisher", "contact",  "help-link",
    "update-link",    "comments",     "display-version", "code-page", "language", "language-prompt",
    "build-mode",     "output",       "define",          "component", "plugin",   "web-media",
    "web-media-file", "support",      "include"};

// Header entries that may stand more than once.
bool Repeatable(std::string_view key) {
  // Every other entry is recorded in seen_ and reported when it stands a second time.
  return key == "define" || key == "component" || key == "plugin" || key == "web-media" ||
         key == "web-media-file" || key == "support" || key == "include";
}

// A number in the text of a coded parameter, as the engine reads it.
std::optional<int64_t> Number(std::string_view text) {
  return ToInt64(text);
}

// The names of a domain as a message lists them: the main names, not their other spellings.
std::string NameList(const Domain& domain) {
  // Names with an empty meaning are skipped as other spellings; for a code domain with names A and
  // B and range 0 to 3 the list reads "A, B, or 0 to 3".
  std::string list;
  for (const ValueName& v : domain.names) {
    if (v.meaning.empty()) continue;
    list += (list.empty() ? "" : ", ") + std::string(v.name);
  }
  // A domain whose high is below its low has no numeric range, and flag domains never list one.
  if (domain.high >= domain.low && domain.kind == DomainKind::Code) {
    list += (list.empty() ? "" : ", or ") + std::to_string(domain.low) + " to " +
            std::to_string(domain.high);
  }
  return list;
}

// Unlike NameList, every spelling is a candidate, so a near miss of an other spelling can still be
// suggested.
std::vector<std::string> NameCandidates(const Domain& domain) {
  std::vector<std::string> names;
  for (const ValueName& v : domain.names)
    names.emplace_back(v.name);
  return names;
}

// One Parser reads one main source and its includes into source_, reporting faults to
// diagnostics_; Parse must be called only once per Parser, since it moves source_ out.
class Parser {
 public:
  explicit Parser(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

  Source Parse(const std::string& path) {
    source_.file = path;
    // Column 0 marks a position that points at a file's head rather than at a token; the code
    // positions keep it until their entries are read.
    source_.headerAt = {path, 1, 0};
    source_.productCodeAt = source_.revisionCodeAt = source_.headerAt;
    try {
      ParseFile(path, {path, 0, 0});
    } catch (const SourceError& e) {
      // When the main file cannot be read at all, the header checks below are skipped: they would
      // only repeat the fault.
      diagnostics_.Add(e);  // the source itself cannot be read
      return std::move(source_);
    }
    // seen_ also holds an entry that was written but rejected, such as "setup" with two values, so
    // that case gets its own fault and not this second one.
    if (source_.productName.empty() && !seen_.count("setup"))
      diagnostics_.Error(source_.headerAt, "the header needs \"setup NAME\"");
    if (source_.productCode.empty() && !seen_.count("product-code")) {
      diagnostics_.Error(source_.headerAt,
                         "the header needs \"product-code {GUID}\" (tovrin-build --new-guid "
                         "prints a new one)");
    }
    return std::move(source_);
  }

 private:
  void ParseFile(const std::string& path, const Position& from) {
    std::error_code ec;
    // The weakly canonical path lets the same file reached by different spellings be caught as an
    // include cycle; including_ holds only the files currently being read, so one file may still
    // be included twice one after the other.
    const std::string canonical = fs::weakly_canonical(path, ec).string();
    if (ec) throw SourceError(from, "cannot read " + path + ": " + ec.message());
    if (!including_.insert(canonical).second) {
      throw SourceError(from, "\"" + path + "\" includes itself");
    }
    const std::string text = ReadFile(path, from);
    diagnostics_.Read(path);
    std::vector<Line> lines;
    try {
      lines = Lex(path, text);
    } catch (const SourceError& e) {
      // The rest of the file is inside the string: nothing more of it can be read.
      diagnostics_.Add(e);
    }
    // A fault in one line is recorded and the next line is still read, so one run reports every
    // faulty line.
    for (Line& line : lines) {
      try {
        ParseLine(line);
      } catch (const SourceError& e) {
        diagnostics_.Add(e);
      }
    }
    including_.erase(canonical);
  }

  std::string Folder(const Position& at) const { return fs::path(at.file).parent_path().string(); }
  // A relative path is taken from the folder of the file the line stands in, not the main file's,
  // so an included file's includes and support folders resolve next to it.
  std::string Resolve(const Position& at, const std::string& relative) const {
    const fs::path p(relative);
    return (p.is_absolute() ? p : fs::path(Folder(at)) / p).lexically_normal().string();
  }

  // The value of a header directive: exactly count values after the keyword.
  std::vector<std::string> Values(const Line& line, size_t min, size_t max) {
    // Every token after the keyword is a value; a named token is put back as name=value, so a
    // header value that holds "=" is kept whole.
    std::vector<std::string> values;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      const Token& t = line.tokens[i];
      values.push_back(t.named ? t.name + "=" + t.text : t.text);
    }
    // Example: min 1 and max 3 reads "takes 1 to 3 values"; min 1 and max 1 reads "takes 1 value".
    if (values.size() < min || values.size() > max) {
      throw SourceError(line.at,
                        "\"" + line.tokens[0].text + "\" takes " +
                            (min == max ? std::to_string(min)
                                        : std::to_string(min) + " to " + std::to_string(max)) +
                            " value" + (max == 1 ? "" : "s"));
    }
    return values;
  }
  // The position of the i-th token, or of the line when it has fewer tokens, so a missing value is
  // reported at its entry.
  static const Position& ValueAt(const Line& line, size_t i) {
    return i < line.tokens.size() ? line.tokens[i].at : line.at;
  }

  static bool ParseBool(const Position& at, const std::string& text) {
    // Case is ignored: Yes, TRUE and On are all true.
    const std::string t = AsciiLower(text);
    if (t == "yes" || t == "true" || t == "on") return true;
    if (t == "no" || t == "false" || t == "off") return false;
    throw SourceError(at, "\"" + text + "\" is not yes or no");
  }

  static int64_t ParseNumber(const Position& at, const std::string& text) {
    if (const auto v = Number(text)) return *v;
    throw SourceError(at, "\"" + text + "\" is not a number");
  }

  // A product or revision code: a GUID, and not the nil one, which identifies nothing.
  static std::string ParseGuid(const Position& at, const std::string& text, const char* what) {
    if (!IsGuidText(text)) {
      throw SourceError(at, std::string("the ") + what + " \"" + text +
                                "\" is not a GUID such as "
                                "{6F9619FF-8B86-D011-B42D-00C04FC964FF} (tovrin-build --new-guid "
                                "prints a new one)");
    }
    // Only braces, dashes and zeros means every digit is zero, as in
    // {00000000-0000-0000-0000-000000000000}; the format is checked first, so this test sees only
    // well-formed GUIDs.
    if (text.find_first_not_of("{}-0") == std::string::npos) {
      throw SourceError(at, std::string("the ") + what +
                                " is the nil GUID, which identifies nothing: every product needs "
                                "its own (tovrin-build --new-guid prints a new one)");
    }
    return text;
  }

  bool ParseDirective(const Line& line) {
    const Token& head = line.tokens[0];
    // A quoted or named first token can never be a header entry, so such a line goes on to be read
    // as a statement.
    if (head.quoted || head.named) return false;
    const std::string key = AsciiLower(head.text);
    // Include is tested before the keyword spelling and the header-only rule, so it is matched in
    // any case and may stand anywhere, also between statements; its statements are appended in
    // place.
    if (key == "include") {
      const std::string file = Resolve(line.at, Values(line, 1, 1)[0]);
      ParseFile(file, ValueAt(line, 1));
      return true;
    }
    // A keyword in another case, such as Setup, is not a directive here and is tried as a command
    // by ParseLine instead.
    if (std::find(kHeaderKeywords.begin(), kHeaderKeywords.end(), key) == kHeaderKeywords.end() ||
        head.text != key) {
      return false;
    }
    if (!source_.statements.empty()) {
      throw SourceError(line.at,
                        "\"" + key + "\" belongs in the header, before the first statement");
    }
    if (!Repeatable(key)) {
      // The first position is kept, so a repeat message can point back to it, naming its file when
      // it lies in another one.
      const auto [it, first] = seen_.emplace(key, line.at);
      if (!first) {
        throw SourceError(
            line.at, "\"" + key + "\" is given twice (first at line " +
                         std::to_string(it->second.line) +
                         (it->second.file == line.at.file ? "" : " of " + it->second.file) + ")");
      }
    }
    // The first value's position; faults in the value are reported there.
    const Position& at = ValueAt(line, 1);
    if (key == "setup") source_.productName = Values(line, 1, 1)[0];
    if (key == "product-code") {
      source_.productCodeAt = at;
      source_.productCode = ParseGuid(at, Values(line, 1, 1)[0], "product code");
    }
    if (key == "revision-code") {
      source_.revisionCodeAt = at;
      source_.revisionCode = ParseGuid(at, Values(line, 1, 1)[0], "revision code");
    }
    if (key == "publisher") source_.publisher = Values(line, 1, 1)[0];
    if (key == "contact") source_.contact = Values(line, 1, 1)[0];
    if (key == "help-link") source_.helpLink = Values(line, 1, 1)[0];
    if (key == "update-link") source_.updateLink = Values(line, 1, 1)[0];
    if (key == "comments") source_.comments = Values(line, 1, 1)[0];
    if (key == "display-version") source_.displayVersion = Values(line, 1, 1)[0];
    if (key == "code-page") {
      const int64_t cp = ParseNumber(at, Values(line, 1, 1)[0]);
      // The value is checked in 64 bits before it is narrowed, so a value such as 70000 fails
      // instead of wrapping.
      if (cp <= 0 || cp > 65535) throw SourceError(at, "the code page must be 1 to 65535");
      source_.codePage = static_cast<uint32_t>(cp);
    }
    if (key == "language") source_.defaultLanguage = Values(line, 1, 1)[0];
    if (key == "language-prompt") source_.languagePrompt = ParseBool(at, Values(line, 1, 1)[0]);
    if (key == "build-mode") {
      source_.buildMode = static_cast<int32_t>(ParseNumber(at, Values(line, 1, 1)[0]));
    }
    if (key == "output") {
      source_.outputName = Values(line, 1, 1)[0];
      if (source_.outputName.find_first_of("/\\") != std::string::npos) {
        throw SourceError(at, "the output name is a file name, without folders");
      }
    }
    if (key == "define") {
      const auto v = Values(line, 2, 2);
      // That name is taken by the build for the script's checksum, in any case, so a define of it
      // is refused.
      if (AsciiEqualsIgnoreCase(v[0], kScriptDigestName)) {
        throw SourceError(at, std::string(kScriptDigestName) +
                                  " is the script's checksum, which the build writes itself");
      }
      // Define names are compared ignoring ASCII case, so define A and define a collide.
      for (const auto& [name, value] : source_.compileTime) {
        if (AsciiEqualsIgnoreCase(name, v[0]))
          throw SourceError(at, "\"define " + v[0] + "\" is given twice");
      }
      source_.compileTime.push_back({v[0], v[1]});
    }
    if (key == "component") {
      const auto v = Values(line, 1, 2);
      for (const Component& c : source_.components) {
        if (EqualsIgnoreCase(c.name, v[0])) {
          throw SourceError(at, "component \"" + v[0] + "\" is given twice (first at line " +
                                    std::to_string(c.at.line) + ")");
        }
      }
      // A component with no size keeps nullopt, which the build later fills from the files that
      // name it.
      Component c{v[0], std::nullopt, at};
      if (v.size() == 2) c.size = ParseNumber(ValueAt(line, 2), v[1]);
      source_.components.push_back(c);
    }
    if (key == "plugin") source_.plugins.push_back(Values(line, 1, 1)[0]);
    if (key == "web-media") {
      // web-media NAME [password PASSWORD]
      const auto v = Values(line, 1, 3);
      WebMedia media{v[0], "", at};
      // Only the exact form NAME password TEXT, with password in any case, sets a password; two
      // values, or three with another middle word, are a fault.
      if (v.size() == 3 && AsciiEqualsIgnoreCase(v[1], "password")) {
        media.password = v[2];
      } else if (v.size() != 1) {
        throw SourceError(at, "write \"web-media NAME\" or \"web-media NAME password TEXT\"");
      }
      source_.webMedia.push_back(media);
    }
    // Three values in order: the media block, the path inside it and the subfolder.
    if (key == "web-media-file") source_.webMediaFiles.push_back(Values(line, 3, 3));
    if (key == "support") source_.supportFolders.push_back(Resolve(line.at, Values(line, 1, 1)[0]));
    return true;
  }

  // The command a statement line starts with: the longest catalogue name (or plug-in name)
  // its first words spell.
  std::string MatchCommand(const Line& line, size_t& used) const {
    // Longest first: with names "A" and "A B" in the catalogue, the line A B C matches "A B" and
    // uses two tokens; catalogue names are tried before plug-in names, and the catalogue's own
    // spelling is returned.
    for (size_t words = std::min<size_t>(5, line.tokens.size()); words >= 1; --words) {
      std::string name;
      bool bare = true;
      for (size_t i = 0; i < words; ++i) {
        const Token& t = line.tokens[i];
        bare = bare && !t.quoted && !t.named;
        name += (i ? " " : "") + t.text;
      }
      // A quoted or named token among the words means these words cannot spell a command, so fewer
      // words are tried.
      if (!bare) continue;
      for (const CommandInfo& info : CommandCatalogue()) {
        if (AsciiEqualsIgnoreCase(info.name, name)) {
          used = words;
          return info.name;
        }
      }
      for (const std::string& plugin : source_.plugins) {
        if (EqualsIgnoreCase(plugin, name)) {
          used = words;
          return plugin;
        }
      }
    }
    return {};
  }

  // The nearest command (or header entry) to the first words of a line that names none.
  std::string SuggestCommand(const Line& line) const {
    // Header entries are candidates too, so a mistyped entry such as "publsher" is also pointed at
    // its likely spelling.
    std::vector<std::string> names(kHeaderKeywords.begin(), kHeaderKeywords.end());
    for (const CommandInfo& info : CommandCatalogue())
      names.push_back(info.name);
    names.insert(names.end(), source_.plugins.begin(), source_.plugins.end());
    std::string best;
    // Each word count is compared only with names of that many words, and a hint found for more
    // words replaces one found for fewer.
    for (size_t words = 1; words <= std::min<size_t>(5, line.tokens.size()); ++words) {
      std::string spelled;
      for (size_t i = 0; i < words; ++i)
        spelled += (i ? " " : "") + line.tokens[i].text;
      std::vector<std::string> sameLength;  // as many words as spelled
      for (const std::string& n : names) {
        if (static_cast<size_t>(std::count(n.begin(), n.end(), ' ')) + 1 == words)
          sameLength.push_back(n);
      }
      const std::string hint = DidYouMean(spelled, sameLength);
      if (!hint.empty()) best = hint;
    }
    return best;
  }

  void ParseLine(Line& line) {
    if (ParseDirective(line)) return;
    Statement st;
    st.at = line.at;
    size_t first = 0;
    // A leading bare "-" keeps the statement but marks it disabled; the command is then matched
    // from the next token.
    if (IsBare(line.tokens[0], "-")) {
      st.disabled = true;
      first = 1;
      if (line.tokens.size() == 1)
        throw SourceError(line.at, "\"-\" marks a statement; none follows");
    }
    Line rest{{line.tokens.begin() + static_cast<std::ptrdiff_t>(first), line.tokens.end()},
              line.at};
    size_t used = 0;
    st.command = MatchCommand(rest, used);
    if (st.command.empty()) {
      // The message quotes the first two words, since command names can span several, and adds the
      // nearest known name when one is found.
      throw SourceError(rest.tokens[0].at,
                        "unknown command \"" + rest.tokens[0].text +
                            (rest.tokens.size() > 1 ? " " + rest.tokens[1].text : "") + "\"" +
                            SuggestCommand(rest));
    }
    // Whatever follows the command's words is parameters and clauses.
    std::vector<Token> params(rest.tokens.begin() + static_cast<std::ptrdiff_t>(used),
                              rest.tokens.end());
    // A statement whose parameters have a fault still takes its place, so that the blocks
    // around it and the statements after it are checked as they stand.
    try {
      TakeParameters(st, params);
    } catch (const SourceError& e) {
      diagnostics_.Add(e);
      // On a fault, TakeParameters has not stored the statement, so it is stored here; padding
      // parameters to the catalogue count keeps later stages that index a parameter by position in
      // range, and broken tells them the fault is already reported.
      const CommandInfo* info = FindCommand(st.command);
      st.parameters.resize(info && info->parameterCount > 0
                               ? static_cast<size_t>(info->parameterCount)
                               : st.parameters.size());
      st.broken = true;
      source_.statements.push_back(std::move(st));
    }
  }

  void TakeParameters(Statement& st, std::vector<Token>& params) {
    // Clauses come out first, so the positions counted below are those of the real parameters
    // only.
    TakeClauses(st, params);
    // A block command that holds the readable condition form is stored as TakeCondition built it;
    // when it does not, its tokens are read below as ordinary parameters.
    if (TakesCondition(BlockRoleOf(st.command)) && TakeCondition(st, params)) {
      source_.statements.push_back(std::move(st));
      return;
    }
    const CommandInfo* info = FindCommand(st.command);
    const bool plugin = !info;
    // A plug-in takes two parameters, data and libraries; a catalogue command with a negative
    // count takes as many as are written.
    const size_t count = plugin                     ? 2
                         : info->parameterCount < 0 ? params.size()
                                                    : static_cast<size_t>(info->parameterCount);
    const auto nameOf = [&](size_t i) -> std::string {
      if (plugin) return i == 0 ? "data" : "libraries";
      return i < info->parameters.size() ? info->parameters[i].name : std::string();
    };
    std::vector<std::optional<std::string>> values(count);
    st.parameterAt.assign(count, Position{});
    size_t positional = 0;
    bool namedSeen = false;
    std::optional<Token> registryType;
    for (const Token& t : params) {
      if (t.named) {
        namedSeen = true;
        // type= of Write Registry names no single parameter: it is kept apart and applied after
        // the loop, so it may stand before or after the other named parameters.
        if (st.command == "Write Registry" && AsciiEqualsIgnoreCase(t.name, "type")) {
          registryType = t;
          continue;
        }
        size_t index = count;
        for (size_t i = 0; i < count; ++i) {
          // Parameter names are matched ignoring ASCII case.
          if (AsciiEqualsIgnoreCase(nameOf(i), t.name)) index = i;
        }
        if (index == count) {
          std::vector<std::string> known;
          for (size_t i = 0; i < count; ++i) {
            // A command that takes any parameters (Comment) names none of them.
            if (plugin || (i < info->parameters.size() && !info->parameters[i].unused)) {
              known.push_back(nameOf(i));
            }
          }
          std::string list;
          for (const std::string& k : known)
            list += (list.empty() ? "" : ", ") + k;
          const std::string hint = DidYouMean(t.name, known);
          throw SourceError(t.at, st.command + " has no parameter \"" + t.name + "\"" +
                                      (!hint.empty()  ? hint
                                       : list.empty() ? std::string()
                                                      : " (its parameters: " + list + ")"));
        }
        if (values[index]) {
          throw SourceError(t.at, "parameter \"" + nameOf(index) + "\" is given twice");
        }
        values[index] = t.text;
        st.parameterAt[index] = t.at;
        continue;
      }
      // Once one parameter is given by name, positions no longer say which parameter a value
      // fills, so positional values must all come first.
      if (namedSeen) {
        throw SourceError(t.at, "a parameter by position after one by name: \"" + t.text + "\"");
      }
      if (positional >= count) {
        throw SourceError(t.at, st.command + " takes " + std::to_string(count) + " parameter" +
                                    (count == 1 ? "" : "s") + ", not more");
      }
      st.parameterAt[positional] = t.at;
      values[positional++] = t.text;
    }
    if (registryType) TakeRegistryType(*registryType, values, st);
    // A parameter given neither by position nor by name becomes empty text.
    for (const auto& v : values)
      st.parameters.push_back(v.value_or(""));
    if (!plugin) {
      for (size_t i = 0; i < info->parameters.size() && i < st.parameters.size(); ++i) {
        if (info->parameters[i].domain) {
          // given tells Coded whether the value was written, so a missing required value is
          // reported at the statement and a written one at its own place.
          st.parameters[i] = Coded(st, i, info->parameters[i], values[i].has_value());
        }
      }
      if (st.command == "Write Registry") CheckRegistryType(st);
    }
    source_.statements.push_back(std::move(st));
  }

  // "type=NAME" of Write Registry: the value type, which the engine reads from two parameters.
  void TakeRegistryType(const Token& t, std::vector<std::optional<std::string>>& values,
                        Statement& st) {
    // Parameters 5 and 6 are those named string and integer, which type= fills itself, so they
    // must not also be written.
    if (values[5] || values[6]) {
      throw SourceError(t.at, "type= takes the place of string= and integer=: give one of them");
    }
    static const std::pair<const char*, const char*> kTypes[] = {
        {"string", ""},        {"expand", "EXPANDSTRING"}, {"dword", "TRUE"},
        {"binary", "BINARY"},  {"multi", "APPEND"},        {"append", "APPEND"},
        {"prepend", "PREPEND"}};
    for (const auto& [name, code] : kTypes) {
      if (!AsciiEqualsIgnoreCase(t.text, name)) continue;
      // A type with an empty code writes string TRUE and an empty integer; the others write string
      // FALSE and their code, so type=dword gives FALSE and TRUE, and type=multi gives FALSE and
      // APPEND.
      values[5] = *code ? "FALSE" : "TRUE";
      values[6] = code;
      // Both filled parameters report at the type= token.
      st.parameterAt[5] = st.parameterAt[6] = t.at;
      return;
    }
    std::vector<std::string> names;
    for (const auto& [name, code] : kTypes)
      names.emplace_back(name);
    throw SourceError(t.at, "\"" + t.text +
                                "\" is not a registry value type: string, expand, dword, binary, "
                                "multi, append or prepend" +
                                DidYouMean(t.text, names));
  }

  // A value without a type writes nothing: the engine refuses it when the setup runs.
  void CheckRegistryType(const Statement& st) {
    // Parameters 5 and 6 again: a true flag in 5 means a text value, otherwise 6 must name the
    // type.
    const std::string& text = st.parameters[5];
    const std::string& type = st.parameters[6];
    // A variable reference is known only when the setup runs, so such a value is not checked here.
    if (text.find('$') != std::string::npos || type.find('$') != std::string::npos) return;
    if (IsTrueText(text)) return;
    static const char* const kTypes[] = {"TRUE",   "-1",     "EXPANDSTRING",
                                         "BINARY", "APPEND", "PREPEND"};
    for (const char* known : kTypes) {
      // The type is compared without surrounding blanks and in any ASCII case; "-1" is accepted
      // beside TRUE.
      if (AsciiEqualsIgnoreCase(TrimBlanks(type), known)) return;
    }
    // This is recorded and not thrown, so the statement is still stored with its parameters.
    diagnostics_.Error(st.at,
                       "Write Registry needs the value's type: type=string, expand, dword, "
                       "binary, multi, append or prepend");
  }

  // A coded parameter's value: a name becomes its code; a number stays when the engine reads
  // it; anything else is a fault, listed with the names the parameter takes.
  std::string Coded(const Statement& st, size_t index, const ParameterInfo& parameter, bool given) {
    // Returns the text to store for parameter index; faults go to diagnostics_ and the text is
    // then returned as written, so the statement keeps its place.
    const Domain& domain = *parameter.domain;
    const std::string& text = st.parameters[index];
    const Position& at = st.ParameterAt(index);
    // A variable's value, or a compile-time one, is known only when the setup runs; but where
    // the engine reads the parameter as written, a reference stays a reference.
    if (text.find('$') != std::string::npos && parameter.raw) {
      diagnostics_.Error(at, parameter.name + "=" + text + ": " + st.command + " reads " +
                                 parameter.name +
                                 " as written, so a $VARIABLE$ in it is not replaced by its value;"
                                 " choose between the values with an If");
      return text;
    }
    // Any other "$" or "#" in the value leaves it as written, for the engine to read when the
    // setup runs.
    if (text.find_first_of("$#") != std::string::npos) return text;
    // "VALUE|OPTION" (a shortcut's show code and its pin flags): the value is the coded part.
    if (const size_t bar = text.find('|'); bar != std::string::npos && bar > 0) {
      Statement head = st;
      head.parameters[index] = text.substr(0, bar);
      return Coded(head, index, parameter, given) + text.substr(bar);
    }
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) {
      // An empty value is a fault only in a code domain that gives no meaning to empty; flag
      // domains and domains with an empty meaning accept it.
      if (domain.empty.empty() && domain.kind == DomainKind::Code) {
        diagnostics_.Error(given ? at : st.at, st.command + " needs " + parameter.name + "= (" +
                                                   std::string(domain.title) + ": " +
                                                   NameList(domain) + ")");
      }
      return text;
    }
    for (const ValueName& v : domain.names) {
      // Names match the trimmed value in any ASCII case and are replaced by the domain's code for
      // them.
      if (AsciiEqualsIgnoreCase(v.name, trimmed)) return std::string(v.code);
    }
    if (const auto n = Number(trimmed)) {
      // A number is kept when it lies in the domain's range or equals the code of some name; with
      // low 0, high 3 and a name coded 8, both 2 and 8 are kept, but 5 is not.
      bool known = *n >= domain.low && *n <= domain.high;
      for (const ValueName& v : domain.names)
        known = known || Number(v.code) == n;
      if (known) {
        if (!domain.numberWarning.empty()) {
          std::string name;
          for (const ValueName& v : domain.names) {
            // The first name whose code is that number is the one the warning proposes to write
            // instead.
            if (name.empty() && Number(v.code) == n) name = v.name;
          }
          diagnostics_.Warning(at, parameter.name + "=" + text + " is " + name + ": " +
                                       std::string(domain.numberWarning) + "; write " +
                                       parameter.name + "=" + name);
        }
        // The number is stored without its surrounding blanks.
        return std::string(trimmed);
      }
    }
    // A flag domain gets a short message of its own instead of the list of names.
    if (domain.kind == DomainKind::Flag) {
      diagnostics_.Error(at, parameter.name + "=" + text + ": " + parameter.name +
                                 " is a flag: TRUE or FALSE (or yes, no)");
      return text;
    }
    diagnostics_.Error(at, parameter.name + "=" + text + " is not a " + std::string(domain.title) +
                               ": " + NameList(domain) +
                               DidYouMean(trimmed, NameCandidates(domain)));
    return text;
  }

  // The clauses of statements: "from P [to F]", "component NAME", "media NAME".
  void TakeClauses(Statement& st, std::vector<Token>& tokens) {
    // Tokens that are not clauses are kept in their order and handed back through tokens.
    std::vector<Token> kept;
    const bool files = FilesOf(st.command) != FileList::None;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const auto next = [&](const char* what) -> std::string {
        // A clause word needs one more token after it, and it must not be named; the value's text
        // is taken whether quoted or not.
        if (i + 1 >= tokens.size() || tokens[i + 1].named) {
          throw SourceError(tokens[i].at, std::string("\"") + what + "\" needs a value after it");
        }
        return tokens[++i].text;
      };
      // from, to and component are clause words only for commands that install files; for any
      // other command they stay parameters.
      if (files && IsBare(tokens[i], "from")) {
        // The clause is placed at its pattern, or at the word itself when nothing follows.
        const Position at = i + 1 < tokens.size() ? tokens[i + 1].at : tokens[i].at;
        FileClause clause{next("from"), "", at};
        // "to" is a clause only right after a from pattern; a to anywhere else is a fault for file
        // commands.
        if (i + 1 < tokens.size() && IsBare(tokens[i + 1], "to")) {
          ++i;
          clause.to = next("to");
        }
        st.files.push_back(clause);
      } else if (files && IsBare(tokens[i], "to")) {
        throw SourceError(tokens[i].at, "\"to\" belongs after \"from PATTERN\"");
      } else if (files && IsBare(tokens[i], "component")) {
        st.component = next("component");
      } else if (IsBare(tokens[i], "media") &&
                 (files || !FindCommand(st.command) || i + 1 < tokens.size())) {
        st.media = next("media");
        st.mediaGiven = true;
      } else {
        kept.push_back(tokens[i]);
      }
    }
    tokens = std::move(kept);
  }

  // "If VARIABLE [not] OPERATOR [VALUE]": the readable form of a condition.
  bool TakeCondition(Statement& st, const std::vector<Token>& tokens) {
    // The condition form needs a variable and an operator; a named first token means the
    // parameters are given by name, so the positional reading applies.
    if (tokens.size() < 2 || tokens[0].named) return false;
    size_t i = 1;
    bool negate = false;
    if (IsBare(tokens[i], "not")) {
      negate = true;
      ++i;
    }
    if (i >= tokens.size()) return false;
    int code = -1;
    for (int c = 0; c < 7; ++c) {
      if (IsBare(tokens[i], kOperators[c])) code = c;
    }
    // A word that is no operator may still be the positional form, which writes the operator as
    // its code.
    if (code < 0) {
      if (negate) throw SourceError(tokens[i - 1].at, "\"not\" needs an operator after it");
      // The positional form gives the operator as its code; any other word is a mistyped one,
      // which would compile into a condition that never holds.
      const std::string& word = tokens[i].text;
      // Only a bare word without "$" that is not all digits is a fault; a digit code, a quoted
      // word or a variable falls back to the positional reading.
      if (IsBare(tokens[i], word) && word.find('$') == std::string::npos &&
          word.find_first_not_of("0123456789") != std::string::npos) {
        throw SourceError(tokens[i].at,
                          "unknown condition \"" + word +
                              "\": equals, contains, greater, contains-nocase, "
                              "equals-nocase, defined or newer, with \"not\" before "
                              "it to reverse it" +
                              DidYouMean(word, {std::begin(kOperators), std::end(kOperators)}));
      }
      return false;
    }
    // Tokens after the operator: "defined" takes none, every other operator exactly one, so "If X
    // equals" and "If X defined Y" are faults.
    const size_t valueCount = tokens.size() - i - 1;
    if ((code == 5 && valueCount != 0) || (code != 5 && valueCount != 1)) {
      throw SourceError(tokens[i].at, std::string("\"") + kOperators[code] + "\" takes " +
                                          (code == 5 ? "no value" : "one value") + " after it");
    }
    // Example: If X not equals 3 stores X, 0, 3 and TRUE; If X defined stores X, 5, an empty value
    // and FALSE.
    st.parameters = {tokens[0].text, std::to_string(code), code == 5 ? "" : tokens[i + 1].text,
                     negate ? "TRUE" : "FALSE"};
    // For defined, the value's place is the operator's, since no value is written.
    st.parameterAt = {tokens[0].at, tokens[i].at, code == 5 ? tokens[i].at : tokens[i + 1].at,
                      tokens[i].at};
    return true;
  }

  Diagnostics& diagnostics_;
  Source source_;
  // Canonical paths of the files being read now, from the main file down to the current include.
  std::set<std::string> including_;
  std::map<std::string, Position> seen_;  // header entries that stand once, where they stand
};

}  // namespace

// Codes outside 0 to 6 give a null pointer, which callers must test.
const char* ConditionOperatorName(int code) {
  return code >= 0 && code < 7 ? kOperators[code] : nullptr;
}

Source ParseSource(const std::string& path, Diagnostics& diagnostics) {
  return Parser(diagnostics).Parse(path);
}

// All faults of the whole source are gathered first, so the thrown error carries every one of
// them, not only the first.
Source ParseSource(const std::string& path) {
  Diagnostics diagnostics;
  Source source = ParseSource(path, diagnostics);
  diagnostics.ThrowIfErrors();
  return source;
}

// The same list ParseDirective checks, include among them.
const std::vector<std::string>& HeaderKeywords() {
  return kHeaderKeywords;
}

}  // namespace tovrin::build
