// Plug-in calls on the sandbox: a plug-in is an ELF shared library, called in a helper process
// (the engine's own executable in its helper mode) that loads it, makes the two calls and
// relays the progress reports over a socket. A Windows library cannot run here: its call is
// recorded in the machine's journal and gives no result.
#pragma once

#include <memory>
#include <string>

#include "platform/Process.h"
#include "platform/sandbox/Machine.h"

namespace tovrin::sandbox {

// The call of a library at hostPath through the helper program at helperPath.
std::shared_ptr<PluginCall> MakeHelperPluginCall(std::string helperPath, std::string hostPath,
                                                 std::string variables, std::string data,
                                                 std::string machineFolder);

// The call of a library's function that takes no arguments and returns a number (the
// library's DllRegisterServer, ...) through the helper: its result is the number in decimal.
std::shared_ptr<PluginCall> MakeHelperEntryCall(std::string helperPath, std::string hostPath,
                                                std::string entry, std::string machineFolder);

// The helper's side: serves one call on descriptor 3 and returns the process's exit code.
int ServePluginCall();

}  // namespace tovrin::sandbox
