// The verbs of tovrin-machine. Each returns the process exit code: 0 on success, 1 on a
// failure it has reported on the error stream as one line.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/sandbox/SandboxPlatform.h"

namespace tovrin::machine_tool {

struct Context {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Opens the machine on first use (making it when it does not exist yet).
  std::function<sandbox::SandboxPlatform&()> platform;
};

using Args = std::vector<std::string>;

int RunReg(Context& ctx, const Args& args);
int RunEnv(Context& ctx, const Args& args);
int RunProducts(Context& ctx, const Args& args);
int RunUninstall(Context& ctx, const Args& args);
int RunPath(Context& ctx, const Args& args);
int RunLs(Context& ctx, const Args& args);
int RunMkdir(Context& ctx, const Args& args);
int RunWrite(Context& ctx, const Args& args);
int RunCat(Context& ctx, const Args& args);
int RunLog(Context& ctx, const Args& args);
int RunRm(Context& ctx, const Args& args);
int RunAttrib(Context& ctx, const Args& args);
int RunReboot(Context& ctx, const Args& args);
int RunJournal(Context& ctx, const Args& args);
int RunProcesses(Context& ctx, const Args& args);
int RunWindows(Context& ctx, const Args& args);
int RunWindow(Context& ctx, const Args& args);
int RunShortcut(Context& ctx, const Args& args);
int RunServices(Context& ctx, const Args& args);

// Reports "ERROR: text" and gives the failure exit code.
int Fail(Context& ctx, const std::string& text);
// Asks a Yes/No question on the terminal; end of input counts as No.
bool Confirm(Context& ctx, const std::string& question);
// Whether a tool argument names a path on the machine ("C:\...") rather than a host file.
bool IsMachinePath(const std::string& path);
// Reads or writes a file named by a tool argument, on the machine or on the host.
bool ReadToolFile(Context& ctx, const std::string& path, std::string& contents);
bool WriteToolFile(Context& ctx, const std::string& path, const std::string& contents);
bool ToolFileExists(Context& ctx, const std::string& path);

}  // namespace tovrin::machine_tool
