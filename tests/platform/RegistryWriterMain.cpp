// Test helper: adds COUNT values NAMEi = i under HKLM\SOFTWARE\Stress of a machine, one
// registry call each, as a process of its own.
#include <cstdlib>
#include <iostream>

#include "platform/sandbox/SandboxPlatform.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: registry-writer MACHINE PREFIX COUNT\n";
    return 2;
  }
  try {
    tovrin::sandbox::SandboxOptions options;
    options.machineFolder = argv[1];
    tovrin::sandbox::SandboxPlatform platform(options);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      const tovrin::WinError err = platform.Reg().WriteValue(
          tovrin::RegRoot::LocalMachine, "SOFTWARE\\Stress", argv[2] + std::to_string(i),
          tovrin::RegValue::Dword(static_cast<uint32_t>(i)));
      if (err != tovrin::kErrorSuccess) {
        std::cerr << "value " << i << ": " << tovrin::WinErrorMessage(err) << "\n";
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
