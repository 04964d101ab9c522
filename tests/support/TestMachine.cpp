#include "tests/support/TestMachine.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovrin::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovrin-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders do not stop the owner from removing them on the host.
  std::filesystem::remove_all(path_, ec);
}

TestMachine::TestMachine(const MachineOptions& options) {
  sandbox::Machine::Create(dir_.path(), sandbox::MachineProfile::Default(options.architecture));
  sandbox::SandboxOptions open;
  open.machineFolder = dir_.path();
  open.process64Bit = options.process64Bit;
  open.clock = options.clock;
  platform_ = std::make_unique<sandbox::SandboxPlatform>(open);
}

std::unique_ptr<sandbox::SandboxPlatform> TestMachine::OpenAgain(bool process64Bit) const {
  sandbox::SandboxOptions open;
  open.machineFolder = dir_.path();
  open.process64Bit = process64Bit;
  return std::make_unique<sandbox::SandboxPlatform>(open);
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHostFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

bool HostExists(const std::string& path) {
  return std::filesystem::exists(path);
}

bool MakeHostSymlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

}  // namespace tovrin::test
