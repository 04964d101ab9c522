#include "platform/sandbox/SandboxProcess.h"

#include "platform/sandbox/Host.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace tovrin::sandbox {

std::string SandboxProcess::ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return files_.WindowsPath(std::string(buffer.data(), static_cast<size_t>(n)));
}

uint32_t SandboxProcess::ProcessId() {
  return static_cast<uint32_t>(getpid());
}

namespace {

class HostLibrary : public Library {
 public:
  explicit HostLibrary(void* handle) : handle_(handle) {}
  ~HostLibrary() override { dlclose(handle_); }
  void* Symbol(const char* name) override { return dlsym(handle_, name); }

 private:
  void* handle_;
};

}  // namespace

namespace {

class SandboxMachineLock : public MachineLock {
 public:
  explicit SandboxMachineLock(std::unique_ptr<host::FileLock> lock) : lock_(std::move(lock)) {}

 private:
  std::unique_ptr<host::FileLock> lock_;
};

}  // namespace

void SandboxProcess::CutPoint(std::string_view step) {
  static const std::optional<std::string> cut = host::GetEnv("TOVRIN_CUT");
  if (!cut || cut->empty()) return;
  const size_t hash = cut->find('#');
  if (std::string_view(*cut).substr(0, hash) != step) return;
  int count = 0;
  {
    std::lock_guard lock(mutex_);
    count = ++cutCounts_[std::string(step)];
  }
  const int wanted = hash == std::string::npos ? 1 : std::atoi(cut->c_str() + hash + 1);
  if (count == wanted) kill(getpid(), SIGKILL);
}

WinError SandboxProcess::TryMachineLock(std::string_view name, std::unique_ptr<MachineLock>& lock) {
  lock.reset();
  // One file per name; characters a host file name cannot hold become "_".
  std::string file(name);
  for (char& c : file) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (file.empty() || file == "." || file == "..") return kErrorInvalidName;
  const std::string folder = machine_.folder() + "/.locks";
  if (!host::MakeDirectories(folder)) return host::ErrnoToWinError(errno);
  try {
    std::unique_ptr<host::FileLock> held = host::FileLock::TryExclusive(folder + "/" + file);
    if (!held) return kErrorAlreadyExists;
    lock = std::make_unique<SandboxMachineLock>(std::move(held));
    return kErrorSuccess;
  } catch (const std::runtime_error&) {
    return kErrorAccessDenied;
  }
}

WinError SandboxProcess::LoadLibrary(std::string_view path, std::unique_ptr<Library>& library) {
  library.reset();
  std::string host;
  if (const WinError err = files_.HostPath(path, host); err != kErrorSuccess) return err;
  if (!files_.FileExists(path)) return kErrorModuleNotFound;
  void* handle = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return kErrorBadFormat;  // not a library this process can load
  library = std::make_unique<HostLibrary>(handle);
  return kErrorSuccess;
}

void SandboxProcess::ComposeEnvironment() {
  auto& env = environment_;
  const auto folder = [&](KnownFolder f) { return system_.KnownFolderPath(f); };
  const std::string windows = folder(KnownFolder::Windows);
  env["SystemRoot"] = windows;
  env["windir"] = windows;
  env["SystemDrive"] = windows.substr(0, 2);
  env["ALLUSERSPROFILE"] = folder(KnownFolder::ProgramData);
  env["ProgramData"] = folder(KnownFolder::ProgramData);
  env["PUBLIC"] = folder(KnownFolder::Public);
  env["ProgramFiles"] = folder(KnownFolder::ProgramFiles);
  env["CommonProgramFiles"] = folder(KnownFolder::CommonFiles);
  if (system_.NativeArchitecture() == ProcessorArchitecture::X64) {
    env["ProgramFiles(x86)"] = folder(KnownFolder::ProgramFilesX86);
    env["CommonProgramFiles(x86)"] = folder(KnownFolder::CommonFilesX86);
    env["ProgramW6432"] = folder(KnownFolder::ProgramFilesX64);
    env["CommonProgramW6432"] = folder(KnownFolder::CommonFilesX64);
  }
  env["COMPUTERNAME"] = system_.ComputerName();
  env["USERNAME"] = system_.UserName();
  env["USERDOMAIN"] = system_.DomainName();
  env["USERPROFILE"] = folder(KnownFolder::UserProfile);
  env["APPDATA"] = folder(KnownFolder::AppData);
  env["LOCALAPPDATA"] = folder(KnownFolder::LocalAppData);

  // The registry's variables in the order Windows applies them; each may refer to the ones
  // before it, and the user's Path extends the machine's.
  const std::pair<RegRoot, const char*> sources[] = {
      {RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"},
      {RegRoot::CurrentUser, "Environment"},
      {RegRoot::CurrentUser, "Volatile Environment"},
  };
  for (const auto& [root, path] : sources) {
    std::unique_ptr<RegKey> key;
    if (registry_.OpenKey(root, path, RegView::Default, key) != kErrorSuccess) continue;
    std::vector<std::pair<std::string, RegValue>> values;
    if (key->EnumValues(values) != kErrorSuccess) continue;
    for (const auto& [name, value] : values) {
      if (value.type != kRegSz && value.type != kRegExpandSz) continue;
      std::string text = value.AsString();
      if (value.type == kRegExpandSz) text = ExpandEnvironmentStrings(text);
      const auto existing = env.find(name);
      if (root == RegRoot::CurrentUser && EqualsIgnoreCase(name, "Path") && existing != env.end() &&
          !existing->second.empty()) {
        text = existing->second + ";" + text;
      }
      env[name] = text;
    }
  }
  // A 32-bit process on a 64-bit Windows is told it runs on x86, and where it really runs.
  if (system_.IsWow64Process()) {
    env["PROCESSOR_ARCHITEW6432"] = env["PROCESSOR_ARCHITECTURE"];
    env["PROCESSOR_ARCHITECTURE"] = "x86";
  }
}

void SandboxProcess::EnsureComposed() {
  // Composing expands references through GetEnvironmentVariable: the flag is set before.
  if (!composing_ && !composed_) {
    composing_ = true;
    ComposeEnvironment();
    composing_ = false;
    composed_ = true;
  }
}

std::vector<std::pair<std::string, std::string>> SandboxProcess::EnvironmentBlock() {
  std::lock_guard lock(mutex_);
  EnsureComposed();
  return {environment_.begin(), environment_.end()};
}

bool SandboxProcess::GetEnvironmentVariable(std::string_view name, std::string& value) {
  std::lock_guard lock(mutex_);
  EnsureComposed();
  const auto it = environment_.find(name);
  if (it == environment_.end()) return false;
  value = it->second;
  return true;
}

}  // namespace tovrin::sandbox

namespace tovrin::sandbox {
namespace {

// The arguments of a Windows command line, split as the C runtime splits them: blanks separate
// outside quotes; 2n backslashes before a quote are n and the quote opens or closes, 2n+1 are
// n and a quote; "" inside quotes is a quote.
std::vector<std::string> SplitWindowsArguments(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') {
          ++n;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            continue;
          }
          --i;  // the quote is read next
        } else {
          arg.append(n, '\\');
          --i;
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      arg += c;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

bool IsHostExecutable(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  return (in.gcount() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
          head[3] == 'F') ||
         (in.gcount() >= 2 && head[0] == '#' && head[1] == '!');
}

}  // namespace

void SandboxProcess::BroadcastEnvironmentChange() {
  machine_.db().AddJournal(clock_.Now(), "broadcast", "WM_SETTINGCHANGE \"Environment\"");
}

WinError SandboxProcess::StartProgram(const ProgramStart& start, bool wait, uint32_t& exitCode) {
  exitCode = 0;
  if (!files_.FileExists(start.program)) return kErrorFileNotFound;
  std::string host;
  if (const WinError err = files_.NativePath(start.program, host); err != kErrorSuccess) {
    return err;
  }
  if (!IsHostExecutable(host)) {
    // A Windows program cannot run here: the machine notes that it was started.
    machine_.db().AddJournal(clock_.Now(), "program",
                             "\"" + start.program + "\"" +
                                 (start.parameters.empty() ? "" : " " + start.parameters) +
                                 (start.folder.empty() ? "" : " (in " + start.folder + ")"));
    return kErrorSuccess;
  }
  std::string folder;
  if (!start.folder.empty() && files_.NativePath(start.folder, folder) != kErrorSuccess) {
    return kErrorDirectory;
  }
  std::vector<std::string> args;
  std::string run = host;
  // A script runs through the interpreter its first line names: files on the machine carry no
  // execute permission.
  std::ifstream in(host, std::ios::binary);
  std::string first;
  std::getline(in, first);
  if (first.rfind("#!", 0) == 0) {
    std::string line = first.substr(2);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t begin = line.find_first_not_of(" \t");
    const size_t end = line.find_first_of(" \t", begin);
    if (begin == std::string::npos) return kErrorBadExeFormat;
    run = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    args.push_back(run);
    if (end != std::string::npos) {
      const size_t argBegin = line.find_first_not_of(" \t", end);
      if (argBegin != std::string::npos) args.push_back(line.substr(argBegin));
    }
  }
  args.push_back(host);
  for (std::string& a : SplitWindowsArguments(start.parameters))
    args.push_back(std::move(a));
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return host::ErrnoToWinError(errno);
  if (child == 0) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    execv(run.c_str(), argv.data());
    _exit(127);
  }
  if (!wait) return kErrorSuccess;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return host::ErrnoToWinError(errno);
  }
  exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1;
  return kErrorSuccess;
}

}  // namespace tovrin::sandbox
