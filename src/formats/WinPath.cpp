/*
 * Handles Windows paths held as UTF-8. It classifies the path forms, makes full paths against a
 * current folder, splits full paths into a root and components and joins them back, and gives
 * name, extension and parent helpers plus DOS-style wildcard matching. FullPath runs
 * StripLongPrefix, then SplitUnc or drive parsing, then AddComponents, and finally Join. Split and
 * Join are inverses on full paths. Equals and IsSameOrUnder compare FullPath results ignoring case
 * through FoldCase.
 */
#include "formats/WinPath.h"

#include <algorithm>

#include "formats/Text.h"

namespace tovrin::winpath {
namespace {

// Both separators are accepted; Backslashes turns forward slashes into backslashes before any
// string is split.
bool IsSep(char c) {
  return c == '\\' || c == '/';
}
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Only an ASCII letter followed by a colon counts as a drive, so "1:" is not one.
bool HasDrive(std::string_view p) {
  return p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == ':';
}

std::string Backslashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Strips the "\\?\" and "\\?\UNC\" prefixes: past them the path is an ordinary one for us.
std::string StripLongPrefix(std::string_view path) {
  std::string p = Backslashes(path);
  // A prefix test: "\\?\UNC\srv\share" becomes "\\srv\share" and "\\?\C:\x" becomes "C:\x".
  if (p.rfind("\\\\?\\", 0) == 0) {
    if (p.size() >= 8 && AsciiEqualsIgnoreCase(std::string_view(p).substr(4, 4), "UNC\\")) {
      return "\\\\" + p.substr(8);
    }
    return p.substr(4);
  }
  return p;
}

// Appends the components of rest to parts, resolving "." and ".." and trimming names as
// Windows does: a name that ends in a single dot loses it ("dir." is "dir", "a.." and "..."
// stay), and the last name of a path that does not end in a separator loses all its trailing
// dots and blanks ("file. " is "file"; "dir \\" keeps its blank).
void AddComponents(std::vector<std::string>& parts, std::string_view rest) {
  // Only a last name not followed by a separator has all its trailing dots and blanks trimmed.
  const bool endsInSeparator = !rest.empty() && rest.back() == '\\';
  const std::vector<std::string_view> pieces = SplitView(rest, '\\');
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // Empty pieces come from doubled or trailing separators.
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // ".." at the root is dropped, so "C:\..\a" is "C:\a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    const bool last = i + 1 == pieces.size() && !endsInSeparator;
    if (last) {
      while (!piece.empty() && (piece.back() == '.' || piece.back() == ' ')) {
        piece.remove_suffix(1);
      }
    } else if (piece.size() >= 2 && piece.back() == '.' && piece[piece.size() - 2] != '.') {
      piece.remove_suffix(1);
    }
    // A name made only of dots or blanks trims to nothing and is left out.
    if (piece.empty()) continue;
    parts.emplace_back(piece);
  }
}

// Parses a UNC path "\\server\share\rest" into root and rest; false without a share.
bool SplitUnc(std::string_view p, std::string& root, std::string_view& rest) {
  // The search starts after the leading "\\"; a separator right there means an empty server name.
  const size_t serverEnd = p.find('\\', 2);
  if (serverEnd == std::string_view::npos || serverEnd == 2) return false;
  size_t shareEnd = p.find('\\', serverEnd + 1);
  if (shareEnd == std::string_view::npos) shareEnd = p.size();
  // An empty share, as in "\\srv\\x", fails; "\\srv\share\a\b" gives root "\\srv\share" and rest
  // "a\b".
  if (shareEnd == serverEnd + 1) return false;
  root = std::string(p.substr(0, shareEnd));
  rest = shareEnd < p.size() ? p.substr(shareEnd + 1) : std::string_view();
  return true;
}

}  // namespace

// Works on the raw text with either separator: "\\.\" is a device, "\\?\" is judged by what
// follows it, any other "\\" start is UNC, "C:\" is drive-absolute, "C:x" is drive-relative, and a
// single leading separator is rooted.
PathKind Classify(std::string_view path) {
  if (path.empty()) return PathKind::Empty;
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    if (path.size() >= 4 && path[2] == '.' && IsSep(path[3])) return PathKind::Device;
    if (path.size() >= 4 && path[2] == '?' && IsSep(path[3])) {
      // One prefix only: what follows it is classified as a plain path.
      const std::string rest = StripLongPrefix(path);
      if (HasDrive(rest)) {
        return rest.size() >= 3 && IsSep(rest[2]) ? PathKind::DriveAbsolute
                                                  : PathKind::DriveRelative;
      }
      // "\\?\UNC\srv\x" strips to "\\srv\x" and is UNC; other forms after the prefix count as
      // devices.
      return rest.size() >= 2 && IsSep(rest[0]) && IsSep(rest[1]) ? PathKind::Unc
                                                                  : PathKind::Device;
    }
    return PathKind::Unc;
  }
  if (HasDrive(path))
    return path.size() >= 3 && IsSep(path[2]) ? PathKind::DriveAbsolute : PathKind::DriveRelative;
  if (IsSep(path[0])) return PathKind::Rooted;
  return PathKind::Relative;
}

bool HasLongPathPrefix(std::string_view path) {
  return path.size() >= 4 && IsSep(path[0]) && IsSep(path[1]) && path[2] == '?' && IsSep(path[3]);
}

std::string FullPath(std::string_view path, std::string_view currentDir) {
  // Longer than any Windows path can be: refused before any work is spent on it.
  if (path.size() > kMaxPathUnits * 3 || Utf16Length(path) > kMaxPathUnits) return {};
  const PathKind kind = Classify(path);
  // An empty string is FullPath's failure result.
  if (kind == PathKind::Empty || kind == PathKind::Device) return {};
  const std::string p = StripLongPrefix(path);

  std::string root;
  std::vector<std::string> parts;
  std::string_view rest;
  // This takes root and parts from currentDir only when it is a drive-absolute or UNC path; with
  // keepComponents false only its root is kept, as a rooted path needs.
  const auto fromCurrent = [&](bool keepComponents) {
    // The current folder is a full path already: normalizing it again could trim a name that
    // a trailing separator protected ("dir \").
    if (currentDir.empty() || !Split(currentDir, root, parts)) return false;
    if (Classify(currentDir) != PathKind::DriveAbsolute && Classify(currentDir) != PathKind::Unc) {
      return false;
    }
    if (!keepComponents) parts.clear();
    return true;
  };

  switch (kind) {
    case PathKind::Unc:
      if (!SplitUnc(p, root, rest)) return {};
      break;
    case PathKind::DriveAbsolute:
      root = std::string(1, AsciiUpper(p[0])) + ":";
      rest = std::string_view(p).substr(3);
      break;
    case PathKind::DriveRelative: {
      const char drive = AsciiUpper(p[0]);
      rest = std::string_view(p).substr(2);
      // The current folder is used only on the same drive: with current "D:\work", "D:x" gives
      // "D:\work\x" and "C:x" gives "C:\x".
      if (!fromCurrent(true) || DriveLetter(root) != drive) {
        root = std::string(1, drive) + ":";
        parts.clear();
      }
      break;
    }
    case PathKind::Rooted:
      if (!fromCurrent(false)) return {};
      rest = std::string_view(p).substr(1);
      break;
    case PathKind::Relative:
      if (!fromCurrent(true)) return {};
      rest = p;
      break;
    default:
      return {};
  }
  AddComponents(parts, rest);
  return Join(root, parts);
}

// Accepts only "C:", "C:\..." or UNC forms and keeps the components as they are, without resolving
// "." or ".."; components are cleared first, so they are empty on failure.
bool Split(std::string_view fullPath, std::string& root, std::vector<std::string>& components) {
  components.clear();
  const std::string p = Backslashes(fullPath);
  std::string_view rest;
  // The p[2] test rejects drive-relative text such as "C:x".
  if (HasDrive(p) && (p.size() == 2 || p[2] == '\\')) {
    root = std::string(1, AsciiUpper(p[0])) + ":";
    rest = p.size() > 3 ? std::string_view(p).substr(3) : std::string_view();
  } else if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
    if (!SplitUnc(p, root, rest)) return false;
  } else {
    return false;
  }
  for (std::string_view piece : SplitView(rest, '\\')) {
    if (!piece.empty()) components.emplace_back(piece);
  }
  return true;
}

std::string Join(std::string_view root, const std::vector<std::string>& components) {
  std::string out(root);
  // A bare drive root gets its backslash ("C:\"), while a UNC root stays "\\srv\share".
  if (components.empty()) {
    if (out.size() == 2 && out[1] == ':') out += '\\';
    return out;
  }
  for (const std::string& c : components) {
    out += '\\';
    out += c;
  }
  return out;
}

// Returns 0 when the path has no drive.
char DriveLetter(std::string_view path) {
  return HasDrive(path) ? AsciiUpper(path[0]) : 0;
}

std::string_view FileName(std::string_view path) {
  while (path.size() > 1 && IsSep(path.back()))
    path.remove_suffix(1);
  size_t at = path.find_last_of("\\/");
  if (at == std::string_view::npos) {
    // "C:file" has the name "file".
    if (HasDrive(path)) return path.substr(2);
    return path;
  }
  return path.substr(at + 1);
}

std::string_view Extension(std::string_view path) {
  const std::string_view name = FileName(path);
  const size_t dot = name.rfind('.');
  // A leading dot, as in ".profile", is not an extension; the result keeps its dot, so "a.tar.gz"
  // gives ".gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

// Empty for a path that is not full or is already a root; "C:\a" gives "C:\".
std::string Parent(std::string_view fullPath) {
  std::string root;
  std::vector<std::string> parts;
  if (!Split(fullPath, root, parts) || parts.empty()) return {};
  parts.pop_back();
  return Join(root, parts);
}

// Plain joining without normalizing: exactly one separator goes between the two, so
// Combine("C:\a", "\b") is "C:\a\b".
std::string Combine(std::string_view base, std::string_view relative) {
  if (base.empty()) return std::string(relative);
  if (relative.empty()) return std::string(base);
  std::string out(base);
  if (!IsSep(out.back())) out += '\\';
  while (!relative.empty() && IsSep(relative.front()))
    relative.remove_prefix(1);
  out += relative;
  return out;
}

bool IsRoot(std::string_view fullPath) {
  std::string root;
  std::vector<std::string> parts;
  return Split(fullPath, root, parts) && parts.empty();
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string out(path);
  if (out.empty() || !IsSep(out.back())) out += '\\';
  return out;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  std::string out(path);
  while (!out.empty() && IsSep(out.back())) {
    // A drive root "C:\" keeps its separator.
    if (out.size() == 3 && HasDrive(out)) break;
    out.pop_back();
  }
  return out;
}

bool Equals(std::string_view a, std::string_view b) {
  const std::string fa = FullPath(a);
  const std::string fb = FullPath(b);
  // When either side cannot be made full, the texts themselves are compared ignoring case.
  if (fa.empty() || fb.empty()) return EqualsIgnoreCase(a, b);
  return EqualsIgnoreCase(fa, fb);
}

// A quoted program runs to the closing quote or the end; an unquoted one runs to the first space
// (tabs do not end it). "\"C:\Program Files\x.exe\" -a" gives "C:\Program Files\x.exe".
std::string CommandLineProgram(std::string_view commandLine) {
  while (!commandLine.empty() && (commandLine.front() == ' ' || commandLine.front() == '\t'))
    commandLine.remove_prefix(1);
  if (!commandLine.empty() && commandLine.front() == '"') {
    commandLine.remove_prefix(1);
    return std::string(commandLine.substr(0, commandLine.find('"')));
  }
  return std::string(commandLine.substr(0, commandLine.find(' ')));
}

bool IsSameOrUnder(std::string_view path, std::string_view folder) {
  const std::string fp = FoldCase(FullPath(path));
  std::string ff = FoldCase(FullPath(folder));
  if (fp.empty() || ff.empty()) return false;
  if (fp == ff) return true;
  // The added separator keeps "C:\ab" from counting as under "C:\a".
  if (ff.back() != '\\') ff += '\\';
  return fp.rfind(ff, 0) == 0;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != text.npos;
}

namespace {

// The search pattern in the form the Windows file search evaluates: "?" always means
// "one character, or none before a dot or the end"; "*" before a dot stops at the name's last
// dot; a dot before a wildcard or at the end may also match the end of the name.
enum class Tok : char { Literal, Star, DosStar, DosQm, DosDot };
struct Token {
  Tok kind;
  char32_t ch;
};

std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (char32_t c : Utf8ToUtf16(s))
    out.push_back(c);  // BMP is enough for names we fold
  for (char32_t& c : out)
    c = FoldCodePoint(c);
  return out;
}

}  // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  // These two patterns match every name, including names without a dot.
  if (pattern == "*.*" || pattern == "*") return true;
  const std::vector<char32_t> pat = CodePoints(pattern);
  const std::vector<char32_t> nm = CodePoints(name);

  std::vector<Token> toks;
  for (size_t i = 0; i < pat.size(); ++i) {
    const char32_t c = pat[i];
    const bool last = i + 1 == pat.size();
    if (c == '*') {
      // A star followed by a dot becomes DosStar, which cannot run past the name's last dot.
      toks.push_back({!last && pat[i + 1] == '.' ? Tok::DosStar : Tok::Star, c});
    } else if (c == '?') {
      toks.push_back({Tok::DosQm, c});
    } else if (c == '.' && (last || pat[i + 1] == '*' || pat[i + 1] == '?')) {
      toks.push_back({Tok::DosDot, c});
    } else {
      toks.push_back({Tok::Literal, c});
    }
  }

  // With no dot, lastDot is n, so the DosStar loop stops only at the end.
  size_t lastDot = nm.size();
  for (size_t i = nm.size(); i-- > 0;) {
    if (nm[i] == '.') {
      lastDot = i;
      break;
    }
  }

  // reach[j]: the first j tokens can match the first i name characters (DP over i).
  const size_t n = nm.size();
  const size_t m = toks.size();
  // The table is (m+1) by (n+1), and can[t][i] holds whether t tokens cover i name characters.
  std::vector<std::vector<char>> can(m + 1, std::vector<char>(n + 1, 0));
  can[0][0] = 1;
  for (size_t t = 0; t < m; ++t) {
    const Token& tok = toks[t];
    for (size_t i = 0; i <= n; ++i) {
      if (!can[t][i]) continue;
      switch (tok.kind) {
        case Tok::Literal:
          if (i < n && nm[i] == tok.ch) can[t + 1][i + 1] = 1;
          break;
        case Tok::Star:
          for (size_t k = i; k <= n; ++k)
            can[t + 1][k] = 1;
          break;
        case Tok::DosStar:
          // Any run that does not take in the name's last dot.
          can[t + 1][i] = 1;
          // For "a.b.c" lastDot is 3, so from 0 the star can end at 0 through 3 but never past the
          // last dot.
          for (size_t k = i; k < n && k != lastDot; ++k)
            can[t + 1][k + 1] = 1;
          break;
        case Tok::DosQm:
          // "?" consumes nothing at the end or at a dot, and otherwise exactly one character, so
          // it never takes a dot.
          if (i == n || nm[i] == '.') {
            can[t + 1][i] = 1;
          } else {
            can[t + 1][i + 1] = 1;
          }
          break;
        case Tok::DosDot:
          if (i < n && nm[i] == '.') can[t + 1][i + 1] = 1;
          // A dot token may also match the end, so "a." matches the name "a".
          if (i == n) can[t + 1][i] = 1;
          break;
      }
    }
  }
  return can[m][n] != 0;
}

// Rejects control characters and the reserved punctuation; bytes of 0x80 and above pass, so any
// UTF-8 letter is allowed.
bool IsValidName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

// The base is the text before the first dot with blanks trimmed, so "nul.txt" and "CON " are
// reserved; only COM1–COM9 and LPT1–LPT9 count, not "COM0" or "COM10".
bool IsReservedDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  base = TrimBlanks(base);
  const std::string up = AsciiUpper(base);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  if (up.size() == 4 && (up.rfind("COM", 0) == 0 || up.rfind("LPT", 0) == 0) && up[3] >= '1' &&
      up[3] <= '9') {
    return true;
  }
  return false;
}

}  // namespace tovrin::winpath
