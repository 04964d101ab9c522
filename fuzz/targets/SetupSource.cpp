// Setup sources, as tovrin-build reads one: the input is the source file, in a folder of its
// own in the scratch folder. A source that reads and names no files to carry (no "from" and no
// "support" folder) is compiled too: the checks of every statement, and the script the engine
// will read, which must read back.
#include <filesystem>
#include <fstream>

#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"
#include "script/CompiledScript.h"
#include "script/EngineError.h"
#include "tools/build/Compiler.h"
#include "tools/build/Source.h"

namespace tovrin::fuzz {

void FuzzSetupSource(std::string_view input) {
  const std::string folder = ScratchFolder() + "/source";
  EmptyHostFolder(folder);
  const std::string path = folder + "/setup.tvs";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  build::Source source;
  try {
    source = build::ParseSource(path);
  } catch (const build::SourceError& e) {
    Refused(e);
    return;
  }
  FUZZ_CHECK(!source.productName.empty() && !source.productCode.empty(),
             "a source without its header was read");
  if (!source.supportFolders.empty()) return;
  for (const build::Statement& st : source.statements) {
    if (!st.files.empty()) return;
  }
  build::Compiled compiled;
  try {
    compiled = build::Compile(source, Codec());
  } catch (const build::SourceError& e) {
    Refused(e);
    return;
  }
  // What the build appends to the engine, as the engine reads it: its seal holds.
  const std::string text = WriteSealedScript(compiled.script, Codec());
  try {
    CheckScriptSeal(text);
    ParseCompiledScript(text, Codec());
  } catch (const DamagedScriptError& e) {
    Fail(__FILE__, __LINE__, std::string("a compiled script does not read: ") + e.what());
  }
}

}  // namespace tovrin::fuzz
