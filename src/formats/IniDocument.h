// An INI file in memory, read and changed the way Windows' profile functions do: sections and
// keys ignore case, the first of duplicates wins, and every line the change does not touch
// (comments, blank lines, order, odd lines) is written back as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class IniDocument {
 public:
  IniDocument() = default;
  static IniDocument Parse(std::string_view text);
  // The text with the line ending the source used ("\r\n" for a new document).
  std::string ToText() const;

  bool HasSection(std::string_view section) const;
  // Value of the first matching key, blanks around it trimmed and one pair of enclosing quotes
  // removed; false when the section or key is missing.
  bool Get(std::string_view section, std::string_view key, std::string& value) const;
  std::string GetOr(std::string_view section, std::string_view key,
                    std::string_view fallback) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  // Replaces the first matching key, or adds it after the section's last key, or adds the
  // section at the end.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);
  // Adds a comment line (without the ";") at the end, for files we write for people.
  void AddComment(std::string_view text);
  void AddBlankLine();
  void SetLineEnding(std::string_view newline) { newline_ = std::string(newline); }

 private:
  enum class Kind { Section, Entry, Other };
  struct Line {
    Kind kind = Kind::Other;
    std::string text;  // the line as read (or written)
    std::string name;  // section name or key
    std::string value;
  };
  // Index of the first section line with the name, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line that belongs to the section starting at index.
  size_t SectionEnd(size_t sectionLine) const;

  std::vector<Line> lines_;
  std::string newline_ = "\r\n";
  bool endsWithNewline_ = true;
};

}  // namespace tovrin
