#include "platform/sandbox/SandboxProcess.h"

#include <dlfcn.h>
#include <unistd.h>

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

}  // namespace tovrin::sandbox
