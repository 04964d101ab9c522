/*
 * Opens the machine folder named in the options, or the default one when that is empty, and uses
 * the given clock or a system clock when none is given. It then builds each service on references
 * to those made before it. Members are initialized in declaration order, and the header declares
 * them in the order the references need.
 */
#include "platform/sandbox/SandboxPlatform.h"

#include "platform/sandbox/SystemClock.h"

namespace tovrin::sandbox {

SandboxPlatform::SandboxPlatform(const SandboxOptions& options)
    : machine_(Machine::Open(options.machineFolder.empty() ? Machine::DefaultFolder()
                                                           : options.machineFolder)),
      clock_(options.clock ? options.clock : std::make_shared<SystemClock>()),
      registry_(std::make_unique<SandboxRegistry>(*machine_, *clock_, options.process64Bit)),
      files_(std::make_unique<SandboxFileSystem>(*machine_, *registry_, options.process64Bit)),
      system_(std::make_unique<SandboxSystemInfo>(machine_->profile(), *registry_,
                                                  options.process64Bit)),
      codec_(std::make_unique<IconvTextCodec>(machine_->profile().ansiCodePage,
                                              machine_->profile().oemCodePage)),
      processes_(std::make_unique<SandboxProcesses>(*machine_, *system_, *clock_,
                                                    ExecutableWindowsPath(*files_))),
      desktop_(std::make_unique<SandboxDesktop>(*machine_, *processes_)),
      process_(std::make_unique<SandboxProcess>(*machine_, *files_, *registry_, *system_, *clock_,
                                                *processes_)),
      services_(std::make_unique<SandboxServices>(*machine_, *registry_, *clock_)) {
  process_->SetPluginHelper(options.pluginHelper);
}

// Defined here, where the member types are complete. The members are destroyed in reverse
// declaration order, so the services go first and the machine goes last.
SandboxPlatform::~SandboxPlatform() = default;

}  // namespace tovrin::sandbox
