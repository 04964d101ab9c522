/*
 * Keeps one scratch folder and one sandbox machine per process behind function-local statics, each
 * made at first use. FuzzMachine builds the machine inside the scratch folder, and the Scratch
 * destructor closes the machine before removing that folder at process exit. Fail and Refused
 * report on standard error, and SplitInput cuts one input into several.
 */
#include "fuzz/support/FuzzSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/sandbox/IconvTextCodec.h"
#include "platform/sandbox/Machine.h"

namespace tovrin::fuzz {
namespace {

namespace fs = std::filesystem;

// The scratch folder and the machine in it. The machine is closed before its folder goes.
struct Scratch {
  std::string folder;
  std::unique_ptr<sandbox::SandboxPlatform> machine;

  Scratch() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp rewrites the six X in place with a unique suffix, so pattern.data() must be
    // writable; an empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovrin-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("tovrin fuzz: cannot make a scratch folder");
      std::abort();
    }
    folder = pattern;
  }
  ~Scratch() {
    machine.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

}  // namespace

void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

void Refused(const std::exception& error) {
  static const bool verbose = std::getenv("TOVRIN_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "refused: %s\n", error.what());
}

const std::string& ScratchFolder() {
  return TheScratch().folder;
}

void EmptyHostFolder(const std::string& path) {
  std::error_code ec;
  // symlink_status, not status: a symlink to a folder is removed itself, rather than having its
  // target's contents emptied.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ec))
      fs::remove_all(entry.path(), ec);
  } else {
    fs::remove_all(path, ec);
    fs::create_directories(path, ec);
  }
}

sandbox::SandboxPlatform& FuzzMachine() {
  Scratch& scratch = TheScratch();
  if (!scratch.machine) {
    const std::string folder = scratch.folder + "/machine";
    sandbox::MachineProfile profile = sandbox::MachineProfile::Default();
    profile.drives = {{'C', "drive_c"}};
    sandbox::Machine::Create(folder, profile);
    sandbox::SandboxOptions options;
    options.machineFolder = folder;
    scratch.machine = std::make_unique<sandbox::SandboxPlatform>(options);
  }
  return *scratch.machine;
}

std::string MachineHostPath(std::string_view windowsPath) {
  std::string host;
  if (FuzzMachine().Files().NativePath(windowsPath, host) != kErrorSuccess) {
    Fail(__FILE__, __LINE__, "no host path for " + std::string(windowsPath));
  }
  return host;
}

TextCodec& Codec() {
  static sandbox::IconvTextCodec codec(1252, 437);
  return codec;
}

std::vector<std::string_view> SplitInput(std::string_view input, char separator, size_t count) {
  std::vector<std::string_view> pieces;
  // Stops one piece short of count so the last piece keeps the rest, separators included; count 0
  // or 1 returns the whole input as one piece. Example: "a|b|c" with '|' and 2 gives "a" and
  // "b|c".
  while (pieces.size() + 1 < count) {
    const size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    pieces.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  pieces.push_back(input);
  return pieces;
}

}  // namespace tovrin::fuzz
