// The fuzz targets: one per reader of data that comes from outside the engine (a setup, a
// machine, a file an author or a user wrote). Each takes one input as bytes and gives it to its
// reader the way the engine or a tool does. Bad input must be refused with the reader's own
// error; any other exception, a crash, a sanitizer report, an endless loop or a broken
// FUZZ_CHECK is a fault.
//
// Each target is built two ways from the same code: a libFuzzer program (fuzz_NAME, clang with
// TOVRIN_FUZZ=ON) and, in every other build, the fuzz_replay test, which runs each target over
// its inputs in fuzz/corpus/NAME/ and fuzz/crashes/NAME/.
#pragma once

#include <string_view>
#include <vector>

namespace tovrin::fuzz {

// The targets/NAME.cpp files each define FuzzNAME.
void FuzzAnswers(std::string_view input);
void FuzzArchive(std::string_view input);
void FuzzCompiledScript(std::string_view input);
void FuzzFileVersion(std::string_view input);
void FuzzTypeLib(std::string_view input);
void FuzzForm(std::string_view input);
void FuzzIniDocument(std::string_view input);
void FuzzInstallLogs(std::string_view input);
void FuzzMachineIni(std::string_view input);
void FuzzRegFile(std::string_view input);
void FuzzRules(std::string_view input);
void FuzzSetupSource(std::string_view input);
void FuzzShellLink(std::string_view input);
void FuzzUninstall(std::string_view input);
void FuzzXml(std::string_view input);

struct Target {
  const char* name;  // its corpus folder and program: fuzz/corpus/NAME, fuzz_NAME
  void (*run)(std::string_view input);
};

// Every target, by name.
const std::vector<Target>& Targets();

}  // namespace tovrin::fuzz
