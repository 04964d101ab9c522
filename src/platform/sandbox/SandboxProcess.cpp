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

bool SandboxProcess::GetEnvironmentVariable(std::string_view name, std::string& value) {
  std::lock_guard lock(mutex_);
  // Composing expands references through this very function: the flag is set before.
  if (!composing_ && !composed_) {
    composing_ = true;
    ComposeEnvironment();
    composing_ = false;
    composed_ = true;
  }
  const auto it = environment_.find(name);
  if (it == environment_.end()) return false;
  value = it->second;
  return true;
}

}  // namespace tovrin::sandbox
