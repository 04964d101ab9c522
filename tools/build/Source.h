// A setup source as the build tool reads it: the product header and the statements, each with
// where it stands in which file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/build/Diagnostics.h"

namespace tovrin::build {

// "from PATTERN [to FOLDER]": files on the build machine that a statement installs.
struct FileClause {
  std::string pattern;  // host path pattern, relative to the source file's folder
  std::string to;       // destination subfolder below the statement's target folder
  Position at;
};

struct Statement {
  std::string command;  // the catalogue's spelling, or a plug-in's name
  bool disabled = false;
  std::vector<std::string> parameters;  // 1-based positions as 0-based vector
  std::vector<FileClause> files;
  std::string component;  // "component NAME": whose size the files count to
  std::string media;      // "media NAME": the web media block that carries the files
  bool mediaGiven = false;
  bool broken = false;  // its parameters have a fault, reported already
  Position at;
  std::vector<Position> parameterAt;  // where each parameter was written (else the statement)
  // The parameter's place in the source, for messages.
  const Position& ParameterAt(size_t index) const {
    return index < parameterAt.size() && parameterAt[index].line ? parameterAt[index] : at;
  }
};

struct Component {
  std::string name;
  std::optional<int64_t> size;  // computed from its files when not given
  Position at;
};

struct WebMedia {
  std::string name;
  std::string password;
  Position at;
};

struct Source {
  std::string file;  // the main source file
  std::string productName;
  std::string productCode;
  std::string revisionCode;  // a new one per build when empty
  std::string publisher, contact, helpLink, updateLink, comments, displayVersion;
  uint32_t codePage = 1252;
  std::string defaultLanguage = "English";
  bool languagePrompt = false;
  int32_t buildMode = 0;
  std::string outputName = "setup";
  std::vector<std::pair<std::string, std::string>> compileTime;
  std::vector<Component> components;
  std::vector<std::string> plugins;
  std::vector<WebMedia> webMedia;
  std::vector<std::vector<std::string>> webMediaFiles;  // block, path inside, subfolder
  std::vector<std::string> supportFolders;              // host paths
  std::vector<Statement> statements;
  Position headerAt;
  Position productCodeAt, revisionCodeAt;  // where each is written (the header's start if not)
};

// Reads a source file (and the files it includes), recording every fault it finds; names in
// coded parameters become their codes.
Source ParseSource(const std::string& path, Diagnostics& diagnostics);
// The same, throwing a SourceError with every fault when there is one.
Source ParseSource(const std::string& path);

// The header entries a source may hold, for messages and editors.
const std::vector<std::string>& HeaderKeywords();

// The readable operator names of conditions, by operator code "0" to "6".
const char* ConditionOperatorName(int code);

}  // namespace tovrin::build
