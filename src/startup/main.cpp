// tovrin-engine: the setup engine. A setup is a copy of it with a compiled script appended.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "dialogs/HeadlessHost.h"
#include "dialogs/qt/QtModule.h"
#include "formats/WinPath.h"
#include "platform/HostPlatform.h"
#include "startup/CommandLine.h"
#include "startup/Startup.h"

namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The Qt host's module, from the engine's folder. It stays loaded until the process ends: the
// toolkit does not take being unloaded well. Null when it cannot be loaded; then the run goes
// on without windows, unless they were asked for.
tovrin::dialogs::CreateQtHostFunction LoadQtModule(tovrin::Platform& platform, bool required) {
  tovrin::Process& process = platform.CurrentProcess();
  const std::string path =
      tovrin::winpath::AddTrailingBackslash(tovrin::winpath::Parent(process.ExecutablePath())) +
      tovrin::kQtModuleName;
  std::unique_ptr<tovrin::Library> module;
  const tovrin::WinError err = process.LoadLibrary(path, module);
  void* entry = module ? module->Symbol(tovrin::dialogs::kQtModuleEntry) : nullptr;
  if (!entry) {
    std::cerr << "tovrin-engine: the dialogs cannot be drawn: " << path << " "
              << (err == tovrin::kErrorModuleNotFound ? "is missing"
                  : err != tovrin::kErrorSuccess      ? "cannot be loaded"
                                                      : "is not the engine's Qt host")
              << (required ? "" : "; the run goes on without windows") << "\n";
    return nullptr;
  }
  // Deliberately never unloaded; held where a leak checker sees that it is still in use (and
  // volatile, so that the store is not dropped as never read).
  [[maybe_unused]] static tovrin::Library* volatile kept = nullptr;
  kept = module.release();
  return reinterpret_cast<tovrin::dialogs::CreateQtHostFunction>(entry);
}

// Answers the run never came to mean the answers file and the setup went apart (a dialog
// dropped, a page moved): a run that otherwise succeeded fails with 2, as any other fault of
// what the run was given.
uint32_t CheckAnswersUsed(const tovrin::dialogs::DialogHost& host, uint32_t code) {
  const std::string unused = host.UnusedAnswers();
  if (unused.empty()) return code;
  std::cerr << "tovrin-engine: " << unused << "\n";
  return code == 0 ? 2 : code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == tovrin::kPluginHelperArgument) return tovrin::ServePluginCall();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  uint32_t code = tovrin::kExitRuntimeError;
  try {
    // The engine is a 32-bit program of the machine.
    const std::unique_ptr<tovrin::Platform> host = tovrin::MakeHostPlatform();
    tovrin::Platform& platform = *host;
    // An unattended run plays its answers. The file is named as TOVRIN_MACHINE is, by a host
    // path, relative to the folder the setup was started from.
    std::optional<tovrin::dialogs::Answers> answers;
    if (const char* file = std::getenv("TOVRIN_ANSWERS"); file && *file) {
      std::string text;
      const std::string path = tovrin::HostAbsolutePath(file);
      if (const tovrin::WinError err = platform.Files().ReadFile(path, text); err != 0) {
        std::cerr << "tovrin-engine: cannot read the answers " << file << ": "
                  << tovrin::WinErrorMessage(err) << "\n";
        return 2;
      }
      answers = tovrin::dialogs::ParseAnswers(text, file);  // UTF-8, as authors write it
    }
    // The dialogs are drawn with Qt when someone can see them: not in a silent run, and only
    // with a display (or Qt's offscreen platform, which tests and screenshots use).
    // TOVRIN_UI=qt|headless decides instead.
    const std::string choice = EnvironmentSet("TOVRIN_UI") ? std::getenv("TOVRIN_UI") : "";
    if (!choice.empty() && choice != "qt" && choice != "headless") {
      std::cerr << "tovrin-engine: TOVRIN_UI is qt or headless, not " << choice << "\n";
      return 2;
    }
    const bool silent =
        tovrin::ParseCommandLine(tovrin::BuildRawCommandLine("setup", arguments)).silent;
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const bool display = EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY") ||
                         (qpa && std::string(qpa) == "offscreen");
    if (choice == "qt" && !display && !EnvironmentSet("QT_QPA_PLATFORM")) {
      std::cerr << "tovrin-engine: TOVRIN_UI=qt needs a display (DISPLAY or WAYLAND_DISPLAY) or "
                   "QT_QPA_PLATFORM=offscreen\n";
      return 2;
    }
    tovrin::StartupHooks hooks;
    tovrin::dialogs::CreateQtHostFunction createQtHost = nullptr;
    if (choice == "qt" || (choice.empty() && !silent && display)) {
      createQtHost = LoadQtModule(platform, choice == "qt");
      if (!createQtHost && choice == "qt") return 2;
    }
    if (createQtHost) {
      tovrin::dialogs::QtHostOptions qt;
      qt.out = &std::cerr;
      qt.answers = std::move(answers);
      if (EnvironmentSet("TOVRIN_SCREENSHOTS")) {
        qt.screenshotFolder = tovrin::HostAbsolutePath(std::getenv("TOVRIN_SCREENSHOTS"));
      }
      qt.files = &platform.Files();
      tovrin::Ui* ui = nullptr;
      tovrin::EventLoop* loop = nullptr;
      const std::unique_ptr<tovrin::dialogs::DialogHost> host(createQtHost(&qt, &ui, &loop));
      hooks.dialogHost = host.get();
      hooks.completeServices = [loop](tovrin::ScriptServices& services) { services.loop = loop; };
      code = tovrin::StartEngine(platform, *ui, arguments, hooks);
      code = CheckAnswersUsed(*host, code);
    } else {
      tovrin::dialogs::HeadlessHost host(std::cerr, std::move(answers));
      hooks.dialogHost = &host;
      code = tovrin::StartEngine(platform, host, arguments, hooks);
      code = CheckAnswersUsed(host, code);
    }
  } catch (const std::exception& e) {
    std::cerr << "tovrin-engine: " << e.what() << "\n";
  }
  // A Linux parent sees only the low 8 bits of the exit status; the whole Windows exit code is
  // the last line on standard error when it does not fit.
  if (code > 255) std::cerr << "exit code: " << code << std::endl;
  return static_cast<int>(code & 0xFF);
}
