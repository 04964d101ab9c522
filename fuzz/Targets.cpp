/*
 * Pairs each fuzz function with its name, which the replay test uses as the test name and corpus
 * folder.
 */
#include "fuzz/FuzzTargets.h"

namespace tovrin::fuzz {

const std::vector<Target>& Targets() {
  // Built at the first call, so it is ready even when another file's static initialization reads
  // it first.
  static const std::vector<Target> targets = {
      {"Answers", FuzzAnswers},
      {"Archive", FuzzArchive},
      {"CompiledScript", FuzzCompiledScript},
      {"FileVersion", FuzzFileVersion},
      {"Form", FuzzForm},
      {"IniDocument", FuzzIniDocument},
      {"InstallLogs", FuzzInstallLogs},
      {"MachineIni", FuzzMachineIni},
      {"RegFile", FuzzRegFile},
      {"Rules", FuzzRules},
      {"SetupSource", FuzzSetupSource},
      {"ShellLink", FuzzShellLink},
      {"TypeLib", FuzzTypeLib},
      {"Uninstall", FuzzUninstall},
      {"Xml", FuzzXml},
  };
  return targets;
}

}  // namespace tovrin::fuzz
