// Turns a setup source into a compiled script and the plan of the setup's media.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "script/CompiledScript.h"
#include "tools/build/ArchiveWriter.h"
#include "tools/build/Source.h"

namespace tovrin::build {

// One file of the media: from the build machine to its place in the setup.
struct MediaFile {
  std::string sourcePath;  // host path
  std::string block;       // "" for the offline media in data/, else a web media block
  std::string mediaPath;   // path inside the media, "/"-separated (e.g. "0A1B2C3D/bin/app.exe")
  uint64_t size = 0;
};

struct Compiled {
  CompiledScript script;
  std::vector<MediaFile> files;
  std::vector<WebMedia> webMedia;
  std::vector<std::string> supportFolders;
  std::vector<ArchiveItem> dialogs;  // compiled forms and rules, over the support folders' files
};

// Checks the source and compiles it, recording every fault (what it compiled is then of no use).
// codec writes the text in the source's code page (every text must fit it).
Compiled Compile(const Source& source, TextCodec& codec, Diagnostics& diagnostics);
// The same, throwing a SourceError with every fault when there is one.
Compiled Compile(const Source& source, TextCodec& codec);

// Deterministic identifiers: the GUID of statement i and a command header, both from the
// product code, so that rebuilding an unchanged source changes nothing but the revision code.
std::string StatementId(const std::string& productCode, size_t statement);
std::string NewRevisionCode();

}  // namespace tovrin::build
