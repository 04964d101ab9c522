#include "tools/build/Inspect.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "dialogs/FormStream.h"
#include "formats/Text.h"
#include "script/CommandCatalogue.h"
#include "script/StubSize.h"
#include "tools/build/ArchiveWriter.h"
#include "tools/build/Source.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

// Prints a flat list whose entries come in groups of `group`: the first of each group at two
// spaces, the rest at four. With group 2, ["A","10","B","20"] shows A, then 10 deeper, then B,
// then 20 deeper. An empty list prints "(none)" in their place.
void PrintList(std::ostream& out, const std::vector<std::string>& lines, size_t group = 1) {
  for (size_t i = 0; i < lines.size(); ++i) {
    out << (i % group == 0 ? "  " : "    ") << lines[i] << "\n";
  }
  if (lines.empty()) out << "  (none)\n";
}

// True for the clause words, the "-" that marks a disabled statement, and the condition operator
// names, ignoring ASCII case. Quote puts such a value in quotes so that it reads back as a value
// and not as syntax.
bool IsKeyword(std::string_view word) {
  for (const char* k : {"from", "to", "component", "media", "not", "-"}) {
    if (AsciiEqualsIgnoreCase(word, k)) return true;
  }
  for (int c = 0; c < 7; ++c) {
    if (AsciiEqualsIgnoreCase(word, ConditionOperatorName(c))) return true;
  }
  return false;
}

// A value as the source writes it: bare when nothing in it could be read otherwise.
// The name a source writes for a parameter's code ("2" of a registry root is "HKLM"); the value
// as it is when the parameter has no names or none for it.
std::string NameOfCode(const ParameterInfo& parameter, const std::string& value) {
  // Only a Code domain maps codes to names; a flag, free text or no domain returns the value
  // unchanged.
  if (!parameter.domain || parameter.domain->kind != DomainKind::Code) return value;
  for (const ValueName& v : parameter.domain->names) {
    // Entries with an empty meaning are skipped, so the first named entry with a meaning for that
    // code is the one written; a code with no such entry stays a number.
    if (!v.meaning.empty() && v.code == value) return std::string(v.name);
  }
  return value;
}

std::string Quote(const std::string& value) {
  // A value stays bare only when it is non-empty, not a keyword, and does not begin like a comment
  // with "#" or "//". The loop then rules out blanks, tabs, quotes, '=' and control characters,
  // any of which would split the value or turn it into a name=value pair.
  bool bare = !value.empty() && !IsKeyword(value) && value[0] != '#' && value.rfind("//", 0) != 0;
  for (char c : value) {
    bare = bare &&
           !(c == ' ' || c == '\t' || c == '"' || c == '=' || static_cast<unsigned char>(c) < 32);
  }
  if (bare) return value;
  // Otherwise the value is wrapped in double quotes with each inner quote doubled, so a"b becomes
  // "a""b" and the empty string becomes "".
  std::string out = "\"";
  for (char c : value)
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// What a decompiled source indents after (an opener, a further branch) and before (a closer, a
// further branch).
bool IndentsAfter(std::string_view name) {
  const BlockRole role = BlockRoleOf(name);
  return OpensLoop(role) || OpensEndBlock(role) || role == BlockRole::Else ||
         role == BlockRole::ElseIf;
}
// Else and ElseIf are in both sets: they print one level out from the branch before them, and the
// branch after them steps back in.
bool IndentsBefore(std::string_view name) {
  const BlockRole role = BlockRoleOf(name);
  return ClosesLoop(role) || role == BlockRole::End || role == BlockRole::Else ||
         role == BlockRole::ElseIf;
}

}  // namespace

CompiledScript ReadSetupScript(const std::string& setupPath, TextCodec& codec) {
  std::ifstream in(setupPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + setupPath);
  // The whole executable is held in memory, because the script is found by its offset from the
  // start.
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stub size is where the engine's own image ends; a stub as long as the file means nothing
  // was appended.
  const uint64_t stub = ComputeStubSize(image);
  if (stub == image.size()) throw std::runtime_error(setupPath + " carries no script");
  return ParseCompiledScript(std::string_view(image).substr(stub), codec);
}

// Sections indexed per statement run from 0 to StatementCount()-1 and read each per-statement
// vector at those indexes.
void DumpScript(const CompiledScript& s, std::ostream& out) {
  const size_t n = s.StatementCount();
  out << "Section 1: statement names (" << n << ")\n";
  for (size_t i = 0; i < n; ++i)
    out << "  " << i << "  " << s.statementNames[i] << "\n";
  out << "Section 2: statement identifiers\n";
  for (size_t i = 0; i < n; ++i)
    out << "  " << i << "  " << s.statementIds[i] << "\n";
  out << "Section 3: parameter store (" << s.parameterStore().size() << " lines)\n";
  // Maps each case-folded statement identifier to its index, so store lines that are identifiers
  // print as a statement's start and the lines between them print indented beneath it; a duplicate
  // identifier keeps the later index.
  std::map<std::string, size_t> statementOf;
  for (size_t i = 0; i < n; ++i)
    statementOf[FoldCase(s.statementIds[i])] = i;
  for (const std::string& line : s.parameterStore()) {
    const auto it = statementOf.find(FoldCase(line));
    if (it != statementOf.end()) {
      out << "  " << line << "  (statement " << it->second << ")\n";
    } else {
      out << "    " << line << "\n";
    }
  }
  out << "Section 4: disabled flags\n";
  for (size_t i = 0; i < n; ++i) {
    // An empty flag prints as "-".
    out << "  " << i << "  " << (s.disabledFlags[i].empty() ? "-" : s.disabledFlags[i]) << "\n";
  }
  out << "Section 5: product code, product name, plug-in commands\n  " << s.productCode << "\n  "
      << s.productName << "\n";
  PrintList(out, s.pluginNames);
  out << "Section 6: publisher, contact, help link, update link, comments, display version; "
         "web media passwords (scrambled)\n";
  for (const std::string& t : s.uninstallTexts)
    out << "  " << t << "\n";
  // Passwords pair a block name with its scrambled password.
  PrintList(out, s.webMediaPasswords, 2);
  out << "Section 7: media names\n";
  for (size_t i = 0; i < n; ++i)
    out << "  " << i << "  " << s.mediaNames[i] << "\n";
  out << "Section 8: build mode " << s.buildMode << "; component sizes\n";
  PrintList(out, s.componentSizes, 2);
  out << "Section 9: revision code " << s.revisionCode << "; web media file map\n";
  // The web media file map comes in triples.
  PrintList(out, s.webMediaFileMap, 3);
  out << "Section 10: language prompt " << (s.languagePrompt ? "TRUE" : "FALSE")
      << ", default language " << s.defaultLanguage << "; command headers\n";
  // Headers come in pairs of header name and statement index; a trailing unpaired entry is not
  // printed.
  for (size_t i = 0; i + 1 < s.commandHeaders.size(); i += 2) {
    out << "  " << s.commandHeaders[i] << "  statement " << s.commandHeaders[i + 1] << "\n";
  }
  if (s.commandHeaders.empty()) out << "  (none)\n";
  out << "Section 11: compile-time variables\n";
  PrintList(out, s.compileTimeVariables, 2);
  out << "Section 12: code page " << s.codePage << "; source positions\n";
  for (size_t i = 0; i < n; ++i)
    out << "  " << i << "  " << s.sourcePositions[i] << "\n";
  out << "Section 13: progress total " << s.progressTotal << "; component file list\n";
  for (size_t i = 0; i + 1 < s.componentFiles.size(); i += 2) {
    // A pair whose second entry is "NEWHEADER" opens the block named by its first entry; every
    // other pair is source and target, where an empty target means the target folder.
    if (s.componentFiles[i + 1] == "NEWHEADER") {
      out << "  block " << s.componentFiles[i] << "\n";
    } else {
      out << "    " << s.componentFiles[i] << "  ->  "
          << (s.componentFiles[i + 1].empty() ? "(target folder)" : s.componentFiles[i + 1])
          << "\n";
    }
  }
  if (s.componentFiles.empty()) out << "  (none)\n";
}

std::string Decompile(const std::string& setupPath, const CompiledScript& s,
                      const std::string& sourceFile, TextCodec& codec) {
  // Absolute, so that paths built from it stay valid whatever the working folder.
  const fs::path setupFolder = fs::absolute(setupPath).parent_path();
  const std::string setupName = fs::path(setupPath).filename().string();
  fs::path filesFolder;  // where the extracted media and support files go
  fs::path sourceFolder;
  // Files are extracted only when a source file is given. The "<stem>-files" folder is removed and
  // created afresh, so anything already in it is lost.
  if (!sourceFile.empty()) {
    sourceFolder = fs::absolute(sourceFile).parent_path();
    filesFolder = sourceFolder / (fs::path(sourceFile).stem().string() + "-files");
    fs::remove_all(filesFolder);
    fs::create_directories(filesFolder);
  }
  // Paths in the source are relative to the source's folder, with forward slashes, when a source
  // file is given; otherwise they are written as they are.
  const auto named = [&](const fs::path& path) {
    return sourceFolder.empty() ? path.string() : fs::relative(path, sourceFolder).generic_string();
  };

  std::ostringstream out;
  out << "# Decompiled from " << setupPath << " by tovrin-build --decompile.\n";
  out << "setup " << Quote(s.productName) << "\n";
  out << "product-code " << s.productCode << "\n";
  out << "# revision-code " << s.revisionCode << " (the build this came from)\n";
  // Keys in the order of uninstallTexts, indexes 0 to 5; empty texts are left out.
  const char* keys[] = {"publisher",   "contact",  "help-link",
                        "update-link", "comments", "display-version"};
  for (size_t i = 0; i < 6; ++i) {
    if (!s.uninstallTexts[i].empty()) out << keys[i] << " " << Quote(s.uninstallTexts[i]) << "\n";
  }
  out << "code-page " << s.codePage << "\n";
  out << "language " << Quote(s.defaultLanguage) << "\n";
  if (s.languagePrompt) out << "language-prompt yes\n";
  // Build mode is written only when it is non-zero.
  if (s.buildMode != 0) out << "build-mode " << s.buildMode << "\n";
  out << "output " << Quote(setupName) << "\n";
  for (size_t i = 0; i + 1 < s.compileTimeVariables.size(); i += 2) {
    out << "define " << Quote(s.compileTimeVariables[i]) << " "
        << Quote(s.compileTimeVariables[i + 1]) << "\n";
  }
  for (size_t i = 0; i + 1 < s.componentSizes.size(); i += 2) {
    // Entries with this exact name are not written as component lines.
    if (s.componentSizes[i] == "KUVO-PREDEF-COMPONENT") continue;
    out << "component " << Quote(s.componentSizes[i]) << " " << s.componentSizes[i + 1] << "\n";
  }
  for (const std::string& plugin : s.pluginNames)
    out << "plugin " << Quote(plugin) << "\n";
  std::map<std::string, fs::path> blockFolders;
  for (size_t i = 0; i + 1 < s.webMediaPasswords.size(); i += 2) {
    // Pairs of block name and scrambled password. The password is unscrambled and converted from
    // the script's code page to UTF-8, so the source holds readable text.
    const std::string block = s.webMediaPasswords[i];
    const std::string password =
        s.webMediaPasswords[i + 1].empty()
            ? std::string()
            : codec.ToUtf8(UnscramblePassword(s.webMediaPasswords[i + 1]), s.codePage);
    out << "web-media " << Quote(block);
    if (!password.empty()) out << " password " << Quote(password);
    out << "\n";
    // A block's archive lying beside the setup is extracted under "web" with its password; its top
    // folder carries the block's name. The map is keyed case-folded so the lookup for a
    // statement's media matches whatever case it uses.
    if (!filesFolder.empty() && fs::exists(setupFolder / (block + ".7zip"))) {
      ExtractArchiveTo((setupFolder / (block + ".7zip")).string(), (filesFolder / "web").string(),
                       password);
      blockFolders[FoldCase(block)] = filesFolder / "web" / block;
    }
  }
  for (size_t i = 0; i + 2 < s.webMediaFileMap.size(); i += 3) {
    out << "web-media-file " << Quote(s.webMediaFileMap[i]) << " "
        << Quote(s.webMediaFileMap[i + 1]) << " " << Quote(s.webMediaFileMap[i + 2]) << "\n";
  }
  // The support archive is looked for as "<setup stem>.res" beside the setup.
  const fs::path res = setupFolder / (fs::path(setupPath).stem().string() + ".res");
  if (!filesFolder.empty() && fs::exists(res)) {
    ExtractArchiveTo(res.string(), (filesFolder / "support").string());
    // Dialogs travel compiled; the author gets them back in the text form they write.
    for (const auto& entry : fs::directory_iterator(filesFolder / "support")) {
      // Only regular files with a ".dfm" extension, in any case, are converted.
      if (!entry.is_regular_file() ||
          !EqualsIgnoreCase(entry.path().extension().string(), ".dfm")) {
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // The file is closed before the same path is truncated and rewritten below.
      in.close();
      try {
        // ReadForm parses the binary form, and WriteTextForm writes its text form over the same
        // file.
        const std::string text =
            dialogs::WriteTextForm(dialogs::ReadForm(bytes, codec, entry.path().string()));
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
      } catch (const std::exception&) {
        // A form the engine could not read either stays as it came.
      }
    }
    out << "support " << Quote(named(filesFolder / "support")) << "\n";
  } else {
    // Without extraction, a comment line names the archive in place of a support line.
    out << "# support: the files of " << res.string() << "\n";
  }
  out << "\n";

  // Statements, indented by their nesting.
  std::map<std::string, size_t> blockAt;  // command header -> first pair of its block
  // Maps each header to the index of the first file pair after its NEWHEADER marker:
  // ["H1","NEWHEADER","a.txt","",...] gives blockAt["H1"] = 2.
  for (size_t i = 0; i + 1 < s.componentFiles.size(); i += 2) {
    if (s.componentFiles[i + 1] == "NEWHEADER") blockAt[s.componentFiles[i]] = i + 2;
  }
  std::map<size_t, std::string> headerOf;
  for (size_t i = 0; i + 1 < s.commandHeaders.size(); i += 2) {
    // Maps statement index to header name; std::stoul throws on an index that is not a number.
    headerOf[std::stoul(s.commandHeaders[i + 1])] = s.commandHeaders[i];
  }
  int depth = 0;
  for (size_t i = 0; i < s.StatementCount(); ++i) {
    const std::string& name = s.statementNames[i];
    const bool enabled = !s.IsDisabled(i);
    // Closers and further branches step out before printing, clamped at 0. Disabled statements
    // never change the depth, here or after printing, so a disabled opener does not indent what
    // follows.
    if (enabled && IndentsBefore(name)) depth = std::max(0, depth - 1);
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    // "- " marks a disabled statement; IsKeyword quotes a bare "-" value so it is not mistaken for
    // this mark.
    if (!enabled) line += "- ";
    line += name;
    const CommandInfo* info = FindCommand(name);
    std::vector<std::string> params;
    if (!info && s.IsPlugin(name)) {
      // A plug-in command not in the catalogue has two parameters, named "data" and "libraries"
      // when they are written by name.
      params = {s.Parameter(i, 1), s.Parameter(i, 2)};
    } else if (info) {
      const size_t count =
          info->parameterCount >= 0 ? static_cast<size_t>(info->parameterCount) : 0;
      for (size_t k = 1; k <= count; ++k)
        params.push_back(s.Parameter(i, k));
      if (info->parameterCount < 0) {
        // An open count: the lines up to the next statement's block, as far as they belong.
        for (size_t k = 1; !s.Parameter(i, 0).empty(); ++k) {
          const size_t at = k;
          std::string value;
          try {
            value = s.Parameter(i, at);
          } catch (const std::exception&) {
            break;
          }
          bool isId = false;
          for (const std::string& id : s.statementIds)
            isId = isId || EqualsIgnoreCase(id, value);
          if (isId) break;
          params.push_back(value);
        }
        while (!params.empty() && params.back().empty())
          params.pop_back();
      }
    }
    const bool condition = TakesCondition(BlockRoleOf(name));
    const std::string& negate = params.size() == 4 ? params[3] : std::string();
    // A condition reads as words only with exactly four parameters: a non-empty variable, a single
    // operator digit 0 to 6, a negation of exactly TRUE or FALSE, and no value for operator 5. For
    // example, [X, 2, abc, TRUE] becomes "X not <operator 2's name> abc", and operator 5 writes no
    // value.
    const bool readable = condition && params.size() == 4 && !params[0].empty() &&
                          params[1].size() == 1 && params[1][0] >= '0' && params[1][0] <= '6' &&
                          (negate == "TRUE" || negate == "FALSE") &&
                          (params[1] != "5" || params[2].empty());
    if (readable) {
      line += " " + Quote(params[0]) + (negate == "TRUE" ? " not " : " ") +
              ConditionOperatorName(params[1][0] - '0');
      if (params[1] != "5") line += " " + Quote(params[2]);
    } else {
      // last is one past the last non-empty parameter, so trailing empty parameters are not
      // written; for ["a","","c",""], last is 3.
      size_t last = 0;
      for (size_t k = 0; k < params.size(); ++k) {
        if (!params[k].empty()) last = k + 1;
      }
      // Parameters are written by position only when none before last is empty and the statement
      // is not a condition. Otherwise each non-empty one is written as name=value, so ["a","","c"]
      // gives p1=a p3=c with the catalogue's names.
      bool contiguous = !condition;
      for (size_t k = 0; k < last; ++k)
        contiguous = contiguous && !params[k].empty();
      for (size_t k = 0; k < last; ++k) {
        if (params[k].empty()) continue;
        // A code reads as its name, which compiles back to it.
        if (info && k < info->parameters.size())
          params[k] = NameOfCode(info->parameters[k], params[k]);
        if (contiguous) {
          line += " " + Quote(params[k]);
        } else {
          const std::string pname =
              info ? (k < info->parameters.size() ? info->parameters[k].name : std::string())
                   : (k == 0 ? "data" : "libraries");
          line += " " + pname + "=" + Quote(params[k]);
        }
      }
    }
    // Files, from the statement's block of the component file list.
    const auto header = headerOf.find(i);
    bool hasFiles = false;
    if (header != headerOf.end()) {
      const auto block = blockAt.find(header->second);
      const std::string media = s.mediaNames[i];
      // The block name is the media name without its final character; a name of one character or
      // none gives an empty block name.
      const std::string blockName = media.size() > 1 ? media.substr(0, media.size() - 1) : "";
      // The walk starts at the header's first pair, or past the end when the header has no block
      // so nothing is listed, and stops at the next NEWHEADER marker.
      for (size_t p = block == blockAt.end() ? s.componentFiles.size() : block->second;
           p + 1 < s.componentFiles.size() && s.componentFiles[p + 1] != "NEWHEADER"; p += 2) {
        hasFiles = true;
        std::string source = s.componentFiles[p];
        std::replace(source.begin(), source.end(), '\\', '/');
        fs::path file;
        if (AsciiEqualsIgnoreCase(blockName, "OFFLINE") || blockName.empty()) {
          // Offline files live under data/offline beside the setup.
          file = setupFolder / "data" / "offline" / source;
        } else {
          const auto folder = blockFolders.find(FoldCase(blockName));
          // A web block's files come from its extracted folder when there is one, else from a
          // folder named after the block beside the setup.
          file = folder == blockFolders.end() ? setupFolder / blockName / source
                                              : folder->second / source;
        }
        line += " from " + Quote(named(file));
        // An empty target is left out, since it means the target folder.
        if (!s.componentFiles[p + 1].empty()) line += " to " + Quote(s.componentFiles[p + 1]);
      }
      // One media clause follows all the files, except for offline media.
      if (hasFiles && !AsciiEqualsIgnoreCase(blockName, "OFFLINE"))
        line += " media " + Quote(blockName);
    }
    // A statement with a media name but no files still gets its media clause.
    if (!hasFiles && !s.mediaNames[i].empty()) {
      line += " media " + Quote(s.mediaNames[i].substr(0, s.mediaNames[i].size() - 1));
    }
    out << line << "\n";
    // Openers and further branches indent the statements after them.
    if (enabled && IndentsAfter(name)) ++depth;
  }
  return out.str();
}

}  // namespace tovrin::build
