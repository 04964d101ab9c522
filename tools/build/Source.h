// A setup source as the build tool reads it: the product header and the statements, each with
// where it stands in which file.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin::build {

struct Position {
  std::string file;  // host path of the source file
  int line = 0;      // 1-based
};

// A fault in the source, reported as "file:line: message".
class SourceError : public std::runtime_error {
 public:
  SourceError(const Position& at, const std::string& message)
      : std::runtime_error(at.file + ":" + std::to_string(at.line) + ": " + message), at(at) {}
  Position at;
};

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
  Position at;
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
};

// Reads a source file (and the files it includes). Throws SourceError.
Source ParseSource(const std::string& path);

// The readable operator names of conditions, by operator code "0" to "6".
const char* ConditionOperatorName(int code);

}  // namespace tovrin::build
