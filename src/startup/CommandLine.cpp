/*
 * Reads the engine's command line and writes one back. SplitArguments cuts on bytes 1 to 32
 * outside double quotes. ParseCommandLine keeps the raw text after the program, drops the program
 * from the split arguments, and scans them for switches, the first of each path option and
 * NAME=VALUE pairs. BuildRawCommandLine quotes each argument so that SplitArguments reads back the
 * same list, minus any double quotes.
 */
#include "startup/CommandLine.h"

#include "formats/Text.h"

namespace tovrin {
namespace {

bool IsSeparator(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // NUL is not a separator; it stays inside an argument.
  return u >= 1 && u <= 32;
}

bool IsSwitch(std::string_view argument, std::string_view name) {
  // The whole argument must match: "/s" and "-S" count, "/silent" does not.
  return argument.size() == name.size() + 1 && (argument[0] == '/' || argument[0] == '-') &&
         AsciiEqualsIgnoreCase(argument.substr(1), name);
}

// An option's value: the argument lower-cased without its three-character marker. The marker
// counts only at the start of the argument.
bool TakeOption(const std::string& argument, std::initializer_list<const char*> markers,
                std::string& value) {
  for (const char* marker : markers) {
    if (argument.size() >= 3 && AsciiEqualsIgnoreCase(argument.substr(0, 3), marker)) {
      // The whole value is lower-cased: "/L=C:\Log.txt" gives "c:\log.txt".
      value = AsciiLower(argument).substr(3);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view raw) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < raw.size()) {
    while (p < raw.size() && IsSeparator(raw[p]))
      ++p;
    if (p >= raw.size()) break;
    std::string argument;
    bool quoted = false;
    // A quote only toggles, so a"b c"d becomes "ab cd"; an unclosed quote runs to the end.
    while (p < raw.size() && (quoted || !IsSeparator(raw[p]))) {
      if (raw[p] == '"') {
        quoted = !quoted;
      } else {
        argument += raw[p];
      }
      ++p;
    }
    out.push_back(std::move(argument));
  }
  return out;
}

CommandLine ParseCommandLine(std::string_view raw) {
  CommandLine cl;
  // The text: what follows the program path, unchanged.
  if (!raw.empty() && raw.front() == '"') {
    const size_t close = raw.find('"', 1);
    cl.text = close == std::string_view::npos || close + 2 > raw.size()
                  ? std::string()
                  : std::string(raw.substr(close + 2));
  } else {
    // An unquoted program path ends at its first blank.
    const size_t blank = raw.find(' ');
    cl.text = blank == std::string_view::npos ? std::string() : std::string(raw.substr(blank + 1));
  }
  std::vector<std::string> all = SplitArguments(raw);
  if (!all.empty()) all.erase(all.begin());  // the program
  cl.arguments = all;

  bool haveGroup = false;
  bool havePackage = false;
  bool haveTrace = false;
  bool havePatch = false;
  for (const std::string& argument : all) {
    // One argument can match several checks; none of them excludes the others.
    if (IsSwitch(argument, "s") || IsSwitch(argument, "qn")) cl.silent = true;
    if (IsSwitch(argument, "update") || IsSwitch(argument, "updatesetup")) cl.update = true;
    // Only the first occurrence of each path option counts.
    if (!haveGroup) haveGroup = TakeOption(argument, {"/g="}, cl.groupPolicyPath);
    if (!havePackage) havePackage = TakeOption(argument, {"/m="}, cl.packagePath);
    if (!haveTrace) haveTrace = TakeOption(argument, {"/l=", "-l="}, cl.traceLogPath);
    if (!havePatch) havePatch = TakeOption(argument, {"/p=", "-p="}, cl.patchSource);
    // The value keeps everything after the first "=", so "A=b=c" gives the name "A" and the value
    // "b=c".
    if (!argument.empty() && argument[0] != '/' && argument[0] != '-') {
      const size_t eq = argument.find('=');
      if (eq != std::string::npos) {
        cl.assignments.push_back(FoldCase(argument.substr(0, eq)));
        cl.assignments.push_back(argument.substr(eq + 1));
      }
    }
  }
  return cl;
}

std::string BuildRawCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string raw = "\"" + std::string(program) + "\"";
  for (const std::string& arg : args) {
    std::string clean;
    for (char c : arg) {
      if (c != '"') clean += c;
    }
    // Empty or separator-holding arguments are quoted; an empty one becomes "", which
    // SplitArguments reads back as one empty argument.
    bool blank = clean.empty();
    for (char c : clean)
      blank = blank || IsSeparator(c);
    raw += blank ? " \"" + clean + "\"" : " " + clean;
  }
  return raw;
}

}  // namespace tovrin
