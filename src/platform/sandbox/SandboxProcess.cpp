#include "platform/sandbox/SandboxProcess.h"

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

}  // namespace tovrin::sandbox
