// Setups built from a source with tovrin-build and run as a user runs them: a process of the
// host on a sandbox machine of the test's own, looked at afterwards as another process of the
// machine sees it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/sandbox/SandboxPlatform.h"
#include "tests/support/TestMachine.h"

namespace tovrin::test {

// The header of the test product, with the native engine and its folder.
inline constexpr const char* kHeader =
    "setup \"Install Test\"\n"
    "product-code {0D5A7C31-6B2E-4F1A-9C8D-3E4F5A6B7C8D}\n"
    "display-version v2.5\n"  // no number: registered as version 0.5
    "output setup\n"
    "Set Variable NATIVE_ENGINE TRUE\n"
    "Set Variable TARGETDIR \"C:\\Install Test\\\"\n";
inline constexpr const char* kProductCode = "{0D5A7C31-6B2E-4F1A-9C8D-3E4F5A6B7C8D}";

// In a maintenance run: the removal that the uninstall command asks for (REMOVE=TRUE).
inline constexpr const char* kRemoveWhenAsked =
    "  If REMOVE equals TRUE\n"
    "    Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
    "    Terminate with Exit Code 0\n"
    "  End\n";
// The product's files and a registry value that names their folder.
inline constexpr const char* kFilesAndValue =
    "Install Files targetFolder=$TARGETDIR$ from files/**\n"
    "Write Registry removal=0 root=4 key=Software\\Acme\\Test value=Dir data=$TARGETDIR$ "
    "string=TRUE\n";

// The output of a command.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

class SetupTest : public ::testing::Test {
 protected:
  // Builds the source (the header, then body) with the files under src/files; returns the
  // setup's path. out: the output folder, below the test's folder.
  std::string Build(const std::string& body, const std::string& out = "out",
                    const std::string& header = kHeader) {
    WriteHostFile(dir_.Sub("src/setup.tvs"), header + body);
    const std::string command = std::string("'") + TOVRIN_BUILD + "' '" +
                                dir_.Sub("src/setup.tvs") + "' -o '" + dir_.Sub(out) +
                                "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir_.Sub(out + "/setup");
  }
  std::string Env() const { return "TOVRIN_MACHINE='" + dir_.Sub("machine") + "' "; }
  // Runs the setup with the arguments (silent unless told otherwise); its standard error goes
  // to err() and its exit code (the low eight bits, as a host parent sees it) is returned.
  int Run(const std::string& setup, const std::string& arguments = "/s") {
    const std::string command =
        Env() + "'" + setup + "' " + arguments + " 2>'" + dir_.Sub("err") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() const { return ReadHostFile(dir_.Sub("err")); }
  // The machine as another process of it sees it.
  sandbox::SandboxPlatform& Machine() {
    if (!platform_) {
      sandbox::SandboxOptions options;
      options.machineFolder = dir_.Sub("machine");
      platform_ = std::make_unique<sandbox::SandboxPlatform>(options);
    }
    return *platform_;
  }
  // The base of the installation logs of the test product in the machine's engine cache.
  std::string LogBase() {
    std::vector<FileInfo> found;
    Machine().Files().FindFiles("C:\\ProgramData\\*", found);
    for (const FileInfo& f : found) {
      const std::string base = "C:\\ProgramData\\" + f.name + "\\" + kProductCode;
      if (Machine().Files().FileExists(base + ".native.elements.log") ||
          Machine().Files().FileExists(base + ".native.journal.log")) {
        return base;
      }
    }
    return {};
  }
  size_t Lines(const std::string& path) {
    std::string bytes;
    Machine().Files().ReadFile(path, bytes);
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  }
  std::set<std::string> Snapshot() {
    platform_.reset();  // what other processes changed since
    return test::Snapshot(Machine());
  }
  // tovrin-machine on the test's machine: its output and errors.
  std::string Tool(const std::string& args) {
    return Capture("'" + std::string(TOVRIN_MACHINE_TOOL) + "' --machine '" + dir_.Sub("machine") +
                   "' " + args + " 2>&1");
  }
  // Starts the setup silently and kills it (SIGKILL) once `files` files are under the host
  // folder target, or after half a minute; returns how many files were there.
  size_t RunAndKill(const std::string& setup, const std::string& target, size_t files = 300) {
    const pid_t child = fork();
    if (child == 0) {
      setenv("TOVRIN_MACHINE", dir_.Sub("machine").c_str(), 1);
      execl(setup.c_str(), setup.c_str(), "/s", static_cast<char*>(nullptr));
      _exit(127);
    }
    size_t present = 0;
    for (int wait = 0; child > 0 && wait < 30000 && present < files; ++wait) {
      present = 0;
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(target, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        present += it->is_regular_file() ? 1 : 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (child > 0) {
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
    }
    return present;
  }

  TempDir dir_;
  std::unique_ptr<sandbox::SandboxPlatform> platform_;
};

}  // namespace tovrin::test
