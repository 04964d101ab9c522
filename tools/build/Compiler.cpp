/*
 * Turns a parsed setup source into a compiled script, the list of files for the media, and the
 * dialogs. Run checks the header fields first. It then builds the header and one entry per
 * statement into lists that stay parallel, and ends with the parameter store, the component sizes
 * and the progress total. The header and each statement are built under Guarded, so a fault goes
 * into Diagnostics and the build goes on. Statement IDs and file headers hash the case-folded
 * product code with the statement index, so the same source gives the same values in every build.
 * Last, the engine's validator checks the script, and its faults are reported at the source lines.
 */
#include "tools/build/Compiler.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/Validation.h"
#include "script/CommandCatalogue.h"
#include "script/PredefinedVariables.h"
#include "script/VariableManager.h"
#include "tools/build/Dialogs.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

// Spreads every input bit over the whole 64-bit word through shifts, xors and multiplications. It
// is used on the seed and on the final hash.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A seeded hash: the mixed seed sets the start value, each byte is xored in and multiplied, and
// Mix spreads the result. Equal text and seed always give equal values, and seeds 1 and 2 give the
// two halves of a statement ID.
uint64_t Hash(std::string_view text, uint64_t seed) {
  uint64_t h = 1469598103934665603ull ^ Mix(seed);
  for (char c : text)
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return Mix(h);
}

// Lays two words out as a GUID. The version nibble is forced to 4 and the variant bits to 10, as
// RFC 4122 random GUIDs have them. For example, (0, 0) gives
// {00000000-0000-4000-8000-000000000000}.
std::string FormatGuid(uint64_t high, uint64_t low) {
  // The 38 characters and the terminator fit.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>((high & 0x0FFF) | 0x4000),
                static_cast<unsigned>(((low >> 48) & 0x3FFF) | 0x8000),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

bool IsFileCommand(std::string_view command) {
  return FilesOf(command) != FileList::None;
}

// For these the "to" of a file is a name (the assembly's display name, the driver's setup file),
// not a folder of the media.
bool ToIsAName(std::string_view command) {
  const FileList files = FilesOf(command);
  return files == FileList::Names || files == FileList::FileNames;
}

// A "to" names a folder below the statement's target folder (for a driver, a file in it): the
// setup must not place anything elsewhere, and the build must not write outside its output
// folder, where the media lie by the same path.
void CheckDestination(const Statement& st, const FileClause& clause) {
  // Display names are free text, so none of the path checks apply to them.
  if (FilesOf(st.command) == FileList::Names) return;  // a display name, not a path
  const std::string& to = clause.to;
  std::string why;
  // The checks run in order and the first reason found is reported. "C:x" names a drive, "\x"
  // starts at a root, "a\b" is a path where a file name is needed, and "a/../b" climbs.
  if (to.find(':') != std::string::npos) {
    why = "it names a drive";
  } else if (!to.empty() && (to.front() == '\\' || to.front() == '/')) {
    why = "it starts at the root of a drive";
  } else if (ToIsAName(st.command) && to.find_first_of("\\/") != std::string::npos) {
    why = "it is a file name, not a path";
  } else {
    std::string separated = to;
    std::replace(separated.begin(), separated.end(), '/', '\\');
    // Every part is checked, with blanks trimmed, so ".." anywhere in the path is refused.
    for (std::string_view part : SplitView(separated, '\\')) {
      if (TrimBlanks(part) == "..") why = "it climbs out of the target folder";
    }
  }
  if (!why.empty()) {
    throw SourceError(clause.at, "\"to " + to + "\" cannot be used: " + why +
                                     ". A \"to\" names a folder below the target folder.");
  }
}

std::string Backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Files a pattern names: "dir/file", "dir/*.txt", "dir/**" (all files below dir) or
// "dir/**/*.dll". Each comes with its folder below the pattern's base, "/"-separated.
std::vector<std::pair<std::string, std::string>> FindFiles(const FileClause& clause) {
  // Relative patterns are taken from the folder of the source file that holds the clause.
  const fs::path folder = fs::path(clause.at.file).parent_path();
  std::string pattern = Slashes(clause.pattern);
  std::vector<std::string> parts;
  for (std::string_view p : SplitView(pattern, '/'))
    parts.emplace_back(p);
  // wild ends as the index of the first part with a wildcard, or parts.size() when there is none.
  size_t wild = 0;
  while (wild < parts.size() && !winpath::HasWildcards(parts[wild]))
    ++wild;
  std::vector<std::pair<std::string, std::string>> found;
  // With no wildcard, the pattern names one file, which must exist and must not be a folder. Its
  // relative folder is empty.
  if (wild == parts.size()) {
    const fs::path file = (fs::path(pattern).is_absolute() ? fs::path(pattern) : folder / pattern);
    if (!fs::exists(file)) throw SourceError(clause.at, "source file not found: " + clause.pattern);
    if (fs::is_directory(file)) {
      throw SourceError(clause.at, clause.pattern + " is a folder: write " + clause.pattern +
                                       "/** for all the files in it");
    }
    found.push_back({file.lexically_normal().string(), ""});
    return found;
  }
  // The parts before the first wildcard form the folder to search.
  fs::path base;
  for (size_t i = 0; i < wild; ++i)
    base /= parts[i];
  if (!fs::path(pattern).is_absolute()) base = folder / base;
  const bool recursive = parts[wild] == "**";
  std::string mask = recursive ? (wild + 1 < parts.size() ? parts[wild + 1] : "*") : parts[wild];
  if ((recursive && wild + 2 < parts.size()) || (!recursive && wild + 1 < parts.size())) {
    throw SourceError(clause.at,
                      "wildcards may stand only in the last part of a pattern, "
                      "after an optional \"**\": " +
                          clause.pattern);
  }
  if (!fs::is_directory(base)) {
    std::string written;  // the folder as the pattern names it
    for (size_t i = 0; i < wild; ++i)
      written += (i ? "/" : "") + parts[i];
    throw SourceError(clause.at, "source folder not found: " + (written.empty() ? "." : written));
  }
  const auto consider = [&](const fs::directory_entry& e) {
    if (!e.is_regular_file()) return;
    const std::string name = e.path().filename().string();
    if (!winpath::MatchWildcard(mask, name)) return;
    const std::string rel = fs::relative(e.path().parent_path(), base).generic_string();
    found.push_back({e.path().lexically_normal().string(), rel == "." ? "" : rel});
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(base))
      consider(e);
  } else {
    for (const auto& e : fs::directory_iterator(base))
      consider(e);
  }
  if (found.empty()) throw SourceError(clause.at, "no source files match " + clause.pattern);
  // Sorting makes the order independent of the order in which the directory iteration lists files.
  std::sort(found.begin(), found.end());
  return found;
}

// One build. It reads src_, fills out_, and keeps the state that statements share: headers and
// media paths already used, bytes per component, the parameter store and the progress total.
class CompilerImpl {
 public:
  CompilerImpl(const Source& source, TextCodec& codec, Diagnostics& diagnostics)
      : src_(source), codec_(codec), diagnostics_(diagnostics) {}

  Compiled Run() {
    // An unknown code page stops the build at once, since no text could be checked.
    if (!codec_.IsSupported(src_.codePage)) {
      diagnostics_.Error(src_.headerAt,
                         "code page " + std::to_string(src_.codePage) + " is not known");
      return std::move(out_);
    }
    // A bad media name is reported, but the build goes on.
    for (const WebMedia& media : src_.webMedia) {
      if (media.name.empty() || media.name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
        diagnostics_.Error(media.at, "a web media block needs a name that can be a folder's");
      }
    }
    if (src_.statements.empty()) {
      diagnostics_.Error(src_.headerAt, "the setup has no statements");
      return std::move(out_);
    }
    Guarded(src_.headerAt, [&] { BuildHeader(); });
    for (size_t i = 0; i < src_.statements.size(); ++i)
      Guarded(src_.statements[i].at, [&] { BuildStatement(i); });
    FinishScript();
    out_.dialogs = CompileDialogs(src_, codec_, diagnostics_);
    // The engine would refuse the script before its first statement: refuse it here, where the
    // author sees the line.
    const ValidationResult result = ValidateScript(out_.script, true);
    // Faults are keyed by statement index. That index matches src_.statements, since
    // BuildStatement gives every statement its entry.
    for (const auto& [statement, message] : result.faults) {
      const Statement& st = src_.statements[statement];
      // Statements marked broken are skipped here.
      if (!st.broken) diagnostics_.Error(FaultAt(st, message), FaultText(message) + Hint(message));
    }
    return std::move(out_);
  }

 private:
  // Every text goes into the script in its code page: one that does not fit is an error, not a
  // question mark in the setup.
  const std::string& Checked(const std::string& text, const Position& at) {
    // The text goes into the code page and back again. A character the code page lacks comes back
    // changed, so the comparison fails and the text is refused. The text itself is returned, so
    // calls can be nested.
    if (codec_.ToUtf8(codec_.FromUtf8(text, src_.codePage), src_.codePage) != text) {
      throw SourceError(at, "\"" + text + "\" holds characters that code page " +
                                std::to_string(src_.codePage) + " cannot hold");
    }
    return text;
  }

  std::string Header(size_t statement) {
    // The attempt number is the hash seed. A collision with a header already given in this build
    // tries the next seed, so every header is unique and the same source still gives the same
    // headers.
    for (uint64_t attempt = 0;; ++attempt) {
      char text[16];
      std::snprintf(
          text, sizeof text, "%08X",
          static_cast<unsigned>(
              Hash(FoldCase(src_.productCode) + "#header#" + std::to_string(statement), attempt) &
              0xFFFFFFFFu));
      // Eight upper-case hex digits from the low 32 bits of the hash.
      if (headers_.insert(text).second) return text;
    }
  }

  const WebMedia* FindMedia(const std::string& name) const {
    for (const WebMedia& media : src_.webMedia) {
      if (EqualsIgnoreCase(media.name, name)) return &media;
    }
    return nullptr;
  }

  void AddFiles(const Statement& st, const std::string& header, const std::string& block) {
    // The list gets the header and the NEWHEADER marker, then, for each file, its media path and
    // its destination.
    std::vector<std::string>& list = out_.script.componentFiles;
    list.push_back(header);
    list.push_back("NEWHEADER");
    for (const FileClause& clause : st.files) {
      CheckDestination(st, clause);
      for (const auto& [path, rel] : FindFiles(clause)) {
        const std::string name = fs::path(path).filename().string();
        // Name commands keep "to" exactly as given. For the others, rel is appended, so the tree
        // below the pattern's base is kept.
        std::string destination = ToIsAName(st.command) ? clause.to : Slashes(clause.to);
        if (!ToIsAName(st.command) && !rel.empty()) {
          destination = destination.empty() ? rel : destination + "/" + rel;
        }
        while (!destination.empty() && destination.back() == '/')
          destination.pop_back();
        // Example: header 1A2B3C4D, "to bin" and a file x64/a.dll below the base give destination
        // bin/x64 and media path 1A2B3C4D/bin/x64/a.dll. The script then lists
        // 1A2B3C4D\bin\x64\a.dll and bin\x64.
        const std::string mediaPath =
            header + "/" + (ToIsAName(st.command) || destination.empty() ? "" : destination + "/") +
            name;
        // Paths are compared case-folded, and only within one media block.
        if (!mediaPaths_.insert(FoldCase(block + "|" + mediaPath)).second) {
          throw SourceError(clause.at, "two files land at the same place: " + mediaPath);
        }
        // A file's size counts toward progress only when its statement is enabled, but it always
        // counts toward its component.
        const uint64_t size = fs::file_size(path);
        out_.files.push_back({path, block, mediaPath, size});
        list.push_back(Checked(Backslashes(mediaPath), clause.at));
        list.push_back(
            Checked(ToIsAName(st.command) ? destination : Backslashes(destination), clause.at));
        if (!st.disabled) progress_ += size;
        if (!st.component.empty()) componentBytes_[FoldCase(st.component)] += size;
      }
    }
  }

  // The engine's own texts break their lines with a carriage return; a report is one line each.
  static std::string FaultText(const std::string& message) {
    std::string text = message;
    std::replace(text.begin(), text.end(), '\r', ' ');
    // The engine's text sends the author to a help topic; ours is a page.
    const std::string topic =
        "Please review the help topic \"Evaluate Expression\" for the correct syntax.";
    if (const size_t at = text.find(topic); at != std::string::npos) {
      text.replace(at, topic.size(), "The grammar is in docs/expressions.md.");
    }
    return text;
  }

  // The variable an undefined name may have meant: one of the engine's, or one a statement
  // defines.
  std::string Hint(const std::string& message) {
    constexpr std::string_view kUndefined = "Variable not defined: ";
    // A hint is given only for undefined-variable messages.
    if (message.rfind(kUndefined, 0) != 0) return {};
    // The list is built at the first need and kept for later faults.
    if (knownVariables_.empty()) {
      TVariableManager vars;
      DefineValidationVariables(vars);
      std::vector<std::string> all;
      vars.ListAll(all);
      // ListAll yields name and value in turn, so the even entries are the names.
      for (size_t i = 0; i < all.size(); i += 2)
        knownVariables_.push_back(AsciiUpper(all[i]));
      for (const Statement& st : src_.statements) {
        const CommandInfo* info = FindCommand(st.command);
        if (!info) continue;
        for (size_t k = 0; k < info->parameters.size() && k < st.parameters.size(); ++k) {
          // Parameters that hold a result define a variable; for For Each, every parameter is
          // taken.
          if (info->parameters[k].resultVariable || st.command == "For Each") {
            knownVariables_.push_back(AsciiUpper(VariableName(st.parameters[k])));
          }
        }
      }
    }
    // The text after the prefix is the undefined name.
    return DidYouMean(message.substr(kUndefined.size()), knownVariables_);
  }

  // A variable the engine finds undefined is reported where the statement names it.
  static Position FaultAt(const Statement& st, const std::string& message) {
    constexpr std::string_view kUndefined = "Variable not defined: ";
    if (message.rfind(kUndefined, 0) != 0) return st.at;
    const std::string name = message.substr(kUndefined.size());
    for (size_t k = 0; k < st.parameters.size(); ++k) {
      // Returns the parameter's own position, so the error points at the name.
      if (AsciiEqualsIgnoreCase(VariableName(st.parameters[k]), name)) return st.ParameterAt(k);
    }
    return st.at;
  }

  // Runs one step of the build; a fault is recorded and the build goes on with the next.
  template <typename Step>
  void Guarded(const Position& at, Step step) {
    try {
      step();
    } catch (const SourceError& e) {
      diagnostics_.Add(e);
    } catch (const std::exception& e) {
      diagnostics_.Error(at, e.what());
    }
  }

  void BuildHeader() {
    CompiledScript& s = out_.script;
    s.productCode = Checked(src_.productCode, src_.productCodeAt);
    s.productName = Checked(src_.productName, src_.headerAt);
    // Without a revision code in the source, each build gets a new random one.
    s.revisionCode = src_.revisionCode.empty() ? NewRevisionCode() : src_.revisionCode;
    s.uninstallTexts = {src_.publisher,  src_.contact,  src_.helpLink,
                        src_.updateLink, src_.comments, src_.displayVersion};
    // These texts are only checked here, since the list is already filled.
    for (const std::string& t : s.uninstallTexts)
      Checked(t, src_.headerAt);
    s.codePage = src_.codePage;
    s.buildMode = src_.buildMode;
    s.languagePrompt = src_.languagePrompt;
    s.defaultLanguage = Checked(src_.defaultLanguage, src_.headerAt);
    for (const std::string& plugin : src_.plugins)
      s.pluginNames.push_back(Checked(plugin, src_.headerAt));
    for (const auto& [name, value] : src_.compileTime) {
      s.compileTimeVariables.push_back(Checked(name, src_.headerAt));
      s.compileTimeVariables.push_back(Checked(value, src_.headerAt));
    }
    for (const WebMedia& media : src_.webMedia) {
      // webMediaPasswords holds each media name followed by its stored password.
      s.webMediaPasswords.push_back(Checked(media.name, media.at));
      const std::string stored =
          ScramblePassword(codec_.FromUtf8(Checked(media.password, media.at), src_.codePage));
      // The stored form goes on one line of the script, so a line break in it is refused.
      if (stored.find_first_of("\r\n") != std::string::npos) {
        throw SourceError(media.at, "the password of web media \"" + media.name +
                                        "\" cannot be stored in a script: choose another");
      }
      s.webMediaPasswords.push_back(stored);
      out_.webMedia.push_back(media);
    }
    for (const auto& triple : src_.webMediaFiles) {
      for (const std::string& item : triple)
        s.webMediaFileMap.push_back(Checked(item, src_.headerAt));
    }
    out_.supportFolders = src_.supportFolders;
  }

  // Where a statement stands, as the setup keeps it for its messages: the source file's name
  // below the main source's folder (the build machine's own folders stay out of the setup),
  // and the line counted from 0.
  std::string SourcePosition(const Statement& st) const {
    const fs::path base = fs::path(src_.file).parent_path();
    fs::path relative = fs::path(st.at.file).lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") relative = fs::path(st.at.file).filename();
    return Backslashes(relative.generic_string()) + "*" + std::to_string(st.at.line - 1);
  }

  // Every statement has its entry in the script's lists, also when it has a fault: the lists
  // stay parallel, and later statements are checked as usual.
  void BuildStatement(size_t i) {
    CompiledScript& s = out_.script;
    const Statement& st = src_.statements[i];
    const std::string id = StatementId(src_.productCode, i);
    // These lists grow before any check can throw, so every statement has exactly one entry in
    // each.
    s.statementNames.push_back(st.command);
    s.statementIds.push_back(id);
    s.disabledFlags.push_back(st.disabled ? "C" : "");
    s.sourcePositions.push_back(SourcePosition(st));
    s.mediaNames.push_back("");
    const CommandInfo* info = FindCommand(st.command);
    std::string header;
    // Only deferred commands get a header. commandHeaders pairs the header with the statement
    // index, and the command's weight counts toward progress.
    if (info && info->deferred) {
      header = Header(i);
      s.commandHeaders.push_back(header);
      s.commandHeaders.push_back(std::to_string(i));
      if (!st.disabled) progress_ += info->weight;
    }
    if (!st.parameters.empty()) {
      // For each statement that has parameters, the store holds its ID followed by its parameters.
      store_.push_back(id);
      for (const std::string& p : st.parameters)
        store_.push_back(p);
      for (size_t k = 0; k < st.parameters.size(); ++k)
        Checked(st.parameters[k], st.ParameterAt(k));
    }
    Checked(st.command, st.at);
    std::string block;
    // OFFLINE, in any case, or no media clause at all means no web media block.
    if (st.mediaGiven && !AsciiEqualsIgnoreCase(st.media, "OFFLINE")) {
      const WebMedia* media = FindMedia(st.media);
      if (!media) {
        throw SourceError(st.at, "no web media block \"" + st.media +
                                     "\" in the header (web-media " + st.media + ")");
      }
      block = media->name;
    }
    if (!st.component.empty()) {
      bool known = false;
      std::vector<std::string> names;
      for (const Component& c : src_.components) {
        // The names are collected for the "did you mean".
        known = known || EqualsIgnoreCase(c.name, st.component);
        names.push_back(c.name);
      }
      if (!known) {
        throw SourceError(st.at, "component \"" + st.component +
                                     "\" is not in the header (component \"" + st.component +
                                     "\")" + DidYouMean(st.component, names));
      }
    }
    if (!st.files.empty() && !IsFileCommand(st.command)) {
      throw SourceError(st.at, st.command + " installs no files");
    }
    if (!st.files.empty() || st.mediaGiven) {
      // The media name ends in a backslash, and OFFLINE stands where no block applies.
      s.mediaNames.back() = block.empty() ? "OFFLINE\\" : block + "\\";
    }
    if (!st.files.empty()) AddFiles(st, header, block);
  }

  void FinishScript() {
    CompiledScript& s = out_.script;
    s.SetParameterStore(std::move(store_));
    // The list starts with a predefined component of size 0, then holds name and size in turn.
    s.componentSizes = {"KUVO-PREDEF-COMPONENT", "0"};
    for (const Component& c : src_.components) {
      Guarded(c.at, [&] { s.componentSizes.push_back(Checked(c.name, c.at)); });
      // A size given in the source wins over the bytes its statements install.
      s.componentSizes.push_back(std::to_string(
          c.size ? *c.size : static_cast<int64_t>(componentBytes_[FoldCase(c.name)])));
    }
    s.progressTotal = progress_;
  }

  const Source& src_;
  TextCodec& codec_;
  Diagnostics& diagnostics_;
  Compiled out_;
  std::vector<std::string> store_;
  std::vector<std::string> knownVariables_;  // for a "did you mean", made at the first need
  // The headers given so far, so that each new header is unique.
  std::set<std::string> headers_;
  // The case-folded "block|media path" of every file, so that two files cannot land on the same
  // spot.
  std::set<std::string> mediaPaths_;
  std::map<std::string, uint64_t> componentBytes_;
  // The sum of the enabled statements' file bytes and their deferred commands' weights.
  uint64_t progress_ = 0;
};

}  // namespace

std::string StatementId(const std::string& productCode, size_t statement) {
  // The ID depends only on the case-folded product code and the statement index, so it is the same
  // in every build.
  const std::string key = FoldCase(productCode) + "#statement#" + std::to_string(statement);
  return FormatGuid(Hash(key, 1), Hash(key, 2));
}

std::string NewRevisionCode() {
  std::random_device random;
  // Each random_device call gives 32 bits, so two calls make one word.
  const auto word = [&] { return (static_cast<uint64_t>(random()) << 32) | random(); };
  return FormatGuid(word(), word());
}

Compiled Compile(const Source& source, TextCodec& codec, Diagnostics& diagnostics) {
  return CompilerImpl(source, codec, diagnostics).Run();
}

// For callers without a Diagnostics: the build runs in full, then throws if any error was
// recorded.
Compiled Compile(const Source& source, TextCodec& codec) {
  Diagnostics diagnostics;
  Compiled compiled = Compile(source, codec, diagnostics);
  diagnostics.ThrowIfErrors();
  return compiled;
}

}  // namespace tovrin::build
