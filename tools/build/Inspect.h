// Looking into a built setup: its compiled script section by section, and a source that
// builds the same script.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/TextCodec.h"
#include "script/CompiledScript.h"

namespace tovrin::build {

// The compiled script appended to a setup executable. Throws std::runtime_error.
CompiledScript ReadSetupScript(const std::string& setupPath, TextCodec& codec);

// Prints all 13 sections, readable.
void DumpScript(const CompiledScript& script, std::ostream& out);

// Writes a source that builds the same script. When sourceFile is given, the setup's media
// and support files are extracted beside it (into "<name>-files/") and the source names them
// relative to itself; otherwise it names the offline media where they lie.
std::string Decompile(const std::string& setupPath, const CompiledScript& script,
                      const std::string& sourceFile, TextCodec& codec);

}  // namespace tovrin::build
