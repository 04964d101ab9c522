// Reads the setup source format (see docs/script-format.md).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "formats/Text.h"
#include "script/CommandCatalogue.h"
#include "script/CompiledScript.h"
#include "tools/build/Source.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

struct Token {
  std::string text;
  bool quoted = false;  // the whole token was one quoted string: never a keyword or a name
  bool named = false;   // name=value
  std::string name;
};

struct Line {
  std::vector<Token> tokens;
  Position at;
};

constexpr const char* kOperators[] = {"equals",        "contains", "greater", "contains-nocase",
                                      "equals-nocase", "defined",  "newer"};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Splits the file into statements' token lists. A quoted string may run over several lines;
// its line breaks become "$NEWLINE$", as the engine stores them.
std::vector<Line> Lex(const std::string& file, const std::string& text) {
  std::vector<Line> out;
  size_t p = 0;
  int line = 1;
  while (p < text.size()) {
    Line current;
    current.at = {file, line};
    bool lineEnded = false;
    while (!lineEnded) {
      while (p < text.size() && IsBlank(text[p]))
        ++p;
      if (p >= text.size() || text[p] == '\n') {
        if (p < text.size()) ++p;
        ++line;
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
      bool sawBare = false;
      bool sawQuote = false;
      while (p < text.size() && !IsBlank(text[p]) && text[p] != '\n') {
        if (text[p] == '"') {
          sawQuote = true;
          ++p;
          for (;;) {
            if (p >= text.size()) throw SourceError(current.at, "a string has no closing quote");
            if (text[p] == '"') {
              if (p + 1 < text.size() && text[p + 1] == '"') {
                token.text += '"';
                p += 2;
                continue;
              }
              ++p;
              break;
            }
            if (text[p] == '\n') {
              token.text += "$NEWLINE$";
              ++line;
              ++p;
              continue;
            }
            if (text[p] != '\r') token.text += text[p];
            ++p;
          }
        } else {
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
  if (!in) throw SourceError(from, "cannot read " + path);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {
    throw SourceError(from, "cannot read " + path + ": " + e.what());
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

bool IsBare(const Token& t, std::string_view word) {
  return !t.quoted && !t.named && AsciiEqualsIgnoreCase(t.text, word);
}

class Parser {
 public:
  Source Parse(const std::string& path) {
    source_.file = path;
    source_.headerAt = {path, 1};
    ParseFile(path, {path, 0});
    if (source_.productName.empty())
      throw SourceError(source_.headerAt, "the header needs \"setup NAME\"");
    if (source_.productCode.empty()) {
      throw SourceError(source_.headerAt, "the header needs \"product-code {GUID}\"");
    }
    return std::move(source_);
  }

 private:
  void ParseFile(const std::string& path, const Position& from) {
    std::error_code ec;
    const std::string canonical = fs::weakly_canonical(path, ec).string();
    if (ec) throw SourceError(from, "cannot read " + path + ": " + ec.message());
    if (!including_.insert(canonical).second) {
      throw SourceError(from, "\"" + path + "\" includes itself");
    }
    const std::string text = ReadFile(path, from);
    for (Line& line : Lex(path, text))
      ParseLine(line);
    including_.erase(canonical);
  }

  std::string Folder(const Position& at) const { return fs::path(at.file).parent_path().string(); }
  std::string Resolve(const Position& at, const std::string& relative) const {
    const fs::path p(relative);
    return (p.is_absolute() ? p : fs::path(Folder(at)) / p).lexically_normal().string();
  }

  // The value of a header directive: exactly count values after the keyword.
  std::vector<std::string> Values(const Line& line, size_t min, size_t max) {
    std::vector<std::string> values;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      const Token& t = line.tokens[i];
      values.push_back(t.named ? t.name + "=" + t.text : t.text);
    }
    if (values.size() < min || values.size() > max) {
      throw SourceError(line.at,
                        "\"" + line.tokens[0].text + "\" takes " +
                            (min == max ? std::to_string(min)
                                        : std::to_string(min) + " to " + std::to_string(max)) +
                            " value" + (max == 1 ? "" : "s"));
    }
    return values;
  }

  static bool ParseBool(const Line& line, const std::string& text) {
    const std::string t = AsciiLower(text);
    if (t == "yes" || t == "true" || t == "on") return true;
    if (t == "no" || t == "false" || t == "off") return false;
    throw SourceError(line.at, "\"" + text + "\" is not yes or no");
  }

  static int64_t ParseNumber(const Line& line, const std::string& text) {
    try {
      size_t used = 0;
      const int64_t v = std::stoll(text, &used);
      if (used == text.size()) return v;
    } catch (const std::exception&) {
    }
    throw SourceError(line.at, "\"" + text + "\" is not a number");
  }

  bool ParseDirective(const Line& line) {
    const Token& head = line.tokens[0];
    if (head.quoted || head.named) return false;
    const std::string key = AsciiLower(head.text);
    if (key == "include") {
      const std::string file = Resolve(line.at, Values(line, 1, 1)[0]);
      ParseFile(file, line.at);
      return true;
    }
    static const std::set<std::string> kHeader = {
        "setup",     "product-code",    "revision-code", "publisher",       "contact",
        "help-link", "update-link",     "comments",      "display-version", "code-page",
        "language",  "language-prompt", "build-mode",    "output",          "define",
        "component", "plugin",          "web-media",     "web-media-file",  "support"};
    if (!kHeader.count(key) || head.text != key) return false;
    if (!source_.statements.empty()) {
      throw SourceError(line.at,
                        "\"" + key + "\" belongs in the header, before the first statement");
    }
    if (key == "setup") source_.productName = Values(line, 1, 1)[0];
    if (key == "product-code") source_.productCode = Values(line, 1, 1)[0];
    if (key == "revision-code") source_.revisionCode = Values(line, 1, 1)[0];
    if (key == "publisher") source_.publisher = Values(line, 1, 1)[0];
    if (key == "contact") source_.contact = Values(line, 1, 1)[0];
    if (key == "help-link") source_.helpLink = Values(line, 1, 1)[0];
    if (key == "update-link") source_.updateLink = Values(line, 1, 1)[0];
    if (key == "comments") source_.comments = Values(line, 1, 1)[0];
    if (key == "display-version") source_.displayVersion = Values(line, 1, 1)[0];
    if (key == "code-page") {
      const int64_t cp = ParseNumber(line, Values(line, 1, 1)[0]);
      if (cp <= 0 || cp > 65535) throw SourceError(line.at, "the code page must be 1 to 65535");
      source_.codePage = static_cast<uint32_t>(cp);
    }
    if (key == "language") source_.defaultLanguage = Values(line, 1, 1)[0];
    if (key == "language-prompt") source_.languagePrompt = ParseBool(line, Values(line, 1, 1)[0]);
    if (key == "build-mode") {
      source_.buildMode = static_cast<int32_t>(ParseNumber(line, Values(line, 1, 1)[0]));
    }
    if (key == "output") {
      source_.outputName = Values(line, 1, 1)[0];
      if (source_.outputName.find_first_of("/\\") != std::string::npos) {
        throw SourceError(line.at, "the output name is a file name, without folders");
      }
    }
    if (key == "define") {
      const auto v = Values(line, 2, 2);
      if (AsciiEqualsIgnoreCase(v[0], kScriptDigestName)) {
        throw SourceError(line.at, std::string(kScriptDigestName) +
                                       " is the script's checksum, which the build writes itself");
      }
      source_.compileTime.push_back({v[0], v[1]});
    }
    if (key == "component") {
      const auto v = Values(line, 1, 2);
      Component c{v[0], std::nullopt, line.at};
      if (v.size() == 2) c.size = ParseNumber(line, v[1]);
      source_.components.push_back(c);
    }
    if (key == "plugin") source_.plugins.push_back(Values(line, 1, 1)[0]);
    if (key == "web-media") {
      // web-media NAME [password PASSWORD]
      const auto v = Values(line, 1, 3);
      WebMedia media{v[0], "", line.at};
      if (v.size() == 3 && AsciiEqualsIgnoreCase(v[1], "password")) {
        media.password = v[2];
      } else if (v.size() != 1) {
        throw SourceError(line.at, "write \"web-media NAME\" or \"web-media NAME password TEXT\"");
      }
      source_.webMedia.push_back(media);
    }
    if (key == "web-media-file") source_.webMediaFiles.push_back(Values(line, 3, 3));
    if (key == "support") source_.supportFolders.push_back(Resolve(line.at, Values(line, 1, 1)[0]));
    return true;
  }

  // The command a statement line starts with: the longest catalogue name (or plug-in name)
  // its first words spell.
  std::string MatchCommand(const Line& line, size_t& used) const {
    for (size_t words = std::min<size_t>(5, line.tokens.size()); words >= 1; --words) {
      std::string name;
      bool bare = true;
      for (size_t i = 0; i < words; ++i) {
        const Token& t = line.tokens[i];
        bare = bare && !t.quoted && !t.named;
        name += (i ? " " : "") + t.text;
      }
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

  void ParseLine(Line& line) {
    if (ParseDirective(line)) return;
    Statement st;
    st.at = line.at;
    size_t first = 0;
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
      throw SourceError(line.at, "unknown command \"" + rest.tokens[0].text +
                                     (rest.tokens.size() > 1 ? " " + rest.tokens[1].text : "") +
                                     "\" (see the command reference)");
    }
    std::vector<Token> params(rest.tokens.begin() + static_cast<std::ptrdiff_t>(used),
                              rest.tokens.end());
    TakeClauses(st, params);
    if (TakesCondition(BlockRoleOf(st.command)) && TakeCondition(st, params)) {
      source_.statements.push_back(std::move(st));
      return;
    }
    const CommandInfo* info = FindCommand(st.command);
    const bool plugin = !info;
    const size_t count = plugin                     ? 2
                         : info->parameterCount < 0 ? params.size()
                                                    : static_cast<size_t>(info->parameterCount);
    const auto nameOf = [&](size_t i) -> std::string {
      if (plugin) return i == 0 ? "data" : "libraries";
      return i < info->parameters.size() ? info->parameters[i].name : std::string();
    };
    std::vector<std::optional<std::string>> values(count);
    size_t positional = 0;
    bool namedSeen = false;
    for (const Token& t : params) {
      if (t.named) {
        namedSeen = true;
        size_t index = count;
        for (size_t i = 0; i < count; ++i) {
          if (AsciiEqualsIgnoreCase(nameOf(i), t.name)) index = i;
        }
        if (index == count) {
          std::string known;
          for (size_t i = 0; i < count; ++i)
            known += (i ? ", " : "") + nameOf(i);
          throw SourceError(line.at, st.command + " has no parameter \"" + t.name + "\"" +
                                         (known.empty() ? "" : " (its parameters: " + known + ")"));
        }
        if (values[index]) {
          throw SourceError(line.at, "parameter \"" + nameOf(index) + "\" is given twice");
        }
        values[index] = t.text;
        continue;
      }
      if (namedSeen) {
        throw SourceError(line.at, "a parameter by position after one by name: \"" + t.text + "\"");
      }
      if (positional >= count) {
        throw SourceError(line.at, st.command + " takes " + std::to_string(count) + " parameter" +
                                       (count == 1 ? "" : "s") + ", not more");
      }
      values[positional++] = t.text;
    }
    for (const auto& v : values)
      st.parameters.push_back(v.value_or(""));
    source_.statements.push_back(std::move(st));
  }

  // The clauses of statements: "from P [to F]", "component NAME", "media NAME".
  void TakeClauses(Statement& st, std::vector<Token>& tokens) {
    std::vector<Token> kept;
    const bool files = FilesOf(st.command) != FileList::None;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const auto next = [&](const char* what) -> std::string {
        if (i + 1 >= tokens.size() || tokens[i + 1].named) {
          throw SourceError(st.at, std::string("\"") + what + "\" needs a value after it");
        }
        return tokens[++i].text;
      };
      if (files && IsBare(tokens[i], "from")) {
        FileClause clause{next("from"), "", st.at};
        if (i + 1 < tokens.size() && IsBare(tokens[i + 1], "to")) {
          ++i;
          clause.to = next("to");
        }
        st.files.push_back(clause);
      } else if (files && IsBare(tokens[i], "to")) {
        throw SourceError(st.at, "\"to\" belongs after \"from PATTERN\"");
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
    if (code < 0) {
      if (negate) throw SourceError(st.at, "\"not\" needs an operator after it");
      // The positional form gives the operator as its code; any other word is a mistyped one,
      // which would compile into a condition that never holds.
      const std::string& word = tokens[i].text;
      if (IsBare(tokens[i], word) && word.find('$') == std::string::npos &&
          word.find_first_not_of("0123456789") != std::string::npos) {
        throw SourceError(st.at, "unknown condition \"" + word +
                                     "\": equals, contains, greater, contains-nocase, "
                                     "equals-nocase, defined or newer, with \"not\" before "
                                     "it to reverse it");
      }
      return false;
    }
    const size_t valueCount = tokens.size() - i - 1;
    if ((code == 5 && valueCount != 0) || (code != 5 && valueCount != 1)) {
      throw SourceError(st.at, std::string("\"") + kOperators[code] + "\" takes " +
                                   (code == 5 ? "no value" : "one value") + " after it");
    }
    st.parameters = {tokens[0].text, std::to_string(code), code == 5 ? "" : tokens[i + 1].text,
                     negate ? "TRUE" : "FALSE"};
    return true;
  }

  Source source_;
  std::set<std::string> including_;
};

}  // namespace

const char* ConditionOperatorName(int code) {
  return code >= 0 && code < 7 ? kOperators[code] : nullptr;
}

Source ParseSource(const std::string& path) {
  return Parser().Parse(path);
}

}  // namespace tovrin::build
