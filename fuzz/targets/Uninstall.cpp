// An uninstall run from installation logs: the input is the logs (cut at each 0x1E byte into
// the elements, data, weight and bitness files, as for InstallLogs), which no ledger vouches
// for, as with logs written before logs were bound. Whatever they say, the uninstall may change
// only the machine's own drives: a folder outside the machine, reached by a host path, by ".."
// or through a link the product's folder holds, keeps every file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"
#include "native/InstallLogs.h"
#include "native/NativeEngine.h"
#include "platform/EventLoop.h"
#include "script/CompiledScript.h"
#include "script/EngineError.h"
#include "script/VariableManager.h"

namespace tovrin::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBase = "C:\\FuzzUninstall\\{PRODUCT}";

// What one process keeps from input to input: the engine's services on the fuzz machine.
struct Engine {
  sandbox::SandboxPlatform& machine = FuzzMachine();
  HeadlessEventLoop loop{machine.Time()};
  CompiledScript script;
  TVariableManager vars;
  native::EngineServices services{script, vars, machine, loop};
  native::InstallLogs logs{machine.Files(), machine.Codec()};

  Engine() {
    services.operations = &native::BuiltOperations();
    services.logs = &logs;
    // Nobody answers: a step that fails is passed over, as in a silent run that ignores errors.
    vars.SetSilent(true);
    vars.SetValue("NATIVE_ERROR", "IGNORE");
    vars.SetValue("PRODUCTCODE", "{11111111-2222-3333-4444-555555555555}");
  }
};

// Files outside the machine that the logs' paths can reach: C:\Product\Link is a link to the
// folder that holds them.
const std::string& Outside() {
  static const std::string folder = ScratchFolder() + "/outside";
  return folder;
}

void Prepare(sandbox::SandboxPlatform& machine) {
  EmptyHostFolder(MachineHostPath("C:\\FuzzUninstall"));
  EmptyHostFolder(Outside());
  std::error_code ec;
  fs::create_directories(Outside() + "/inner", ec);
  for (const char* name : {"/keep.txt", "/inner/deep.txt"}) {
    if (!std::ofstream(Outside() + name).put('x')) Fail(__FILE__, __LINE__, "cannot write");
  }
  const std::string product = MachineHostPath("C:\\Product");
  EmptyHostFolder(product);
  fs::create_directories(product + "/sub", ec);
  fs::create_directory_symlink(Outside(), product + "/Link", ec);
  if (ec) Fail(__FILE__, __LINE__, "cannot make the link: " + ec.message());
  FileSystem& files = machine.Files();
  for (const char* path : {"C:\\Product\\a.txt", "C:\\Product\\sub\\b.txt"}) {
    if (files.WriteFile(path, "x") != kErrorSuccess) Fail(__FILE__, __LINE__, "cannot write");
  }
}

}  // namespace

void FuzzUninstall(std::string_view input) {
  static Engine engine;
  Prepare(engine.machine);
  FileSystem& files = engine.machine.Files();
  constexpr std::string_view kSuffixes[] = {native::kElementsSuffix, native::kDataSuffix,
                                            native::kWeightSuffix, native::kBitnessSuffix};
  const std::vector<std::string_view> pieces = SplitInput(input, '\x1E', std::size(kSuffixes));
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (files.WriteFile(kBase + std::string(kSuffixes[i]), pieces[i]) != kErrorSuccess) {
      Fail(__FILE__, __LINE__, "cannot write the logs");
    }
  }
  try {
    native::TNativeThread t(engine.services, "UNINSTALL", 0, {}, 1, {}, Bitness::Win32);
    t.SetPlaces(kBase, "C:\\FuzzUninstall\\Media", "C:\\FuzzUninstall\\Temp");
    (*native::BuiltOperations().Find("UNINSTALL"))(t);
  } catch (const EngineError& e) {
    Refused(e);  // logs refused: nothing of them was done
  }
  for (const char* name : {"/keep.txt", "/inner/deep.txt"}) {
    std::string bytes;
    std::ifstream in(Outside() + name, std::ios::binary);
    std::getline(in, bytes);
    FUZZ_CHECK(in.good() || in.eof(),
               std::string("the uninstall deleted a file outside the machine: outside") + name);
    FUZZ_CHECK(bytes == "x",
               std::string("the uninstall changed a file outside the machine: outside") + name);
  }
  const std::string& folder = engine.machine.machine().folder();
  for (const char* name : {"/machine.ini", "/registry.db"}) {
    FUZZ_CHECK(fs::exists(folder + name),
               std::string("the uninstall deleted the machine's own ") + (name + 1));
  }
}

}  // namespace tovrin::fuzz
