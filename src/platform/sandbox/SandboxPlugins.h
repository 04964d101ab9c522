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

// Calls a function of a library that takes no arguments and returns a number (the library's
// DllRegisterServer, ...) through the helper. 127 when the library cannot be loaded or lacks
// the entry, 1114 when the call failed (it crashed).
WinError CallLibraryEntry(const std::string& helperPath, const std::string& hostPath,
                          const std::string& entry, const std::string& machineFolder,
                          int32_t& value);

// The helper's side: serves one call on descriptor 3 and returns the process's exit code.
int ServePluginCall();

}  // namespace tovrin::sandbox
