// The engine process on the sandbox: a host process whose executable lies on the Z: drive.
#pragma once

#include "platform/Process.h"
#include "platform/sandbox/SandboxFileSystem.h"

namespace tovrin::sandbox {

class SandboxProcess : public Process {
 public:
  explicit SandboxProcess(SandboxFileSystem& files) : files_(files) {}
  std::string ExecutablePath() override;
  uint32_t ProcessId() override;
  WinError LoadLibrary(std::string_view path, std::unique_ptr<Library>& library) override;

 private:
  SandboxFileSystem& files_;
};

}  // namespace tovrin::sandbox
