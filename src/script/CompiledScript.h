// The compiled setup script: the 13 sections of text appended to the engine executable, read
// into tables indexed by statement number, with the lookups every command uses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/Text.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"

namespace tovrin {

class CompiledScript {
 public:
  // Per statement, N lines each (sections 1, 2, 4, 7 and 12).
  std::vector<std::string> statementNames;
  std::vector<std::string> statementIds;
  std::vector<std::string> disabledFlags;  // "C" for a disabled statement
  std::vector<std::string> mediaNames;
  std::vector<std::string> sourcePositions;  // "file*line"

  std::string productCode;
  std::string productName;
  std::vector<std::string> pluginNames;
  // Publisher, contact, help link, update information link, comments, display version.
  std::array<std::string, 6> uninstallTexts;
  // Pairs: web media block name, scrambled password (as stored, in the script's code page).
  std::vector<std::string> webMediaPasswords;
  int32_t buildMode = 0;
  std::vector<std::string> componentSizes;  // pairs: name, size
  std::string revisionCode;
  std::vector<std::string> webMediaFileMap;  // triples: block, file inside it, subfolder
  bool languagePrompt = false;
  std::string defaultLanguage;
  std::vector<std::string> commandHeaders;        // pairs: header, statement number
  std::vector<std::string> compileTimeVariables;  // pairs: name, value
  uint32_t codePage = 1252;
  uint64_t progressTotal = 0;
  std::vector<std::string> componentFiles;  // pairs, in blocks per command header

  size_t StatementCount() const { return statementNames.size(); }
  bool IsDisabled(size_t statement) const { return disabledFlags[statement] == "C"; }
  bool IsPlugin(std::string_view name) const;

  // The parameter store (section 3); its index is built by SetParameterStore.
  void SetParameterStore(std::vector<std::string> lines);
  const std::vector<std::string>& parameterStore() const { return store_; }
  // Parameter k of the statement with this identifier (k = 0: the identifier line); empty when
  // the identifier is not in the store. Throws EngineError past the end of the store.
  std::string GetParameter(std::string_view identifier, size_t k) const;
  // Where the parameters of the statement with this identifier start in the store, or -1;
  // ParameterAt(start, k) is then GetParameter(identifier, k) without looking it up again.
  int64_t ParameterStart(std::string_view identifier) const;
  std::string ParameterAt(int64_t start, size_t k) const;
  // Parameter k of statement number i.
  std::string Parameter(size_t statement, size_t k) const {
    return GetParameter(statementIds[statement], k);
  }

  // The command header of a statement, or "" (a missing one is an error outside the header
  // sweep). nativeEngine: NATIVE_ENGINE is true, so only the file-carrying commands have one.
  std::string GetCommandHeader(size_t statement, bool nativeEngine, bool headerSweep) const;
  std::string GetCompileTimeVariable(std::string_view name) const;
  int64_t GetComponentSize(std::string_view name) const;
  // The unscrambled archive password of a web media block, falling back to the "offline"
  // entry; "" when neither has one. codec turns the password's bytes into text.
  std::string GetWebMediaPassword(std::string_view block, TextCodec& codec) const;

  // "Source File: " and "Line Number: " texts of a statement, for the runtime error message.
  std::string SourceFileName(size_t statement) const;
  std::string SourceLineNumber(size_t statement) const;
  // The source file as its author names it, for the lines on standard error: its path below
  // the main source's folder with its extension ("setup.tvs", "parts\files.tvs"); a folder
  // of the build machine, which older builds kept, is left out.
  std::string SourceFile(size_t statement) const;

 private:
  std::vector<std::string> store_;
  // line -> first position, compared ignoring case
  std::unordered_map<std::string, size_t, FoldedHash, FoldedEqual> index_;
};

// The script text (section lines in the script's code page, CR LF ends) parsed into tables,
// decoded into UTF-8 with the codec. Throws DamagedScriptError for a text that ends inside a
// section, per-statement tables of unequal length or a number line that is no number.
CompiledScript ParseCompiledScript(std::string_view text, TextCodec& codec);

// The 13 sections of a script as text in its code page, as the build tool appends it.
std::string WriteCompiledScript(const CompiledScript& script, TextCodec& codec);

// The compile-time variable that carries the checksum of the compiled script: the SHA-256 of
// the whole text with its own value written as 64 zeros, in lower-case hexadecimal.
inline constexpr std::string_view kScriptDigestName = "SCRIPTDIGEST";

// The script's text as WriteCompiledScript writes it, sealed with its checksum: the build tool
// appends this, so that a setup altered since (a damaged download, an edited file) is refused.
std::string WriteSealedScript(const CompiledScript& script, TextCodec& codec);

// Throws DamagedScriptError when the text carries a checksum that does not match it, or a
// checksum that is itself damaged. A text without one (a setup built before scripts were
// sealed) passes.
void CheckScriptSeal(std::string_view text);

// Reads the script appended to the executable at exePath (a Windows path): the tail behind
// the stub size is copied to a file of its own in tempFolder, read and deleted again. Returns
// nothing when the executable carries no script. Throws EngineError (DamagedScriptError for a
// damaged script) on failure. trace receives the lines that mark the steps: the end of the
// stub test, the copy and the reading of the sections.
std::optional<CompiledScript> LoadCompiledScript(
    FileSystem& files, TextCodec& codec, std::string_view exePath, std::string_view tempFolder,
    uint32_t processId, const std::function<void(std::string_view)>& trace = {});

// Unscrambles a stored web media password (the bytes of the stored text).
std::string UnscramblePassword(std::string_view scrambled);
// The stored form of a password, as the build tool writes it.
std::string ScramblePassword(std::string_view password);

}  // namespace tovrin
