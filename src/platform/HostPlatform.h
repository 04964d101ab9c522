// The platform of the host this engine is built for, made without naming it: programs and
// tools outside this folder get their platform here, so that a second backend is a new
// implementation of these functions and nothing else changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace tovrin {

struct HostPlatformOptions {
  // The machine the platform acts on, where the host has more than one (a folder of the host
  // for the sandbox machine); empty for the default one.
  std::string machine;
  // Whether the program sees the machine as a 64-bit process does. The engine is a 32-bit
  // program: it sees the redirected registry and System32.
  bool process64Bit = false;
};

// Throws std::runtime_error, with the reason, when the machine cannot be opened.
std::unique_ptr<Platform> MakeHostPlatform(const HostPlatformOptions& options = {});

// A platform on a fresh machine of its own that goes with the object, for work that must not
// touch the user's machine (the build tool draws one dialog on it).
std::unique_ptr<Platform> MakeScratchPlatform();

// The engine's executable also serves plug-in calls, each in a process of its own: started with
// this as its only argument, it serves one call (on a channel its parent gives it) and ends.
inline constexpr std::string_view kPluginHelperArgument = "--tovrin-plug-in-helper";
int ServePluginCall();

// A text codec of these code pages, for tools that read text without a machine.
std::unique_ptr<TextCodec> MakeTextCodec(uint32_t ansiCodePage, uint32_t oemCodePage);

// The full form of a path that whoever started the program gave (an environment variable, an
// argument), against the folder it was started from.
std::string HostAbsolutePath(std::string_view path);

}  // namespace tovrin
