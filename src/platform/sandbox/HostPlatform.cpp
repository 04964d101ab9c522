// On Linux the host is the sandbox machine.
#include "platform/HostPlatform.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/sandbox/Host.h"
#include "platform/sandbox/IconvTextCodec.h"
#include "platform/sandbox/Machine.h"
#include "platform/sandbox/SandboxPlatform.h"
#include "platform/sandbox/SandboxPlugins.h"

namespace tovrin {
namespace {

// A machine in a temporary folder of the host, removed with the platform.
class ScratchPlatform : public Platform {
 public:
  // The default machine is written into the folder first and a SandboxPlatform is then opened on
  // it; if either step throws, the destructor does not run, and MakeScratchPlatform's catch
  // removes the folder.
  explicit ScratchPlatform(std::string folder) : folder_(std::move(folder)) {
    sandbox::Machine::Create(folder_, sandbox::MachineProfile::Default());
    sandbox::SandboxOptions options;
    options.machineFolder = folder_;
    machine_ = std::make_unique<sandbox::SandboxPlatform>(options);
  }
  ~ScratchPlatform() override {
    machine_.reset();  // the machine is closed before its folder goes
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // Every service forwards to the wrapped machine, so references obtained here stay valid only
  // while this ScratchPlatform lives.
  FileSystem& Files() override { return machine_->Files(); }
  Registry& Reg() override { return machine_->Reg(); }
  SystemInfo& System() override { return machine_->System(); }
  Clock& Time() override { return machine_->Time(); }
  TextCodec& Codec() override { return machine_->Codec(); }
  Process& CurrentProcess() override { return machine_->CurrentProcess(); }
  ServiceManager& Services() override { return machine_->Services(); }
  Processes& RunningProcesses() override { return machine_->RunningProcesses(); }
  Desktop& Screen() override { return machine_->Screen(); }

 private:
  std::string folder_;
  std::unique_ptr<sandbox::SandboxPlatform> machine_;
};

}  // namespace

// Unlike the scratch platform, the folder named by options.machine is used as given and is not
// removed when the platform goes.
std::unique_ptr<Platform> MakeHostPlatform(const HostPlatformOptions& options) {
  sandbox::SandboxOptions sandbox;
  sandbox.machineFolder = options.machine;
  sandbox.process64Bit = options.process64Bit;
  return std::make_unique<sandbox::SandboxPlatform>(sandbox);
}

std::unique_ptr<Platform> MakeScratchPlatform() {
  const char* base = getenv("TMPDIR");
  // TMPDIR is used when it is set and not empty, otherwise /tmp; mkdtemp replaces the XXXXXX in
  // pattern's own buffer, so pattern then names the folder it created.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovrin-scratch-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  try {
    return std::make_unique<ScratchPlatform>(pattern);
  } catch (...) {
    std::error_code ec;  // a machine that could not be made leaves nothing behind
    std::filesystem::remove_all(pattern, ec);
    throw;
  }
}

int ServePluginCall() {
  return sandbox::ServePluginCall();
}

std::unique_ptr<TextCodec> MakeTextCodec(uint32_t ansiCodePage, uint32_t oemCodePage) {
  return std::make_unique<sandbox::IconvTextCodec>(ansiCodePage, oemCodePage);
}

std::string HostAbsolutePath(std::string_view path) {
  return sandbox::host::Absolute(path);
}

}  // namespace tovrin
