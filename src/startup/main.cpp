// tovrin-engine: the setup engine. A setup is a copy of it with a compiled script appended.
#include <cstdlib>
#include <iostream>

#include "dialogs/HeadlessHost.h"
#include "platform/sandbox/Host.h"
#include "platform/sandbox/SandboxPlatform.h"
#include "startup/kazstub.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  uint32_t code = tovrin::kExitRuntimeError;
  try {
    tovrin::sandbox::SandboxOptions options;  // the engine is a 32-bit program of the machine
    tovrin::sandbox::SandboxPlatform platform(options);
    // An unattended run plays its answers. The file is named as TOVRIN_MACHINE is, by a host
    // path, relative to the folder the setup was started from.
    std::optional<tovrin::dialogs::Answers> answers;
    if (const char* file = std::getenv("TOVRIN_ANSWERS"); file && *file) {
      std::string text;
      const std::string path = tovrin::sandbox::host::Absolute(file);
      if (const tovrin::WinError err = platform.Files().ReadFile(path, text); err != 0) {
        std::cerr << "tovrin-engine: cannot read the answers " << file << ": "
                  << tovrin::WinErrorMessage(err) << "\n";
        return 2;
      }
      answers = tovrin::dialogs::ParseAnswers(text, file);  // UTF-8, as authors write it
    }
    tovrin::dialogs::HeadlessHost host(std::cerr, std::move(answers));
    tovrin::StartupHooks hooks;
    hooks.dialogHost = &host;
    code = tovrin::StartEngine(platform, host, arguments, hooks);
  } catch (const std::exception& e) {
    std::cerr << "tovrin-engine: " << e.what() << "\n";
  }
  // A Linux parent sees only the low 8 bits of the exit status; the whole Windows exit code is
  // the last line on standard error when it does not fit.
  if (code > 255) std::cerr << "exit code: " << code << std::endl;
  return static_cast<int>(code & 0xFF);
}
