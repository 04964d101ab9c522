/*
 * Loads the compiled script from the engine's own executable, passing the temp folder and the
 * process id, and runs it with a fresh variable manager. A missing script or any std::exception
 * thrown on the way becomes an exit code, reported in a message box unless the run is silent.
 */
#include "startup/kazstub.h"

#include "interpreter/mscriptexec.h"
#include "script/CompiledScript.h"
#include "script/VariableManager.h"

namespace tovrin {
namespace {

constexpr const char* kStartupTitle = "Tovrin Wizard";

}  // namespace

uint32_t StartEngine(Platform& platform, Ui& ui, const std::vector<std::string>& arguments) {
  (void)arguments;  // the command line is read by the next stage of start-up
  TVariableManager vars;
  // Shared by both failure paths: shows the message only when the variables say the run is not
  // silent, then passes the exit code through unchanged.
  const auto fail = [&](const std::string& message, uint32_t code) {
    if (!vars.Silent())
      ui.MessageBox(message, kStartupTitle, MessageIcon::Error, MessageButtons::Ok);
    return code;
  };
  try {
    FileSystem& files = platform.Files();
    const std::string temp = platform.System().KnownFolderPath(KnownFolder::Temp);
    files.CreateDirectories(temp);
    const std::string exe = platform.CurrentProcess().ExecutablePath();
    std::optional<CompiledScript> script = LoadCompiledScript(
        files, platform.Codec(), exe, temp, platform.CurrentProcess().ProcessId());
    if (!script) return fail("For internal use only", kExitNoScript);
    ScriptServices services{platform, ui};
    return RunScript(*script, vars, services);
  } catch (const std::exception& e) {
    return fail(std::string("Runtime error in install: ") + e.what(), kExitRuntimeError);
  }
}

}  // namespace tovrin
