/*
 * Generates two texts from the command catalogue and the value domains: a Markdown command
 * reference and an editor grammar in JSON. CommandReference writes an index by family, then a
 * section per family with each command's kind and parameter table, then a section per coded
 * domain. EditorGrammar sorts command names into block and plain commands, gathers every value
 * name, and writes regular-expression rules, each escaped as a JSON string. The families follow a
 * fixed order, and any family the catalogue adds is appended after it.
 */
#include "tools/build/Reference.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "formats/Text.h"
#include "interpreter/ScriptRun.h"
#include "script/CommandCatalogue.h"
#include "tools/build/Source.h"

namespace tovrin::build {
namespace {

// The families in the order a setup meets them.
const char* const kFamilyOrder[] = {"control flow",
                                    "dialogs",
                                    "variables and strings",
                                    "expressions",
                                    "component model",
                                    "deferred change",
                                    "installation",
                                    "file",
                                    "INI and XML",
                                    "XML editing",
                                    "registry",
                                    "system query",
                                    "program execution",
                                    "messages",
                                    "reboot",
                                    "media",
                                    "assemblies",
                                    "Windows Installer package",
                                    "users and groups",
                                    "shares",
                                    "permissions",
                                    "web server",
                                    "scheduled tasks",
                                    "restore points",
                                    "game and media registrations",
                                    "no-op"};

// One phrase per mode; a value outside the switch gives an empty text.
const char* KindText(CommandMode mode) {
  switch (mode) {
    case CommandMode::Control:
      return "control structure";
    case CommandMode::Engine:
      return "acts at once on the setup's own state";
    case CommandMode::Query:
      return "reads the machine at once";
    case CommandMode::Change:
      return "changes the machine at once; not undone at uninstall";
    case CommandMode::Worker:
      return "runs in the background while the setup waits";
    case CommandMode::Deferred:
      return "a change of the installation: logged, and undone at uninstall";
    case CommandMode::Apply:
      return "runs the installation";
  }
  return "";
}

// The anchor GitHub gives a heading.
std::string Anchor(std::string_view heading) {
  // Blanks become '-', ASCII capitals are lowered, lowercase letters, digits, '-' and '_' are
  // kept, and everything else is dropped; "INI and XML" gives "ini-and-xml".
  std::string anchor;
  for (char c : heading) {
    if (c == ' ') {
      anchor += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      anchor += c;
    } else if (c >= 'A' && c <= 'Z') {
      anchor += static_cast<char>(c - 'A' + 'a');
    }
  }
  return anchor;
}

std::vector<std::string> Families() {
  std::vector<std::string> families(std::begin(kFamilyOrder), std::end(kFamilyOrder));
  // Families missing from the fixed order are appended in the order the catalogue first names
  // them, each once.
  for (const CommandInfo& info : CommandCatalogue()) {
    if (std::find(families.begin(), families.end(), info.family) == families.end())
      families.push_back(info.family);
  }
  return families;
}

std::string Capitalized(std::string text) {
  // Only a lowercase ASCII first letter changes; 32 is the distance from 'a' to 'A' in ASCII.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::string ParameterValue(const ParameterInfo& p) {
  // The Value column: plain text, or "not read" for an unused position, when there is no domain. A
  // flag is described in place, and any other domain links to its section.
  if (!p.domain) return p.unused ? "not read" : "text";
  if (p.domain->kind == DomainKind::Flag) {
    return p.domain->exactTrue ? "flag (`TRUE` only)" : "flag";
  }
  return "[" + std::string(p.domain->title) + "](#" + Anchor(p.domain->title) + ")";
}

std::string ParameterEmpty(const ParameterInfo& p) {
  if (!p.domain) return "";
  // The Empty column: blank without a domain, and "required" when the domain gives no text for an
  // empty value.
  if (p.domain->empty.empty()) return "required";
  return std::string(p.domain->empty);
}

}  // namespace

std::string CommandReference() {
  std::ostringstream out;
  out << "# Command reference\n\n"
         "Every command a setup source can use, by family, with its parameters in order. A\n"
         "parameter is given by position or by its name (`name=value`); a parameter not given\n"
         "is empty. Marks: *result* names a variable that receives the result (*required* when\n"
         "it must be given), *defined* names a variable that must exist, *translated* is\n"
         "translated when a language is active, *unused* is a position the engine does not\n"
         "read, and *read as written* takes no `$VARIABLE$`, which would stay as it is. A\n"
         "coded parameter takes the names of its [domain](#value-names) or their numbers; a\n"
         "value with a `$VARIABLE$` in it is checked when the setup runs.\n\n"
         "Commands marked **not built yet** are known to the build tool, which warns at them:\n"
         "the engine stops a setup at such a statement with \"Command not available\".\n\n"
         "This page is made by `tovrin-build --commands`; the source format is in\n"
         "[script-format.md](script-format.md), the variables in [variables.md](variables.md).\n\n";
  // Computed once, so the index and the sections follow the same order.
  const std::vector<std::string> families = Families();
  for (const std::string& family : families) {
    out << "- [" << Capitalized(family) << "](#" << Anchor(family) << "):";
    bool first = true;
    for (const CommandInfo& info : CommandCatalogue()) {
      if (info.family != family) continue;
      out << (first ? " " : ", ") << "[" << info.name << "](#" << Anchor(info.name) << ")";
      first = false;
    }
    out << "\n";
  }
  for (const std::string& family : families) {
    out << "\n## " << Capitalized(family) << "\n";
    for (const CommandInfo& info : CommandCatalogue()) {
      if (info.family != family) continue;
      out << "\n### " << info.name << "\n\n" << Capitalized(KindText(info.mode)) << ".";
      if (!EngineRunsCommand(info)) out << " **Not built yet.**";
      out << "\n\n";
      // A negative count means an open parameter list, and no table is written for it.
      if (info.parameterCount < 0) {
        out << "Takes any parameters; the engine does not read them.\n";
        continue;
      }
      if (info.parameters.empty()) {
        out << "No parameters.\n";
        continue;
      }
      out << "| | Parameter | Value | Empty |\n|---|---|---|---|\n";
      for (size_t i = 0; i < info.parameters.size(); ++i) {
        const ParameterInfo& p = info.parameters[i];
        std::string marks;
        const auto mark = [&](bool on, const char* text) {
          if (on) marks += (marks.empty() ? "" : ", ") + std::string(text);
        };
        // Marks are joined with commas; a parameter that is translated and unused shows
        // "(translated, unused)".
        mark(p.resultVariable, p.resultRequired ? "result, required" : "result");
        mark(p.mustBeDefined, "defined");
        mark(p.translated, "translated");
        mark(p.unused, "unused");
        mark(p.raw, "read as written");
        // Result and must-be-defined parameters show "variable" in place of their domain.
        out << "| " << i + 1 << " | `" << p.name << "`" << (marks.empty() ? "" : " (" + marks + ")")
            << " | " << (p.resultVariable || p.mustBeDefined ? "variable" : ParameterValue(p))
            << " | " << ParameterEmpty(p) << " |\n";
      }
      if (info.name == "Write Registry") {
        out << "\n`type=NAME` gives the value's type in place of `string` and `integer`: "
               "`string`, `expand`, `dword`, `binary`, `multi` (an item of a multi-string, as "
               "`append`), `append` or `prepend`.\n";
      }
      if (TakesCondition(info.block)) {
        out << "\nUsually written as words: `" << info.name
            << " VARIABLE [not] CONDITION [VALUE]`, the condition one of the names of "
               "[condition](#condition).\n";
      }
    }
  }
  out << "\n## Value names\n\nWhat a coded parameter takes. Names are compared ignoring case "
         "and compile to their codes; the codes themselves are taken too.\n";
  for (const Domain& domain : Domains()) {
    // Flag domains are skipped here and described once by the Flag section at the end.
    if (domain.kind == DomainKind::Flag) continue;
    out << "\n### " << Capitalized(std::string(domain.title)) << "\n\n";
    if (!domain.names.empty()) {
      out << "| Name | Code | Meaning |\n|---|---|---|\n";
      for (const ValueName& v : domain.names) {
        // Names with an empty meaning are alternate spellings; each is listed in parentheses after
        // the named entry with the same code.
        if (v.meaning.empty()) continue;
        std::string also;
        for (const ValueName& other : domain.names) {
          if (other.meaning.empty() && other.code == v.code)
            also += (also.empty() ? " (also `" : ", `") + std::string(other.name) + "`";
        }
        if (!also.empty()) also += ")";
        out << "| `" << v.name << "`" << also << " | " << v.code << " | " << v.meaning << " |\n";
      }
    }
    // A numeric range is printed only when high is at least low.
    if (domain.high >= domain.low) {
      out << (domain.names.empty() ? "" : "\n") << "The numbers " << domain.low << " to "
          << domain.high << ".\n";
    }
    if (!domain.numberWarning.empty()) {
      out << "\nNote: " << domain.numberWarning << "; the build warns at a number.\n";
    }
  }
  out << "\n### Flag\n\n`TRUE` or `FALSE`, also written `yes` and `no` (any case); `-1` is "
         "true and `0` false. A flag marked `TRUE` only is true for nothing but the exact text "
         "`TRUE`, which `yes` and `true` compile to.\n";
  return out.str();
}

namespace {

// JSON text of a string.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped, so the pattern \s+ becomes "\\s+".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A regular expression that matches the text literally, blanks as one or more blanks.
std::string Literal(std::string_view text) {
  // "Else If" becomes Else\s+If, and "contains-nocase" becomes contains\-nocase.
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      out += "\\s+";
    } else if (std::string_view(".\\+*?[^]$(){}=!<>|:-/#").find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Alternatives(std::vector<std::string> words) {
  // Longer first, so that "Else If" wins over "Else".
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    // Equal lengths sort by text, so the output is the same on every run.
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  std::string out;
  for (const std::string& w : words)
    out += (out.empty() ? "" : "|") + Literal(w);
  return out;
}

}  // namespace

std::string EditorGrammar() {
  std::vector<std::string> commands;
  std::vector<std::string> blocks;
  for (const CommandInfo& info : CommandCatalogue()) {
    (info.block != BlockRole::None || info.mode == CommandMode::Control ? blocks : commands)
        .push_back(info.name);
  }
  // A set, so names shared by several domains appear once, in sorted order.
  std::set<std::string> valueNames = {"TRUE", "FALSE", "yes", "no"};
  for (const Domain& domain : Domains()) {
    for (const ValueName& v : domain.names)
      valueNames.insert(std::string(v.name));
  }
  const std::vector<std::string> conditions = {
      "equals",        "contains", "greater", "contains-nocase",
      "equals-nocase", "defined",  "newer",   "not"};
  struct Rule {
    std::string name;
    std::string match;
  };
  // The rules are written in this order. The keyword and command rules allow a leading "- " for a
  // disabled statement, and a trailing comment needs blanks on both sides of its marker.
  const std::vector<Rule> rules = {
      {"comment.line.number-sign.tvs", "^\\s*(#|//).*$"},
      {"comment.line.number-sign.tvs", "(?<=\\s)(#|//)(?=\\s).*$"},
      {"keyword.other.header.tvs", "(?i)^\\s*(" + Alternatives(HeaderKeywords()) + ")(?=\\s|$)"},
      {"keyword.control.tvs", "(?i)^\\s*(-\\s+)?(" + Alternatives(blocks) + ")(?=\\s|$)"},
      {"support.function.command.tvs",
       "(?i)^\\s*(-\\s+)?(" + Alternatives(commands) + ")(?=\\s|$)"},
      {"keyword.operator.condition.tvs", "(?i)(?<=\\s)(" + Alternatives(conditions) + ")(?=\\s|$)"},
      {"keyword.other.clause.tvs", "(?<=\\s)(from|to|component|media)(?=\\s)"},
      {"variable.parameter.tvs", "(?<=\\s)[A-Za-z][A-Za-z0-9]*(?==)"},
      {"string.quoted.double.tvs", "\"(?:[^\"]|\"\")*\""},
      {"variable.other.tvs", "\\$[A-Za-z_][A-Za-z0-9_]*\\$"},
      {"constant.other.compile-time.tvs", "#[A-Za-z_][A-Za-z0-9_]*#"},
      {"constant.other.guid.tvs",
       "\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}"},
      {"constant.language.value.tvs",
       "(?i)(?<=[\\s=])(" +
           Alternatives(std::vector<std::string>(valueNames.begin(), valueNames.end())) +
           ")(?=\\s|$)"},
      {"constant.numeric.tvs", "(?<=[\\s=])-?[0-9]+(?=\\s|$)"},
  };
  std::ostringstream out;
  out << "{\n"
      << "  \"$comment\": \"Made by tovrin-build --grammar from the command catalogue.\",\n"
      << "  \"name\": \"Tovrin setup source\",\n"
      << "  \"scopeName\": \"source.tvs\",\n"
      << "  \"fileTypes\": [\"tvs\"],\n"
      << "  \"patterns\": [\n";
  for (size_t i = 0; i < rules.size(); ++i) {
    // Every rule but the last is followed by a comma, as JSON requires.
    out << "    {\"name\": " << Json(rules[i].name) << ", \"match\": " << Json(rules[i].match)
        << "}" << (i + 1 < rules.size() ? "," : "") << "\n";
  }
  out << "  ]\n}\n";
  return out.str();
}

}  // namespace tovrin::build
