// Variable and string commands: assignment, translated assignment, and the text and path
// transformations that change a variable in place.
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/Conditions.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

[[noreturn]] void NotAnInteger(std::string_view text) {
  throw EngineError("'" + std::string(text) + "' is not a valid integer value");
}

// Parameter 1 is taken raw and may end with kPersistMarker followed by a flag; parameter 2 is
// expanded before anything is defined, so its variables are read as they stood before this
// assignment.
void SetVariable(Statement& st) {
  ScriptRun& run = st.run();
  TVariableManager& vars = run.vars();
  const std::string value = st.Expanded(2);

  std::string parameter = st.Raw(1);
  bool persist = false;
  // Persistence is on only when the text after the marker is exactly "TRUE", compared
  // case-sensitively; any other suffix is still cut off, so VariableName never sees the marker.
  if (const size_t marker = parameter.find(kPersistMarker); marker != std::string::npos) {
    persist = parameter.substr(marker + kPersistMarker.size()) == "TRUE";
    parameter.resize(marker);
  }
  const std::string name = VariableName(parameter);
  if (name.empty()) return;
  // A new variable is defined empty under its folded name, so the NATIVE_LOGGING check below
  // compares against "" on first use.
  if (!vars.Exists(name)) vars.DefineVariable(FoldCase(name), "", st.Source());

  std::string assigned = value;
  // The log switch runs before AssignVariable, so GetVariable still returns the old value, and
  // only when the value actually changes.
  if (AsciiEqualsIgnoreCase(name, "NATIVE_LOGGING") && assigned != vars.GetVariable(name) &&
      run.services().switchNativeLog) {
    run.services().switchNativeLog(vars.GetVariable(name), assigned);
  }
  vars.AssignVariable(name, assigned, "Set Variable Action");
  if (persist) run.AddPersistentVariable(name);

  // These side effects run after the assignment, and the names are matched ignoring case.
  if (AsciiEqualsIgnoreCase(name, "ABORT")) {
    // Setting ABORT is how a script cancels.
    vars.AssignVariable("KUVO_IsCancelled", assigned, "Set Variable Tricke");
  } else if (AsciiEqualsIgnoreCase(name, "KUVO_TIMEOUT")) {
    // A value that is not an integer sets a timeout of 10.
    run.downloadTimeout = ToInt32(assigned).value_or(10);
  } else if (AsciiEqualsIgnoreCase(name, "PROGRESS") ||
             AsciiEqualsIgnoreCase(name, "PROGRESSTEXT")) {
    // Both variables are read back, so setting either one redraws the display with the current
    // value of the other. An empty PROGRESS counts as 0. A non-integer one throws, but only after
    // it was already assigned. The position is clamped, so 150 shows 100 and -5 shows 0.
    const std::string progress = vars.GetVariable("PROGRESS");
    const auto position = progress.empty() ? std::optional<int64_t>(0) : ToInt64(progress);
    if (!position) NotAnInteger(progress);
    if (run.services().dialogs) {
      run.services().dialogs->UpdateProgressDisplay(vars.GetVariable("PROGRESSTEXT"), false, 0, 100,
                                                    std::clamp<int64_t>(*position, 0, 100));
    }
  }
}

void LocalizationVariable(Statement& st) {
  // Parameters are taken stored, not expanded: the written name is the translation key, and the
  // text is expanded only after translation, so a translated text may use variables too.
  const std::string written = st.Stored(1);
  const std::string name = VariableName(written);
  if (name.empty()) return;
  TVariableManager& vars = st.run().vars();
  if (!vars.Exists(name)) vars.DefineVariable(FoldCase(name), "", st.Source());
  std::string text = st.Stored(2);
  // Its translation is found by the variable's name, so one text serves every statement.
  if (const auto& translate = st.run().services().translateVariable)
    text = translate(written, text);
  vars.AssignVariable(name, vars.Expand(text), st.Source());
}

// Character positions of a UTF-8 text: the byte offset where each character starts, and the
// length at the end.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are skipped. For "aé" (bytes 61 C3 A9)
    // the result is {0, 1, 3}.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

std::string_view TrimControls(std::string_view s) {
  // Every byte up to space is trimmed, which includes tab, CR and LF. Bytes of 0x80 and above
  // stay, so no UTF-8 character is cut.
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

// The first (or last) occurrence of needle in text, as a byte position and length; npos when
// there is none. An empty needle is never found.
size_t FindOccurrence(const std::string& text, const std::string& needle, bool last,
                      bool ignoreCase, size_t& matched) {
  // A case-insensitive match may span a different number of bytes than the needle, so matched is
  // taken from FindIgnoreCase.
  matched = needle.size();
  if (needle.empty()) return std::string::npos;
  if (!ignoreCase) return last ? text.rfind(needle) : text.find(needle);
  size_t found = std::string::npos;
  for (size_t from = 0;;) {
    size_t length = 0;
    const size_t at = FindIgnoreCase(text, needle, from, &length);
    if (at == std::string::npos) break;
    found = at;
    matched = length;
    if (!last) break;
    // For the last occurrence the search restarts one byte after each hit, so overlapping hits
    // count: "aa" in "aaa" ends at 1.
    from = at + 1;
  }
  return found;
}

void ParseString(Statement& st) {
  TVariableManager& vars = st.run().vars();
  const std::string source = vars.ExpandPath(st.Expanded(1));
  const std::string delimiter = vars.ExpandPath(st.Expanded(2));
  const std::string modeText = st.Expanded(5);
  const auto mode = ToInt32(modeText);
  if (!mode) NotAnInteger(modeText);
  std::string left;
  std::string right;
  // Mode 0 splits at the first delimiter and mode 1 at the last: "a,b,c" with "," in mode 1 gives
  // "a,b" and "c".
  if (*mode == 0 || *mode == 1) {
    size_t matched = 0;
    const size_t at = FindOccurrence(source, delimiter, *mode == 1, st.Flag(7), matched);
    if (at != std::string::npos) {
      left = source.substr(0, at);
      right = source.substr(at + matched);
    } else if (*mode == 0) {
      left = source;
    } else {
      right = source;
    }
  } else if (const auto n = ToInt64(delimiter); n && (*mode == 2 || *mode == 3)) {
    // Positions count characters, as the author counts them, and a position past either end
    // cuts at that end.
    const std::vector<size_t> starts = CharacterStarts(source);
    const int64_t length = static_cast<int64_t>(starts.size()) - 1;
    // For "hello" with n=2, mode 2 cuts at 2 and gives "he" and "llo", while mode 3 cuts at 3 and
    // gives "hel" and "lo". With n=9 in mode 2 the cut clamps to 5, giving "hello" and "". Other
    // modes, or a delimiter that is not an integer, leave both sides empty.
    const int64_t cut = std::clamp<int64_t>(*mode == 2 ? *n : length - *n, 0, length);
    // From the right, a count of the whole text leaves nothing on either side.
    if (!(*mode == 3 && *n == length)) {
      left = source.substr(0, starts[static_cast<size_t>(cut)]);
      right = source.substr(starts[static_cast<size_t>(cut)]);
    }
  }
  if (st.Flag(6)) {
    left = std::string(TrimControls(left));
    right = std::string(TrimControls(right));
  }
  // Both results are always written, even when empty, so values from an earlier run do not
  // survive.
  st.SetResult(3, left);
  st.SetResult(4, right);
}

void ReplaceString(Statement& st) {
  TVariableManager& vars = st.run().vars();
  const std::string variable = st.VariableParameter(1);
  if (variable.empty()) return;
  // Line breaks in the value, search and replacement are normalised alike, so a search written
  // with one line-break form matches text stored with the other.
  const std::string value = LineBreakToNewline(vars.GetVariable(variable));
  const std::string search = LineBreakToNewline(st.Expanded(2));
  const std::string replacement = LineBreakToNewline(st.Expanded(3));
  const bool ignoreCase = st.Flag(4);
  const bool all = st.Flag(5);
  std::string result;
  // In these cases the value is written back unchanged apart from its line breaks.
  if (search.empty() || value.empty() || value.size() < search.size()) {
    result = value;
  } else {
    size_t from = 0;
    for (;;) {
      size_t matched = search.size();
      const size_t at =
          ignoreCase ? FindIgnoreCase(value, search, from, &matched) : value.find(search, from);
      if (at == std::string::npos) break;
      result.append(value, from, at - from);
      result += replacement;
      // Searching resumes past the matched bytes, so replacements never overlap and the inserted
      // text is never rescanned: replacing "aa" with "b" everywhere in "aaa" gives "ba".
      from = at + matched;
      if (!all) break;
    }
    // The rest after the last replacement is appended here, whether one or all occurrences were
    // replaced.
    result.append(value, from, std::string::npos);
  }
  st.SetResult(1, result);
}

void ConvertCase(Statement& st) {
  TVariableManager& vars = st.run().vars();
  const std::string variable = st.VariableParameter(1);
  const std::string value = vars.ExpandPath(vars.GetVariable(variable));
  // The result goes back into the same variable, in upper case when flag 2 is set and in lower
  // case otherwise.
  st.SetResult(1, st.Flag(2) ? UpperCase(value) : LowerCase(value));
}

void ConvertPath(Statement& st) {
  ScriptRun& run = st.run();
  TVariableManager& vars = run.vars();
  FileSystem& files = run.platform().Files();
  // The redirection scope for the 64-bit mode stays in force for every file system call below.
  const RedirectionScope redirection(run.platform().Files(), run.sixtyFourBitMode);
  const std::string variable = st.VariableParameter(1);
  std::string path = run.platform().CurrentProcess().ExpandEnvironmentStrings(
      vars.ExpandPath(vars.GetVariable(variable)));
  const winpath::PathKind kind = winpath::Classify(path);
  // For example, "data\x.ini" with SETUPPATH "C:\Setup" becomes "C:\Setup\data\x.ini".
  if (winpath::DriveLetter(path) == 0 && kind != winpath::PathKind::Unc) {
    // A name without a drive is one beside the setup.
    path = winpath::AddTrailingBackslash(vars.ExpandPath("$SETUPPATH$")) + path;
  }
  path = files.FullPath(path);
  std::string converted;
  // Flag 2 asks for the short form and otherwise the long form; a missing file or a failed lookup
  // writes an empty result.
  if (path.empty() || !files.Exists(path) ||
      (st.Flag(2) ? files.GetShortPathName(path, converted)
                  : files.GetLongPathName(path, converted)) != kErrorSuccess) {
    converted.clear();  // nothing of that name
  }
  st.SetResult(1, converted);
}

// The part of a path up to and including its last backslash or colon.
std::string_view FolderPart(std::string_view path) {
  // For "C:\a\b.txt" this gives "C:\a\", and for "C:b.txt" it gives "C:".
  const size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
}

std::string WithBackslash(std::string_view folder) {
  // An empty folder stays empty, so a bare name yields "" and not "\".
  return folder.empty() ? std::string() : winpath::AddTrailingBackslash(folder);
}

// "C:" of a drive path, "\\server\share" of a network path, "" otherwise.
std::string DrivePart(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server = path.find('\\', 2);
    // A network path with only a server, such as "\\srv", is returned whole. For "\\srv\share\x"
    // the share ends at the next backslash, giving "\\srv\share". When no backslash follows the
    // share, substr takes the rest of the path.
    if (server == std::string_view::npos) return std::string(path);
    const size_t share = path.find('\\', server + 1);
    return std::string(path.substr(0, share));
  }
  return {};
}

void ExtractPath(Statement& st) {
  TVariableManager& vars = st.run().vars();
  const std::string variable = st.VariableParameter(1);
  const std::string value = vars.ExpandPath(vars.GetVariable(variable));
  const std::string codeText = st.Expanded(2);
  const auto code = ToInt32(codeText);
  if (!code) NotAnInteger(codeText);
  const std::string_view name = std::string_view(value).substr(FolderPart(value).size());
  const size_t dot = name.rfind('.');
  std::string result;
  // For "C:\d\s\f.tar.gz" the codes give: 0 "f.tar.gz", 1 "f.tar", 2 "gz", 3 "C:\d\s\", 4 "C:\d\",
  // and 5 "C:\". Any other code returns the value unchanged.
  switch (*code) {
    case 0:
      result = name;
      break;
    case 1:
      // Without a dot, substr with npos keeps the whole name.
      result = name.substr(0, dot);
      break;
    case 2:
      result = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
      break;
    case 3:
      result = WithBackslash(FolderPart(value));
      break;
    case 4: {
      // The trailing backslash is dropped first, so FolderPart finds the parent: "C:\d\s\" becomes
      // "C:\d\s", whose folder is "C:\d\".
      const std::string folder = winpath::RemoveTrailingBackslash(FolderPart(value));
      result = WithBackslash(FolderPart(folder));
      break;
    }
    case 5:
      result = WithBackslash(DrivePart(value));
      break;
    case 6: {
      // Every doubled backslash once, left to right, the leading one of a network path too.
      for (size_t i = 0; i < value.size(); ++i) {
        result += value[i];
        // Each pair of backslashes becomes one, so three in a row become two.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
      }
      break;
    }
    default:
      result = value;
      break;
  }
  st.SetResult(1, result);
}

void GetTemporaryFile(Statement& st) {
  ScriptRun& run = st.run();
  const RedirectionScope redirection(run.platform().Files(), run.sixtyFourBitMode);
  std::string path;
  // The file is created in the temp folder with prefix "kaz", and the tick count is passed as the
  // number; a failure throws with the system's message.
  const WinError err = run.platform().Files().CreateTempFile(
      run.services().facts.tempFolder, "kaz",
      static_cast<uint32_t>(run.platform().Time().TickCount64()), path);
  if (err != kErrorSuccess) {
    throw EngineError("Cannot create a temporary file in " + run.services().facts.tempFolder +
                      ": " + WinErrorMessage(err));
  }
  st.SetResult(1, path);
}

}  // namespace

// Each handler is registered under the command name a script statement uses.
void RegisterVariableCommands(CommandTable& table) {
  table.Register("Set Variable", SetVariable);
  table.Register("Localization Variable", LocalizationVariable);
  table.Register("Parse String", ParseString);
  table.Register("Replace String", ReplaceString);
  table.Register("Convert Case", ConvertCase);
  table.Register("Convert Path", ConvertPath);
  table.Register("Extract Path", ExtractPath);
  table.Register("Get Temporary File", GetTemporaryFile);
}

}  // namespace tovrin
