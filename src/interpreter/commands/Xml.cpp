// The XML commands: reading values by an element path or an XPath query, and Edit XML File,
// which adds, updates or removes one element at once (not through the change list). Files are
// read through the file system in the encoding their byte order mark or declaration names; no
// document type is processed, so nothing external is fetched and no declared entity expanded.
// A file the commands cannot take as it is stays as it was.
#include <pugixml.hpp>

#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "formats/XmlText.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "platform/Bitness.h"
#include "script/CommaText.h"

namespace tovrin {
namespace {

// Kept in the tree for what a query can ask of it; a document type stays as text.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;

enum class Loaded { Document, Missing, Unreadable };

// A document and the encoding of the file it came from.
struct XmlFile {
  pugi::xml_document doc;
  XmlEncoding encoding;
  std::string text;  // the document as UTF-8, as parsed
};

// Parses a file's bytes. Missing: a document without an element (empty, or only a
// declaration). Unreadable: bytes that cannot be decoded, or do not parse.
Loaded ParseXml(TextCodec& codec, std::string_view bytes, unsigned flags, XmlFile& file) {
  file.encoding = DetectXmlEncoding(bytes);
  if (!file.encoding.known) return Loaded::Unreadable;
  const std::string_view body = std::string_view(bytes).substr(file.encoding.bomSize);
  file.text = file.encoding.codePage == kCodePageUtf8 ? std::string(body)
                                                      : codec.ToUtf8(body, file.encoding.codePage);
  const pugi::xml_parse_result parsed =
      file.doc.load_buffer(file.text.data(), file.text.size(), flags, pugi::encoding_utf8);
  if (parsed.status == pugi::status_no_document_element) {
    // Only an empty document is one without an element yet; other text is no XML.
    return IsEmptyXml(file.text) ? Loaded::Missing : Loaded::Unreadable;
  }
  if (!parsed) return Loaded::Unreadable;
  return file.doc.document_element() ? Loaded::Document : Loaded::Missing;
}

// Reads and parses a file; a file that is not there is Missing, one that cannot be read
// Unreadable.
Loaded LoadXml(Platform& platform, const std::string& path, unsigned flags, XmlFile& file) {
  FileSystem& files = platform.Files();
  if (!files.FileExists(path)) return Loaded::Missing;
  std::string bytes;
  if (files.ReadFile(path, bytes) != kErrorSuccess) return Loaded::Unreadable;
  return ParseXml(platform.Codec(), bytes, flags, file);
}

bool IsText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// All the text below a node, CDATA included, in document order; a text node's own value. A
// walk without recursion: a file may nest elements deeper than any stack.
std::string NodeText(const pugi::xml_node& node) {
  if (IsText(node)) return node.value();
  std::string out;
  pugi::xml_node at = node.first_child();
  while (at) {
    if (IsText(at)) out += at.value();
    if (at.first_child()) {
      at = at.first_child();
      continue;
    }
    while (at != node && !at.next_sibling())
      at = at.parent();
    if (at == node) break;
    at = at.next_sibling();
  }
  return out;
}

// Whether an element of the document has an attribute twice, which the parser lets through.
bool RepeatsAttributes(const pugi::xml_document& doc) {
  for (const pugi::xpath_node& element : doc.select_nodes("//*")) {
    std::set<std::string_view> names;
    for (const pugi::xml_attribute& a : element.node().attributes()) {
      if (!names.insert(a.name()).second) return true;
    }
  }
  return false;
}

// A text in place of all an element holds.
void SetText(pugi::xml_node element, const std::string& text) {
  while (element.first_child())
    element.remove_child(element.first_child());
  element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// Every occurrence of from in text replaced by to.
std::string Replaced(const std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size())
    out.append(text, at, found - at).append(to);
  return out.append(text, at);
}

// The defined result variable keeps its value when the statement ends early, and exists.
void DefineResult(Statement& st, size_t k) {
  const std::string name = st.VariableParameter(k);
  if (!name.empty() && !st.run().vars().Exists(name)) st.SetResult(k, "");
}

// The document a query reads, its result variable defined first. False when the statement
// ends here: without a document the result is empty; a file that does not parse leaves it as
// it was, as an error of the parser does.
bool LoadForQuery(Statement& st, size_t result, size_t fileParameter, XmlFile& file) {
  DefineResult(st, result);
  const Loaded loaded = LoadXml(st.run().platform(), st.Path(fileParameter), kParseFlags, file);
  if (loaded == Loaded::Missing) st.SetResult(result, "");
  return loaded == Loaded::Document;
}

void GetXmlFileSettings(Statement& st) {
  ScriptRun& run = st.run();
  const RedirectionScope redirection(run.platform().Files(), run.sixtyFourBitMode);
  XmlFile file;
  if (!LoadForQuery(st, 1, 2, file)) return;
  const std::vector<std::string> names = SplitText(st.Path(3), "\\");
  pugi::xml_node node = file.doc.document_element();
  std::vector<pugi::xml_node> selected;
  if (!names.empty() && names[0] == node.name()) {
    if (names.size() == 1) selected.push_back(node);
    for (size_t i = 1; i < names.size() && node; ++i) {
      if (i + 1 < names.size()) {
        node = node.child(names[i].c_str());
        continue;
      }
      // The last name selects every child of that name, the last one first.
      for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
        if (child.type() == pugi::node_element && names[i] == child.name()) {
          selected.push_back(child);
        }
      }
    }
  }
  const std::string attribute = st.Expanded(4);
  std::string values;
  bool first = true;
  for (const pugi::xml_node& element : selected) {
    std::string value;
    if (!attribute.empty()) {
      const pugi::xml_attribute a = element.attribute(attribute.c_str());
      if (!a) continue;
      value = a.value();
    } else {
      value = Replaced(NodeText(element), "\n", "$NEWLINE$");
    }
    values += (first ? "" : "$NEWLINE$") + value;
    first = false;
  }
  st.SetResult(1, values);
}

// The markup of a node as written with nothing added.
std::string Markup(const pugi::xpath_node& node) {
  if (node.attribute()) {
    pugi::xml_document holder;
    pugi::xml_node element = holder.append_child("a");
    element.append_copy(node.attribute());
    std::ostringstream out;
    element.print(out, "", pugi::format_raw);
    // <a name="value"/> without its element.
    const std::string text = out.str();
    return text.substr(3, text.size() - 5);
  }
  std::ostringstream out;
  node.node().print(out, "", pugi::format_raw);
  return out.str();
}

// A node's name as the document model names it.
std::string NodeName(const pugi::xpath_node& node) {
  if (node.attribute()) return node.attribute().name();
  switch (node.node().type()) {
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    case pugi::node_document:
      return "#document";
    default:
      return node.node().name();
  }
}

// A node's value: none for an element or the document.
std::string NodeValue(const pugi::xpath_node& node) {
  if (node.attribute()) return node.attribute().value();
  const pugi::xml_node_type type = node.node().type();
  if (type == pugi::node_element || type == pugi::node_document) return "";
  return node.node().value();
}

void EvaluateXPathQuery(Statement& st) {
  ScriptRun& run = st.run();
  const RedirectionScope redirection(run.platform().Files(), run.sixtyFourBitMode);
  XmlFile file;
  if (!LoadForQuery(st, 3, 1, file)) return;
  const std::optional<int32_t> kind = ToInt32(st.Expanded(4));
  if (!kind) return;  // an output kind that is no number: as an error, the value stays
  // Each step starts from the first node the step before found.
  pugi::xpath_node context(file.doc.document_element());
  pugi::xpath_node_set result;
  try {
    for (const std::string& step : SplitText(st.Path(2), "+")) {
      // After a step that found nothing there is no node to start from: nothing is found.
      if (!context) {
        result = {};
        break;
      }
      const pugi::xpath_query query(std::string(TrimBlanks(step)).c_str());
      result = query.evaluate_node_set(context);
      context = result.empty() ? pugi::xpath_node() : result.first();
    }
  } catch (const pugi::xpath_exception&) {
    return;  // a query that is malformed, or gives no node set: the value stays
  }
  std::string values;
  for (size_t i = 0; i < result.size(); ++i) {
    const pugi::xpath_node& node = result[i];
    std::string text;
    switch (*kind) {
      case 0:
        text = Markup(node);
        break;
      case 1:
        text = NodeName(node);
        break;
      case 2:
        text = NodeValue(node);
        break;
      case 3:
        text = node.attribute() ? std::string(node.attribute().value()) : NodeText(node.node());
        break;
      default:
        break;
    }
    values += (i ? "$NEWLINE$" : "") + text;
  }
  st.SetResult(3, values);
}

// ---------------------------------------------------------------------------------------------
// Edit XML File

enum Action { kAddOrUpdate = 0, kUpdateOnly = 1, kAddNew = 2, kDelete = 3, kRemoveAttributes = 4 };

struct AttributeItem {
  std::string name;
  std::string value;
};

// An element equal to the one described: the same text (its line feeds as CR LF) and exactly
// these attributes with these values.
bool Matches(const pugi::xml_node& element, const std::string& text,
             const std::vector<AttributeItem>& attributes) {
  if (Replaced(NodeText(element), "\n", "\r\n") != text) return false;
  size_t count = 0;
  for (const pugi::xml_attribute& a : element.attributes()) {
    (void)a;
    ++count;
  }
  if (count != attributes.size()) return false;
  for (const AttributeItem& item : attributes) {
    const pugi::xml_attribute a = element.attribute(item.name.c_str());
    if (!a || item.value != a.value()) return false;
  }
  return true;
}

// The document's bytes in the encoding its declaration names (UTF-16 with its byte order mark);
// characters the code page lacks are written as character references. Nothing when the
// declaration names an encoding without a code page here.
std::optional<std::string> XmlBytes(TextCodec& codec, const pugi::xml_document& doc, int format,
                                    const XmlEncoding& original) {
  std::ostringstream out;
  const unsigned flags = format == 0 ? pugi::format_raw : pugi::format_indent;
  doc.save(out, format == 2 ? "\t" : "", flags | pugi::format_no_declaration, pugi::encoding_utf8);
  const std::string utf8 = out.str();
  // The declaration names the encoding; without one, a byte order mark or else UTF-8 does.
  uint32_t codePage = original.bomSize ? original.codePage : kCodePageUtf8;
  const pugi::xml_node declaration = doc.first_child();
  const std::string declared =
      declaration.type() == pugi::node_declaration ? declaration.attribute("encoding").value() : "";
  if (!declared.empty()) {
    const std::optional<uint32_t> named = XmlEncodingCodePage(declared);
    if (!named) return std::nullopt;
    // "UTF-16" names both byte orders: the file's mark tells which.
    if (!(original.bomSize && (*named == 1200 || *named == 1201) &&
          (original.codePage == 1200 || original.codePage == 1201))) {
      codePage = *named;
    }
  }
  // UTF-16 always has its byte order mark, as XML asks; UTF-8 keeps the one it had.
  if (codePage == 1200) return std::string("\xFF\xFE") + codec.FromUtf8(utf8, 1200);
  if (codePage == 1201) return std::string("\xFE\xFF") + codec.FromUtf8(utf8, 1201);
  if (codePage == kCodePageUtf8) {
    const bool mark = original.bomSize && original.codePage == kCodePageUtf8;
    return (mark ? std::string("\xEF\xBB\xBF") : std::string()) + utf8;
  }
  std::string bytes;
  std::map<char32_t, std::optional<std::string>> seen;
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(utf8, pos);
    const std::string character = utf8.substr(start, pos - start);
    if (c < 0x80) {
      bytes += character;
      continue;
    }
    auto it = seen.find(c);
    if (it == seen.end()) {
      const std::string encoded = codec.FromUtf8(character, codePage);
      it = seen.emplace(c, codec.ToUtf8(encoded, codePage) == character
                               ? std::optional<std::string>(encoded)
                               : std::nullopt)
               .first;
    }
    bytes += it->second ? *it->second : "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
  }
  return bytes;
}

void EditXmlFile(Statement& st) {
  ScriptRun& run = st.run();
  Platform& platform = run.platform();
  FileSystem& files = platform.Files();
  const RedirectionScope redirection(files, run.sixtyFourBitMode);
  const std::string path = st.Path(1);
  // Numbers that are no numbers end the statement before anything changes.
  const std::optional<int32_t> format = ToInt32(st.Raw(3));
  const std::optional<int32_t> actionCode = ToInt32(st.Raw(7));
  if (!format || !actionCode) return;
  const int action = *actionCode >= 0 && *actionCode <= 4 ? *actionCode : kAddOrUpdate;
  const bool allMatches = st.Flag(8);
  const bool preserveWhiteSpace = st.Flag(9);

  // The path: names between backslashes, empty ones skipped; the first is the root's.
  std::vector<std::string> names;
  for (const std::string& name : SplitText(st.Path(4), "\\")) {
    if (!name.empty()) names.push_back(name);
  }
  std::vector<AttributeItem> attributes;
  for (const std::string& item : FromCommaText(st.Raw(6))) {
    const std::vector<std::string> pair = FromCommaText(item);
    attributes.push_back({pair.empty() ? "" : run.vars().Expand(pair[0]),
                          pair.size() < 2 ? "" : run.vars().Expand(pair[1])});
  }
  // Any name the document could not hold ends the statement before the file is touched.
  if (names.empty()) return;
  for (const std::string& name : names) {
    if (!IsXmlName(name)) return;
  }
  for (const AttributeItem& a : attributes) {
    if (!IsXmlName(a.name)) return;
  }
  const std::string text = st.Expanded(5);

  XmlFile file;
  const unsigned flags = kParseFlags | (preserveWhiteSpace ? pugi::parse_ws_pcdata : 0u);
  const Loaded loaded = LoadXml(platform, path, flags, file);
  // A file that does not parse, or whose entities only its document type knows, would be
  // lost or changed beyond the edit: it stays as it is.
  if (loaded == Loaded::Unreadable) return;
  if (loaded == Loaded::Document &&
      (!ScanXmlOutline(file.text).Sound() || RepeatsAttributes(file.doc))) {
    return;
  }
  pugi::xml_document& doc = file.doc;
  if (loaded == Loaded::Missing) {
    doc.reset();
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    const std::string encoding = st.Raw(2);
    if (!encoding.empty()) declaration.append_attribute("encoding") = encoding.c_str();
    file.encoding = XmlEncoding{};
  }

  pugi::xml_node root = doc.document_element();
  if (root && names[0] != root.name()) return;  // another document than the path's
  if (!root) {
    if (action == kUpdateOnly || action == kDelete || action == kRemoveAttributes) return;
    root = doc.append_child(names[0].c_str());
  }
  std::vector<pugi::xml_node> targets;
  bool walk = true;
  if (names.size() == 1) {
    if (action == kDelete) {
      doc.remove_child(root);
      walk = false;
    } else {
      targets.push_back(root);
    }
  }
  pugi::xml_node current = root;
  for (size_t level = 1; walk && level < names.size(); ++level) {
    const std::string& wanted = names[level];
    const bool last = level + 1 == names.size();
    pugi::xml_node taken;
    for (pugi::xml_node child = current.last_child(); child;) {
      const pugi::xml_node before = child.previous_sibling();
      if (child.type() != pugi::node_element || wanted != child.name()) {
        child = before;
        continue;
      }
      if (last && action == kDelete) {
        if (Matches(child, text, attributes)) {
          current.remove_child(child);
          if (!allMatches) break;
        }
        child = before;
        continue;
      }
      taken = child;
      if (last) {
        if (action == kAddNew) {
          // An equal element exists: nothing to add, nothing to write.
          if (allMatches && Matches(child, text, attributes)) return;
          taken = pugi::xml_node();
        } else {
          targets.push_back(child);
        }
      }
      if (!allMatches) break;
      child = before;
    }
    if (last && action == kDelete) break;
    if (!taken) {
      if (action == kUpdateOnly || action == kDelete || action == kRemoveAttributes) break;
      taken = current.append_child(wanted.c_str());
      if (last) targets.push_back(taken);
    }
    current = taken;
  }

  for (pugi::xml_node target : targets) {
    if (!text.empty() && action != kDelete && action != kRemoveAttributes) SetText(target, text);
    if (action == kRemoveAttributes && attributes.empty()) {
      while (target.first_attribute())
        target.remove_attribute(target.first_attribute());
    }
    for (const AttributeItem& item : attributes) {
      pugi::xml_attribute a = target.attribute(item.name.c_str());
      if (a) {
        if (action == kDelete || action == kRemoveAttributes) {
          target.remove_attribute(a);
        } else if (action != kAddNew) {
          a.set_value(item.value.c_str());
        }
      } else if (action != kUpdateOnly && action != kDelete && action != kRemoveAttributes) {
        target.append_attribute(item.name.c_str()) = item.value.c_str();
      }
    }
  }

  const std::optional<std::string> bytes = XmlBytes(platform.Codec(), doc, *format, file.encoding);
  if (!bytes) return;
  // What is written must read back: a name the file's encoding cannot hold would break it.
  XmlFile written;
  if (ParseXml(platform.Codec(), *bytes, kParseFlags, written) == Loaded::Unreadable) return;
  if (files.FileExists(path) && st.Flag(10)) {
    // The file as it was, under the first free number: "name.backup. 0", "name.backup. 1", ...
    for (int n = 0;; ++n) {
      const std::string backup = path + ".backup. " + std::to_string(n);
      if (files.Exists(backup)) continue;
      files.CopyFile(path, backup, true);
      break;
    }
  }
  // Written whole beside the file and renamed over it: a write that fails leaves it as it was.
  files.ReplaceFile(path, *bytes);
}

}  // namespace

void RegisterXmlCommands(CommandTable& table) {
  table.Register("Get XML File Settings", GetXmlFileSettings);
  table.Register("Evaluate XPath Query", EvaluateXPathQuery);
  table.Register("Edit XML File", EditXmlFile);
}

}  // namespace tovrin
