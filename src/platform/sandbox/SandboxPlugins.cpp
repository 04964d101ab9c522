#include "platform/sandbox/SandboxPlugins.h"

#include "platform/sandbox/Host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace tovrin::sandbox {
namespace {

// The messages between the engine and its helper: a kind byte, then numbers (4 bytes, little
// endian as the host) and texts (a length, then the bytes).
constexpr char kFailedToLoad = 'L';  // helper: the library cannot be loaded or has no entry
constexpr char kProgress = 'P';      // helper: percent, text; engine: one byte, go on or stop
constexpr char kLength = 'N';        // helper: the first call returned this length
constexpr char kResult = 'R';        // helper: length (-1: none), text
constexpr int kChannel = 3;          // the helper's end of the socket
// The entry of a plug-in; any other entry named is a function without arguments returning a
// number (DllRegisterServer, ...).
constexpr std::string_view kPluginEntry = "RunTimeExecute";
// A result beyond this is taken for a plug-in's garbage, not a text to allocate.
constexpr int32_t kMaxResult = 64 << 20;

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteNumber(int fd, int32_t value) {
  return WriteAll(fd, &value, sizeof value);
}

bool ReadNumber(int fd, int32_t& value) {
  return ReadAll(fd, &value, sizeof value);
}

bool WriteText(int fd, std::string_view text) {
  return WriteNumber(fd, static_cast<int32_t>(text.size())) &&
         WriteAll(fd, text.data(), text.size());
}

bool ReadText(int fd, std::string& text) {
  int32_t size = 0;
  if (!ReadNumber(fd, size) || size < 0 || size > kMaxResult) return false;
  text.resize(static_cast<size_t>(size));
  return ReadAll(fd, text.data(), text.size());
}

class HelperPluginCall : public PluginCall {
 public:
  HelperPluginCall(std::string helper, std::string library, std::string variables, std::string data,
                   std::string machine, std::string entry = std::string(kPluginEntry))
      : helper_(std::move(helper)),
        library_(std::move(library)),
        variables_(std::move(variables)),
        data_(std::move(data)),
        machine_(std::move(machine)),
        entry_(std::move(entry)) {}

  ~HelperPluginCall() override { Kill(); }

  PluginResult Run(const std::function<bool(int32_t, const std::string&)>& progress) override {
    PluginResult result;
    result.outcome = PluginOutcome::Failed;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return result;
    // Made before the child exists: after fork only calls safe in a copy of a threaded process.
    std::vector<std::string> args = {helper_, "--tovrin-plug-in-helper"};
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = host::ProgramEnvironment(machine_);
    std::vector<char*> envp;
    for (std::string& e : environment)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    {
      std::lock_guard lock(mutex_);
      if (killed_) {
        close(fds[0]);
        close(fds[1]);
        return result;
      }
      // The helper's end goes above the standard descriptors and its channel's number, so
      // that setting those up in the child cannot overwrite it.
      const int end = fcntl(fds[1], F_DUPFD_CLOEXEC, kChannel + 1);
      close(fds[1]);
      if (end < 0) {
        close(fds[0]);
        return result;
      }
      fds[1] = end;
      const long maxDescriptors = std::max(sysconf(_SC_OPEN_MAX), 1024L);
      child_ = fork();
      if (child_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
          dup2(null, 0);
          dup2(null, 1);
          dup2(null, 2);
        }
        dup2(fds[1], kChannel);  // without close-on-exec
        host::CloseDescriptorsFrom(kChannel + 1, maxDescriptors);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
      }
    }
    close(fds[1]);
    const int fd = fds[0];
    if (child_ > 0) result = Converse(fd, progress);
    close(fd);
    if (child_ > 0) {
      // Ended, but not reaped yet: until the id is given up, a Kill cannot reach another
      // process that gets it.
      siginfo_t info{};
      while (waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT) < 0 &&
             errno == EINTR) {
      }
      std::lock_guard lock(mutex_);
      waitpid(child_, nullptr, 0);
      child_ = -1;
    }
    return result;
  }

  void Kill() override {
    std::lock_guard lock(mutex_);
    killed_ = true;
    if (child_ > 0) kill(child_, SIGKILL);
  }

 private:
  PluginResult Converse(int fd, const std::function<bool(int32_t, const std::string&)>& progress) {
    PluginResult result;
    result.outcome = PluginOutcome::Failed;
    if (!WriteText(fd, entry_) || !WriteText(fd, library_) || !WriteText(fd, variables_) ||
        !WriteText(fd, data_)) {
      return result;
    }
    char kind = 0;
    while (ReadAll(fd, &kind, 1)) {
      int32_t number = 0;
      std::string text;
      switch (kind) {
        case kFailedToLoad:
          result.outcome = PluginOutcome::NotLoaded;
          return result;
        case kProgress: {
          if (!ReadNumber(fd, number) || !ReadText(fd, text)) return result;
          const char goOn = progress(number, text) ? 1 : 0;
          if (!WriteAll(fd, &goOn, 1)) return result;
          break;
        }
        case kLength:
          if (!ReadNumber(fd, number)) return result;
          // From here on a crash leaves no result at all.
          result.outcome = PluginOutcome::FailedLate;
          break;
        case kResult:
          if (!ReadNumber(fd, number)) return result;
          if (entry_ != kPluginEntry) {
            result.outcome = PluginOutcome::Returned;
            result.text = std::to_string(number);
            return result;
          }
          if (number < 0) {
            result.outcome = PluginOutcome::NoResult;
            return result;
          }
          text.resize(static_cast<size_t>(std::min(number, kMaxResult)));
          if (!ReadAll(fd, text.data(), text.size())) return result;
          result.outcome = PluginOutcome::Returned;
          result.text = std::move(text);
          return result;
        default:
          return result;
      }
    }
    return result;
  }

  std::string helper_, library_, variables_, data_, machine_, entry_;
  std::mutex mutex_;
  pid_t child_ = -1;
  bool killed_ = false;
};

// The helper's channel, for the progress callback, which has no context argument.
int channel = -1;

int32_t RelayProgress(int32_t percent, const char* text) {
  const char kind = kProgress;
  char goOn = 0;
  if (!WriteAll(channel, &kind, 1) || !WriteNumber(channel, percent) ||
      !WriteText(channel, text ? std::string_view(text) : std::string_view()) ||
      !ReadAll(channel, &goOn, 1)) {
    return 0;  // the engine is gone: stop
  }
  return goOn;
}

using Entry = int32_t (*)(intptr_t, const char*, const char*, int32_t (*)(int32_t, const char*),
                          int32_t*, char*);

}  // namespace

std::shared_ptr<PluginCall> MakeHelperPluginCall(std::string helperPath, std::string hostPath,
                                                 std::string variables, std::string data,
                                                 std::string machineFolder) {
  return std::make_shared<HelperPluginCall>(std::move(helperPath), std::move(hostPath),
                                            std::move(variables), std::move(data),
                                            std::move(machineFolder));
}

std::shared_ptr<PluginCall> MakeHelperEntryCall(std::string helperPath, std::string hostPath,
                                                std::string entry, std::string machineFolder) {
  return std::make_shared<HelperPluginCall>(std::move(helperPath), std::move(hostPath), "", "",
                                            std::move(machineFolder), std::move(entry));
}

int ServePluginCall() {
  channel = kChannel;
  std::string entryName, library, variables, data;
  if (!ReadText(channel, entryName) || !ReadText(channel, library) ||
      !ReadText(channel, variables) || !ReadText(channel, data)) {
    return 2;
  }
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* symbol = handle ? dlsym(handle, entryName.c_str()) : nullptr;
  if (!symbol) {
    const char kind = kFailedToLoad;
    WriteAll(channel, &kind, 1);
    return 1;
  }
  if (entryName != kPluginEntry) {
    const int32_t value = reinterpret_cast<int32_t (*)()>(symbol)();
    const char kind = kResult;
    return WriteAll(channel, &kind, 1) && WriteNumber(channel, value) ? 0 : 1;
  }
  const Entry entry = reinterpret_cast<Entry>(symbol);
  int32_t reserved = 0;
  const int32_t length =
      entry(0, variables.c_str(), data.c_str(), RelayProgress, &reserved, nullptr);
  char kind = kLength;
  if (!WriteAll(channel, &kind, 1) || !WriteNumber(channel, length)) return 1;
  kind = kResult;
  // A length below -1 or beyond reason is no length: no result.
  if (length < 0 || length > kMaxResult) {
    return WriteAll(channel, &kind, 1) && WriteNumber(channel, -1) ? 0 : 1;
  }
  // Zero-filled, so that a plug-in that writes less than it said leaves a terminated text.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  reserved = 0;
  entry(0, variables.c_str(), data.c_str(), RelayProgress, &reserved, buffer.data());
  const size_t size = strnlen(buffer.data(), static_cast<size_t>(length));
  if (!WriteAll(channel, &kind, 1) || !WriteNumber(channel, static_cast<int32_t>(size)) ||
      !WriteAll(channel, buffer.data(), size)) {
    return 1;
  }
  return 0;
}

}  // namespace tovrin::sandbox
