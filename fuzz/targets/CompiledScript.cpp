// The compiled script as the engine reads it at start: the data appended to its own executable
// (behind the stub of an ELF or a PE image), or that text alone, then the lookups every command
// makes in it and the check a script passes before its first statement.
#include "script/CompiledScript.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"
#include "interpreter/Validation.h"
#include "script/EngineError.h"
#include "script/StubSize.h"

namespace tovrin::fuzz {
namespace {

bool IsImage(std::string_view input) {
  return input.substr(0, 4) ==
             "\x7F"
             "ELF" ||
         input.substr(0, 2) == "MZ";
}

// The reads a run makes of a script that loaded: each may refuse a damaged entry with an
// EngineError, never otherwise.
void Look(const CompiledScript& script) {
  TextCodec& codec = Codec();
  for (size_t i = 0; i < script.StatementCount(); ++i) {
    script.IsDisabled(i);
    script.SourceFileName(i);
    script.SourceLineNumber(i);
    try {
      script.GetCommandHeader(i, true, true);
      script.GetCommandHeader(i, false, false);
    } catch (const EngineError&) {
    }
    try {
      for (size_t k = 0; k < 4; ++k)
        script.Parameter(i, k);
    } catch (const EngineError&) {
    }
  }
  for (size_t i = 0; i < script.componentSizes.size(); i += 2) {
    try {
      script.GetComponentSize(script.componentSizes[i]);
    } catch (const EngineError&) {
    }
  }
  for (size_t i = 0; i < script.webMediaPasswords.size(); i += 2) {
    try {
      script.GetWebMediaPassword(script.webMediaPasswords[i], codec);
    } catch (const EngineError&) {
    }
  }
  for (size_t i = 0; i < script.compileTimeVariables.size(); i += 2)
    script.GetCompileTimeVariable(script.compileTimeVariables[i]);
}

}  // namespace

void FuzzCompiledScript(std::string_view input) {
  CompiledScript script;
  try {
    std::string_view text = input;
    if (IsImage(input)) {
      // What ReadAppendedData hands on: the bytes behind the stub.
      const uint64_t stub = ComputeStubSize(input);
      FUZZ_CHECK(stub <= input.size(), "the stub ends past the image");
      text = input.substr(static_cast<size_t>(stub));
      if (text.empty()) return;  // an engine without a script
    }
    // The seal is checked first, as at start; the text is read on whatever it says, so that a
    // mutated sealed script still reaches the reader.
    try {
      CheckScriptSeal(text);
    } catch (const DamagedScriptError& e) {
      Refused(e);
    }
    script = ParseCompiledScript(text, Codec());
  } catch (const DamagedScriptError& e) {
    Refused(e);
    return;
  }
  // Every per-statement table has one entry per statement: the commands index them so.
  const size_t n = script.StatementCount();
  FUZZ_CHECK(script.statementIds.size() == n && script.disabledFlags.size() == n &&
                 script.mediaNames.size() == n && script.sourcePositions.size() == n,
             "per-statement tables of unequal length");
  Look(script);
  try {
    const ValidationResult result = ValidateScript(script);
    if (!result.passed) Refused(std::runtime_error(result.message));
  } catch (const EngineError& e) {
    Refused(e);
  }
}

}  // namespace tovrin::fuzz
