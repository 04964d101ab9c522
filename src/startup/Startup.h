// Start-up: takes the engine from process entry to the exit code. It finds its folders, reads
// the command line, makes a private support folder, loads its script and the support archive,
// preloads the dialogs, runs the script and removes the support folder again, writing the
// steps to the setup trace log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/DialogRuntime.h"
#include "interpreter/ScriptRun.h"
#include "platform/Platform.h"
#include "platform/Ui.h"
#include "script/ExitCodes.h"

namespace tovrin {

// The parts of the engine start-up calls that land with their own subsystems; each is optional
// and does nothing when absent.
struct StartupHooks {
  // What draws the wizard dialogs; none: Display Dialog is not available.
  dialogs::DialogHost* dialogHost = nullptr;
  // Everything else the run needs from the subsystems (dialogs, translations, ...).
  std::function<void(ScriptServices&)> completeServices;
};

// The machine lock a setup holds on its support folder (TEMP\kazN) while it runs. A support
// folder whose lock nobody holds was left by a setup that was cut off; the next setup to start
// removes it.
std::string SupportFolderLockName(const std::string& folder);

// Runs the engine: arguments are the command line without the program. Returns the process
// exit code.
uint32_t StartEngine(Platform& platform, Ui& ui, const std::vector<std::string>& arguments,
                     const StartupHooks& hooks = {});

}  // namespace tovrin
