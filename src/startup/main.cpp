// tovrin-engine: the setup engine. A setup is a copy of it with a compiled script appended.
#include <iostream>

#include "platform/sandbox/ConsoleUi.h"
#include "platform/sandbox/SandboxPlatform.h"
#include "startup/kazstub.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  tovrin::sandbox::ConsoleUi ui(std::cerr);
  uint32_t code = tovrin::kExitRuntimeError;
  try {
    tovrin::sandbox::SandboxOptions options;  // the engine is a 32-bit program of the machine
    tovrin::sandbox::SandboxPlatform platform(options);
    code = tovrin::StartEngine(platform, ui, arguments);
  } catch (const std::exception& e) {
    std::cerr << "tovrin-engine: cannot open the machine: " << e.what() << "\n";
  }
  // A Linux parent sees only the low 8 bits of the exit status; the whole Windows exit code is
  // the last line on standard error when it does not fit.
  if (code > 255) std::cerr << "exit code: " << code << std::endl;
  return static_cast<int>(code & 0xFF);
}
