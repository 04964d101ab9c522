// machine.ini, the profile of a sandbox machine, as every program that opens the machine reads
// it: the input is the file. A profile that reads is written as a new machine's machine.ini,
// which must read again to the same profile.
#include <stdexcept>

#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/sandbox/Profile.h"

namespace tovrin::fuzz {

void FuzzMachineIni(std::string_view input) {
  sandbox::MachineProfile profile;
  try {
    profile = sandbox::MachineProfile::FromIni(input);
  } catch (const std::runtime_error& e) {
    Refused(e);
    return;
  }
  for (const char* fact : {"DotNetVersions", "SystemRestore", "Unknown"})
    profile.Fact(fact);
  const std::string written = profile.ToIni();
  sandbox::MachineProfile back;
  try {
    back = sandbox::MachineProfile::FromIni(written);
  } catch (const std::runtime_error& e) {
    Fail(__FILE__, __LINE__, std::string("a written machine.ini does not read: ") + e.what());
  }
  FUZZ_CHECK(back.ToIni() == written, "a written machine.ini reads as another profile");
}

}  // namespace tovrin::fuzz
