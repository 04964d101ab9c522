/*
 * Parses INI text into a vector of lines, each keeping its raw text plus, for section headers and
 * key=value entries, a parsed name and value. Lookups and edits search this vector, and ToText
 * writes the raw text back, joined with the line ending detected at parse time. A section runs
 * from its header to the next header; FindSection picks the first header that matches
 * case-insensitively, and SectionEnd finds where it stops. Edits rebuild only the lines they
 * touch, so comments, blanks and unrecognised lines survive. Entries above the first header belong
 * to no section, so Get and Keys never return them.
 */
#include "formats/IniDocument.h"

#include "formats/Text.h"

namespace tovrin {

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  // A leading UTF-8 byte-order mark is dropped so it does not become part of the first line's
  // name; ToText never writes it back.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const size_t firstNl = text.find('\n');
  // Only the first line decides: "a\r\nb\n" gives "\r\n", "a\nb" gives "\n", and text with no LF
  // at all (one line or empty) keeps the default "\r\n".
  doc.newline_ = (firstNl != text.npos && firstNl > 0 && text[firstNl - 1] == '\r') ? "\r\n"
                 : firstNl != text.npos                                             ? "\n"
                                                                                    : "\r\n";
  // A last line that ends at a lone CR has a line ending too: it is written back with the
  // document's, rather than lost.
  doc.endsWithNewline_ = text.empty() || text.back() == '\n' || text.back() == '\r';
  std::vector<std::string_view> rawLines = SplitView(text, '\n');
  // Splitting "a\nb\n" yields a trailing empty piece after the last LF; dropping it keeps the line
  // count at two, since endsWithNewline_ already records the final break.
  if (!rawLines.empty() && rawLines.back().empty()) rawLines.pop_back();
  for (std::string_view raw : rawLines) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line;
    line.text = std::string(raw);
    const std::string_view t = TrimBlanks(raw);
    if (!t.empty() && t.front() == '[') {
      const size_t close = t.find(']');
      line.kind = Kind::Section;
      // For "[ab]" close is 3, so substr(1, 2) gives "ab"; a header with no "]" takes everything
      // after "[" as its name, and text after "]" is ignored.
      line.name = std::string(TrimBlanks(t.substr(1, close == t.npos ? t.npos : close - 1)));
    } else if (!t.empty() && t.front() != ';') {
      // The split is at the first "=", so "a=b=c" gives key "a" and value "b=c".
      const size_t eq = t.find('=');
      if (eq != t.npos) {
        line.kind = Kind::Entry;
        line.name = std::string(TrimBlanks(t.substr(0, eq)));
        std::string_view v = TrimBlanks(t.substr(eq + 1));
        // The quotes must match and there must be at least two characters: "\"x\"" gives x, while
        // "'x\"" and a lone "\"" are kept as they are.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
          v = v.substr(1, v.size() - 2);
        }
        line.value = std::string(v);
      }
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string IniDocument::ToText() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    // Every line but the last gets a line ending; the last gets one only when the source ended
    // with one, or for a document built from nothing.
    if (i + 1 < lines_.size() || endsWithNewline_) out += newline_;
  }
  return out;
}

size_t IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section && EqualsIgnoreCase(lines_[i].name, section)) return i;
  }
  return std::string::npos;
}

// Returns lines_.size() when no later header exists, so [sectionLine + 1, end) covers the
// section's entries, comments and blanks.
size_t IniDocument::SectionEnd(size_t sectionLine) const {
  size_t i = sectionLine + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::Section)
    ++i;
  return i;
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != std::string::npos;
}

// Only the first header with this name is searched; entries under a later duplicate header are
// never seen.
bool IniDocument::Get(std::string_view section, std::string_view key, std::string& value) const {
  const size_t s = FindSection(section);
  if (s == std::string::npos) return false;
  for (size_t i = s + 1, end = SectionEnd(s); i < end; ++i) {
    if (lines_[i].kind == Kind::Entry && EqualsIgnoreCase(lines_[i].name, key)) {
      value = lines_[i].value;
      return true;
    }
  }
  return false;
}

std::string IniDocument::GetOr(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
  std::string value;
  return Get(section, key, value) ? value : std::string(fallback);
}

// Duplicate headers are reported once, with the spelling of the first.
std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind != Kind::Section) continue;
    bool seen = false;
    for (const std::string& n : names)
      seen = seen || EqualsIgnoreCase(n, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

// Keys come in file order and include duplicates.
std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> names;
  const size_t s = FindSection(section);
  if (s == std::string::npos) return names;
  for (size_t i = s + 1, end = SectionEnd(s); i < end; ++i) {
    if (lines_[i].kind == Kind::Entry) names.push_back(lines_[i].name);
  }
  return names;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  Line entry;
  entry.kind = Kind::Entry;
  entry.name = std::string(key);
  entry.value = std::string(value);
  // The rebuilt line is plain key=value, with no blanks and no quotes.
  entry.text = entry.name + "=" + entry.value;

  size_t s = FindSection(section);
  if (s == std::string::npos) {
    Line head;
    head.kind = Kind::Section;
    head.name = std::string(section);
    head.text = "[" + head.name + "]";
    lines_.push_back(std::move(head));
    lines_.push_back(std::move(entry));
    return;
  }
  const size_t end = SectionEnd(s);
  // lastEntry starts at the header, so in a section with no entries the key goes right after the
  // header; otherwise it goes after the last entry, ahead of any trailing comments or blank lines.
  size_t lastEntry = s;
  for (size_t i = s + 1; i < end; ++i) {
    if (lines_[i].kind != Kind::Entry) continue;
    if (EqualsIgnoreCase(lines_[i].name, key)) {
      lines_[i].value = entry.value;
      // The key keeps its existing spelling; the old spacing and quoting of the line are lost.
      lines_[i].text = lines_[i].name + "=" + entry.value;
      return;
    }
    lastEntry = i;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), std::move(entry));
}

// Only the first matching entry is removed; a later duplicate then becomes the one Get finds.
bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const size_t s = FindSection(section);
  if (s == std::string::npos) return false;
  for (size_t i = s + 1, end = SectionEnd(s); i < end; ++i) {
    if (lines_[i].kind == Kind::Entry && EqualsIgnoreCase(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Removes the header and every line up to the next header, comments and blanks included; a later
// header with the same name stays.
bool IniDocument::DeleteSection(std::string_view section) {
  const size_t s = FindSection(section);
  if (s == std::string::npos) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s),
               lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(s)));
  return true;
}

// The line stays Kind::Other, so Get and Keys never read it back.
void IniDocument::AddComment(std::string_view text) {
  Line line;
  line.text = "; " + std::string(text);
  lines_.push_back(std::move(line));
}

void IniDocument::AddBlankLine() {
  lines_.push_back(Line{});
}

}  // namespace tovrin
