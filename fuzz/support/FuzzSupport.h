// What the fuzz targets share: a scratch folder of their own, a sandbox machine in it, the code
// page converter, and the check that stops a run when a reader breaks a promise it makes.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCodec.h"
#include "platform/sandbox/SandboxPlatform.h"

namespace tovrin::fuzz {

// Reports a broken promise of a reader and aborts, so that libFuzzer keeps the input as a crash
// and the replay test fails on it.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(condition, what)                                     \
  do {                                                                  \
    if (!(condition)) ::tovrin::fuzz::Fail(__FILE__, __LINE__, (what)); \
  } while (false)

// Says why an input was refused, on standard error when TOVRIN_FUZZ_VERBOSE is set: for
// whoever writes a seed and wants to know how far it got.
void Refused(const std::exception& error);

// A folder of this process under $TMPDIR (else /tmp), made at the first call and removed with
// everything in it when the process ends. Nothing a target does is written outside it.
const std::string& ScratchFolder();

// Deletes everything inside a host folder, keeping (or making) the folder itself.
void EmptyHostFolder(const std::string& path);

// A sandbox machine in the scratch folder, made once per process and opened as the engine sees
// it (a 32-bit process). It has drive C: only: the host's own folders are out of its reach.
sandbox::SandboxPlatform& FuzzMachine();
// Host path of a Windows path on the fuzz machine's drive C:.
std::string MachineHostPath(std::string_view windowsPath);

// The converter of the default machine profile (ANSI 1252, OEM 437).
TextCodec& Codec();

// The input cut at each separator byte into at most `count` pieces (the last one keeps the
// rest): several files given as one input.
std::vector<std::string_view> SplitInput(std::string_view input, char separator, size_t count);

}  // namespace tovrin::fuzz
