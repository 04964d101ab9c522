/*
 * Gives tests a throwaway host folder, a sandbox machine created in it and opened as a platform,
 * and helpers that flatten a machine into comparable lines or touch host files directly.
 * TestMachine makes the folder, writes a machine into it from a default profile the options may
 * edit, and then opens it; OpenAgain opens that same folder once more. Snapshot joins the registry
 * lines, a walk of drive C: and the service states into one set, which Differences compares.
 */
#include "tests/support/TestMachine.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "formats/RegFile.h"
#include "formats/Text.h"
#include "platform/Services.h"

namespace tovrin::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovrin-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern then holds the path of the folder it
  // created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders do not stop the owner from removing them on the host.
  std::filesystem::remove_all(path_, ec);
}

TestMachine::TestMachine(const MachineOptions& options) {
  sandbox::MachineProfile profile = sandbox::MachineProfile::Default(options.architecture);
  if (options.profile) options.profile(profile);
  sandbox::Machine::Create(dir_.path(), profile);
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
  // Only the folder and the bitness are set here; every other option keeps its default.
  return std::make_unique<sandbox::SandboxPlatform>(open);
}

namespace {

void Walk(FileSystem& files, const std::string& folder, std::set<std::string>& lines) {
  std::vector<FileInfo> found;
  if (files.FindFiles(folder + "*", found) != kErrorSuccess) return;
  for (const FileInfo& f : found) {
    const std::string path = folder + f.name;
    if (EqualsIgnoreCase(path, "C:\\Users\\user\\AppData\\Local\\Temp")) continue;
    // A line holds the path, the attributes and, for files only, the size, so a change in any of
    // them shows as one line removed and one added.
    lines.insert(path + " " + std::to_string(f.attributes) + " " +
                 (f.IsDirectory() ? std::string() : std::to_string(f.size)));
    if (f.IsDirectory()) Walk(files, path + "\\", lines);
  }
}

}  // namespace

std::set<std::string> Snapshot(Platform& machine) {
  std::set<std::string> lines;
  for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
    for (RegView view : {RegView::View64, RegView::View32}) {
      std::string text;
      EXPECT_EQ(ExportRegText(machine.Reg(), root, "", view, text), kErrorSuccess);
      std::string key;
      for (const std::string& line : SplitText(text, "\r\n")) {
        // Section lines start with '['. Every line, the section line included, is prefixed with
        // its key, so equal value lines under different keys stay apart in the set.
        if (!line.empty() && line[0] == '[') key = line;
        // Every setup that starts marks its program as one the taskbar must not pin.
        if (key.find("\\Classes\\Applications\\") != std::string::npos) continue;
        lines.insert(key + " " + line);
      }
    }
  }
  Walk(machine.Files(), "C:\\", lines);
  std::vector<ServiceEntry> services;
  EXPECT_EQ(machine.Services().List(services), kErrorSuccess);
  for (const ServiceEntry& service : services)
    lines.insert("service " + service.name + " " + std::to_string(service.state));
  return lines;
}

std::string Differences(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::string out;
  for (const std::string& line : before) {
    if (!after.count(line)) out += "- " + line + "\n";
  }
  for (const std::string& line : after) {
    if (!before.count(line)) out += "+ " + line + "\n";
  }
  return out;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHostFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Parent folders are created first; errors while writing go unreported.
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
