// Start-up: takes the engine from process entry to the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/Ui.h"

namespace tovrin {

// Exit codes of start-up.
inline constexpr uint32_t kExitRuntimeError = 11;
inline constexpr uint32_t kExitNoScript = 13;

// Loads the script appended to the engine's own executable and runs it; returns the process
// exit code. arguments: the command line without the program.
uint32_t StartEngine(Platform& platform, Ui& ui, const std::vector<std::string>& arguments);

}  // namespace tovrin
