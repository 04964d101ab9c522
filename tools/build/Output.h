// Writes the setup folder: the engine with the script appended, its support archive, kaz.lib,
// the engine's Qt host module (tovrin-qt.lib) when the engine has one beside it, the offline
// media in data/ and the web media archives.
#pragma once

#include <string>

#include "platform/TextCodec.h"
#include "tools/build/Compiler.h"

namespace tovrin::build {

struct OutputOptions {
  std::string folder;          // the setup folder; replaced whole, or left as it was on failure
  std::string name;            // the setup executable's file name
  std::string engine;          // host path of tovrin-engine
  std::string archiveLibrary;  // host path of kaz.lib
};

// Throws std::runtime_error; nothing half written stays behind.
void WriteSetup(const Compiled& compiled, const OutputOptions& options, TextCodec& codec);

}  // namespace tovrin::build
