#include "platform/sandbox/SandboxProcess.h"

#include "platform/sandbox/Host.h"

#include "formats/FileVersion.h"
#include "formats/WinPath.h"
#include "platform/sandbox/SandboxPlugins.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace tovrin::sandbox {

std::string SandboxProcess::ExecutablePath() {
  return ExecutableWindowsPath(files_);
}

uint32_t SandboxProcess::ProcessId() {
  return processes_.SelfId();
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

WinError SandboxProcess::RestartComputer(std::string_view by) {
  return GuardedByDb(kErrorIoDevice, [&] {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    db.Prepare("INSERT INTO restart_requests(time, requester) VALUES(?1, ?2)")
        .Bind(1, static_cast<int64_t>(clock_.Now()))
        .Bind(2, by)
        .Run();
    db.AddJournal(clock_.Now(), "restart", std::string(by));
    txn.Commit();
    return kErrorSuccess;
  });
}

namespace {

// A Windows program, which cannot run here: it has ended by the time it is started.
class EndedProgram : public RunningProgram {
 public:
  explicit EndedProgram(uint32_t exitCode) : exitCode_(exitCode) {}
  bool Wait(std::chrono::milliseconds) override { return true; }
  uint32_t ExitCode() override { return exitCode_; }

 private:
  uint32_t exitCode_;
};

// A host process started as a program of the machine. When its starter waits, its standard
// error goes to a file of its own that nobody else can open (unlinked at once): a setup's engine
// ends it with "exit code: N" for a code that its exit status cannot carry. A file rather than a
// pipe, so that a program whose starter stops waiting writes on unharmed.
class HostProgram : public RunningProgram {
 public:
  HostProgram(SandboxProcesses& table, uint32_t pid, pid_t hostPid, int errors)
      : table_(table), pid_(pid), hostPid_(hostPid), errors_(errors) {}
  ~HostProgram() override {
    if (errors_ >= 0) close(errors_);
    if (!ended_) {
      // It runs on; a thread of ours reaps it when it ends, so that no zombie stays.
      const pid_t hostPid = hostPid_;
      std::thread([hostPid] { waitpid(hostPid, nullptr, 0); }).detach();
    }
  }

  bool Wait(std::chrono::milliseconds timeout) override {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!ended_) {
      int status = 0;
      const pid_t done = waitpid(hostPid_, &status, WNOHANG);
      if (done == hostPid_ || (done < 0 && errno != EINTR)) {
        Ended(done == hostPid_ ? status : -1);
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      usleep(static_cast<useconds_t>(std::min<int64_t>(left.count(), 20)) * 1000);
    }
    return true;
  }

  uint32_t ExitCode() override {
    if (!ended_) Wait(std::chrono::milliseconds(0));
    return ended_ ? exitCode_ : kStillActive;
  }

 private:
  // The end of what the program wrote to its standard error, where its last line is.
  std::string ErrorsTail() const {
    struct stat info {};
    if (errors_ < 0 || fstat(errors_, &info) != 0) return {};
    const off_t size = info.st_size;
    const off_t from = size > 4096 ? size - 4096 : 0;
    std::string tail(static_cast<size_t>(size - from), '\0');
    const ssize_t n = pread(errors_, tail.data(), tail.size(), from);
    tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return tail;
  }

  void Ended(int status) {
    ended_ = true;
    exitCode_ = status >= 0 && WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1;
    if (status >= 0 && WIFSIGNALED(status)) {
      exitCode_ = 128 + static_cast<uint32_t>(WTERMSIG(status));
    }
    // "exit code: N" as the last line, N agreeing with the status the host kept of it.
    const std::string tail = ErrorsTail();
    std::string_view text(tail);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.remove_suffix(1);
    const size_t lineStart = text.rfind('\n');
    text.remove_prefix(lineStart == std::string_view::npos ? 0 : lineStart + 1);
    constexpr std::string_view kPrefix = "exit code: ";
    if (text.substr(0, kPrefix.size()) == kPrefix) {
      const std::optional<int64_t> code = ToInt64(text.substr(kPrefix.size()));
      if (code && *code >= 0 && *code <= 0xFFFFFFFF &&
          (static_cast<uint32_t>(*code) & 0xFF) == (exitCode_ & 0xFF)) {
        exitCode_ = static_cast<uint32_t>(*code);
      }
    }
    if (pid_ != 0) {
      GuardedByDb(kErrorSuccess, [&] {
        table_.Remove(pid_, hostPid_);
        return kErrorSuccess;
      });
    }
  }

  SandboxProcesses& table_;
  uint32_t pid_;  // 0: not in the table
  pid_t hostPid_;
  int errors_;
  bool ended_ = false;
  uint32_t exitCode_ = 0;
};

// A file for a program's standard error that only this process can reach: unlinked as soon as
// it is made. -1 when none can be made.
int AnonymousFile(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string path = folder + "/.errors-XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

}  // namespace

WinError SandboxProcess::Start(const ProgramStart& start,
                               std::unique_ptr<RunningProgram>& program) {
  program.reset();
  if (!files_.FileExists(start.program)) return kErrorFileNotFound;
  std::string host;
  if (const WinError err = files_.NativePath(start.program, host); err != kErrorSuccess) {
    return err;
  }
  // The machine has one account: the profile's user, who can log on with the password the
  // profile gives (an account without one cannot be logged on to).
  const MachineProfile& profile = machine_.profile();
  if (!start.user.empty()) {
    const bool thisComputer = start.domain.empty() || start.domain == "." ||
                              EqualsIgnoreCase(start.domain, profile.computerName) ||
                              EqualsIgnoreCase(start.domain, profile.domain);
    if (!thisComputer || !EqualsIgnoreCase(start.user, profile.userName) ||
        profile.password.empty() || start.password != profile.password) {
      return kErrorLogonFailure;
    }
  }
  if (!IsHostExecutable(host)) {
    // A Windows program cannot run here: the machine notes that it was started.
    std::string how;
    if (!start.user.empty()) how += ", as " + start.user;
    if (start.unelevated) how += ", not elevated";
    if (start.environment) how += ", with its own environment";
    const WinError recorded = GuardedByDb(kErrorIoDevice, [&] {
      machine_.db().AddJournal(clock_.Now(), "program",
                               "\"" + start.program + "\"" +
                                   (start.parameters.empty() ? "" : " " + start.parameters) +
                                   (start.folder.empty() ? "" : " (in " + start.folder + ")") +
                                   (how.empty() ? "" : " (" + how.substr(2) + ")"));
      return kErrorSuccess;
    });
    if (recorded != kErrorSuccess) return recorded;
    const IniDocument& ini = machine_.profile().ini;
    std::string code;
    if (!ini.Get("Programs", start.program, code)) {
      ini.Get("Programs", std::string(winpath::FileName(start.program)), code);
    }
    program = std::make_unique<EndedProgram>(
        static_cast<uint32_t>(ToInt64(TrimBlanks(code)).value_or(0)));
    return kErrorSuccess;
  }
  std::string folder;
  if (!start.folder.empty() && files_.NativePath(start.folder, folder) != kErrorSuccess) {
    return kErrorDirectory;
  }
  // Files on the machine carry no execute permission; a program about to run gets it.
  struct stat info {};
  if (::stat(host.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) == 0) {
    chmod(host.c_str(), info.st_mode | S_IXUSR | ((info.st_mode & 0044) >> 2));
  }
  std::vector<std::string> args;
  std::string run = host;
  // A script runs through the interpreter its first line names, which may end in CR LF.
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
  // The engine's own environment and where the machine is, or exactly the block given.
  std::vector<std::string> environment;
  if (start.environment) {
    environment = *start.environment;
  } else {
    environment = host::ProgramEnvironment(machine_.folder());
  }
  // Everything the child needs is made before it exists: between fork and exec only calls
  // that are safe in a copy of a threaded process.
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const int errors = start.wait ? AnonymousFile(machine_.folder()) : -1;
  const long maxDescriptors = std::max(sysconf(_SC_OPEN_MAX), 1024L);
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    if (errors >= 0) close(errors);
    return host::ErrnoToWinError(err);
  }
  if (child == 0) {
    // Its own session: the program outlives the setup and a signal meant for the setup.
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(errors >= 0 ? errors : null, 2);
    }
    host::CloseDescriptorsFrom(3, maxDescriptors);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    execve(run.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // A program the table cannot take still runs, and is still reaped.
  uint32_t pid = 0;
  GuardedByDb(kErrorSuccess, [&] {
    pid = processes_.Add(child, start.program);
    return kErrorSuccess;
  });
  program = std::make_unique<HostProgram>(processes_, pid, child, errors);
  return kErrorSuccess;
}

namespace {

// A library that cannot run here: its call gives what is known of it at once.
class RecordedPluginCall : public PluginCall {
 public:
  explicit RecordedPluginCall(PluginResult result = {PluginOutcome::NoResult, {}})
      : result_(std::move(result)) {}
  PluginResult Run(const std::function<bool(int32_t, const std::string&)>&) override {
    return result_;
  }
  void Kill() override {}

 private:
  PluginResult result_;
};

}  // namespace

// The program that serves plug-in calls: the one set, or the running executable.
std::string SandboxProcess::PluginHelper() const {
  return pluginHelper_.empty() ? host::ExecutablePath() : pluginHelper_;
}

WinError SandboxProcess::StartLibraryCall(std::string_view library, const std::string& entry,
                                          std::shared_ptr<PluginCall>& call) {
  call.reset();
  if (!files_.FileExists(library)) return kErrorFileNotFound;
  std::string host;
  if (const WinError err = files_.NativePath(library, host); err != kErrorSuccess) return err;
  if (const auto exports = ReadImageExports(files_, library)) {
    const bool exported = std::find(exports->begin(), exports->end(), entry) != exports->end();
    call =
        std::make_shared<RecordedPluginCall>(exported ? PluginResult{PluginOutcome::Returned, "0"}
                                                      : PluginResult{PluginOutcome::NotLoaded, {}});
    if (!exported) return kErrorSuccess;
    return GuardedByDb(kErrorIoDevice, [&] {
      machine_.db().AddJournal(clock_.Now(), "library", entry + " " + std::string(library));
      return kErrorSuccess;
    });
  }
  call = MakeHelperEntryCall(PluginHelper(), std::move(host), entry, machine_.folder());
  return kErrorSuccess;
}

WinError SandboxProcess::StartPlugin(std::string_view library, std::string variables,
                                     std::string data, std::shared_ptr<PluginCall>& call) {
  call.reset();
  if (!files_.FileExists(library)) return kErrorFileNotFound;
  std::string host;
  if (const WinError err = files_.NativePath(library, host); err != kErrorSuccess) return err;
  std::ifstream in(host, std::ios::binary);
  char head[2] = {};
  in.read(head, 2);
  if (in.gcount() == 2 && head[0] == 'M' && head[1] == 'Z') {
    // A Windows library: the machine notes the call, which cannot be made here.
    call = std::make_shared<RecordedPluginCall>();
    return GuardedByDb(kErrorIoDevice, [&] {
      machine_.db().AddJournal(clock_.Now(), "plug-in", std::string(library));
      return kErrorSuccess;
    });
  }
  call = MakeHelperPluginCall(PluginHelper(), std::move(host), std::move(variables),
                              std::move(data), machine_.folder());
  return kErrorSuccess;
}

std::string ExecutableWindowsPath(SandboxFileSystem& files) {
  const std::string path = host::ExecutablePath();
  return path.empty() ? path : files.WindowsPath(path);
}

}  // namespace tovrin::sandbox
