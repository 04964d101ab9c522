// INI documents, as Edit INI File and the logs' processor read and change them: the input is
// the file. A document keeps every line it does not change as it was, and a key it sets reads
// back with the value it was given.
#include "formats/IniDocument.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"

namespace tovrin::fuzz {
namespace {

// Whether every line ends as the first one does, so that writing the document back gives the
// same bytes (a document has one line ending, that of its first line).
bool OneLineEnding(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return false;  // the mark is not kept
  // A CR alone is a line ending of its own.
  for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] != '\n') return false;
  }
  const size_t first = text.find('\n');
  if (first == std::string_view::npos) return true;
  const bool crlf = first > 0 && text[first - 1] == '\r';
  for (size_t at = first; at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if ((at > 0 && text[at - 1] == '\r') != crlf) return false;
  }
  return true;
}

}  // namespace

void FuzzIniDocument(std::string_view input) {
  IniDocument doc = IniDocument::Parse(input);
  if (OneLineEnding(input)) {
    FUZZ_CHECK(doc.ToText() == input, "an unchanged document is written back otherwise");
  }
  for (const std::string& section : doc.Sections()) {
    FUZZ_CHECK(doc.HasSection(section), "a listed section is not there: " + section);
    for (const std::string& key : doc.Keys(section)) {
      std::string value;
      FUZZ_CHECK(doc.Get(section, key, value), "a listed key is not there: " + key);
    }
  }

  doc.Set("Fuzz", "Key", "value");
  std::string value;
  FUZZ_CHECK(doc.Get("Fuzz", "Key", value) && value == "value", "a key set reads back otherwise");
  doc.Set("Fuzz", "Key", "other");
  FUZZ_CHECK(doc.Get("Fuzz", "Key", value) && value == "other", "a key set again reads otherwise");
  const IniDocument reread = IniDocument::Parse(doc.ToText());
  FUZZ_CHECK(reread.Get("Fuzz", "Key", value) && value == "other",
             "a key set is read otherwise from the written document");
  doc.DeleteKey("Fuzz", "Key");
  for (const std::string& section : doc.Sections())
    doc.DeleteSection(section);
  doc.ToText();
}

}  // namespace tovrin::fuzz
