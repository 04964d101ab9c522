// The engine's hot paths, one by one, with Google Benchmark: the parameter store, expansion of
// realistic texts, the variable store under a concurrent writer, the statement loop, a change
// packed and recorded in the installation log, the form reader, and opening a machine with a
// large registry.
#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/FormStream.h"
#include "interpreter/ScriptRun.h"
#include "native/ChangeList.h"
#include "native/InstallLogs.h"
#include "platform/sandbox/IconvTextCodec.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"
#include "tools/build/Dialogs.h"

namespace tovrin {
namespace {

// A store as a real product has it: the engine's variables and the script's own.
void FillVariables(TVariableManager& vars) {
  for (int i = 0; i < 300; ++i)
    vars.SetValue("SETTING_" + std::to_string(i), "value " + std::to_string(i));
  vars.SetValue("TARGETDIR", "$PROGRAMFILES$\\$COMPANY$\\$TITLE$\\");
  vars.SetValue("PROGRAMFILES", "C:\\Program Files (x86)");
  vars.SetValue("COMPANY", "Acme Examples");
  vars.SetValue("TITLE", "Hello World");
  vars.SetValue("VERSION", "1.0.0");
  vars.SetValue("NEWLINE", "\r\n");
}

void BM_GetParameter(benchmark::State& state) {
  test::ScriptBuilder builder;
  for (int i = 0; i < 2000; ++i)
    builder.Add("Set Variable", {"NAME" + std::to_string(i), "value $TITLE$ " + std::to_string(i)});
  const CompiledScript script = builder.Build();
  std::mt19937 random(1);
  std::uniform_int_distribution<size_t> pick(0, script.StatementCount() - 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(script.Parameter(pick(random), 2));
}
BENCHMARK(BM_GetParameter);

void BM_Expand(benchmark::State& state) {
  TVariableManager vars;
  FillVariables(vars);
  const std::string text =
      "Setup installs $TITLE$ $VERSION$ into the following folder:$NEWLINE$$NEWLINE$"
      "$TARGETDIR$$NEWLINE$To install into another folder, type it or click Browse.";
  for (auto _ : state)
    benchmark::DoNotOptimize(vars.Expand(text));
}
BENCHMARK(BM_Expand);

void BM_ExpandPath(benchmark::State& state) {
  TVariableManager vars;
  FillVariables(vars);
  for (auto _ : state)
    benchmark::DoNotOptimize(vars.ExpandPath("$TARGETDIR$\\\\bin\\\\$TITLE$.exe"));
}
BENCHMARK(BM_ExpandPath);

// The interpreter reads while a worker thread publishes its progress.
void BM_VariableReadsUnderAWriter(benchmark::State& state) {
  TVariableManager vars;
  FillVariables(vars);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
      vars.SetValue("KUVO_thProgress", std::to_string(i % 100));
  });
  for (auto _ : state)
    benchmark::DoNotOptimize(vars.GetValue("SETTING_150"));
  stop = true;
  writer.join();
}
BENCHMARK(BM_VariableReadsUnderAWriter);

// A While loop of arithmetic, an assignment and a test: six statements an iteration.
void BM_StatementLoop(benchmark::State& state) {
  const int64_t iterations = state.range(0);
  test::ScriptBuilder builder;
  builder.Add("Set Variable", {"I", "0"})
      .Add("While", {"I", "2", std::to_string(iterations - 1), "TRUE"})
      .Add("Mathematics", {"$I$", "1", "0", "I"})
      .Add("Set Variable", {"FLAG", "TRUE"})
      .Add("If", {"FLAG", "0", "TRUE", "FALSE"})
      .Add("End")
      .Add("Wend");
  const CompiledScript script = builder.Build();
  test::TestMachine machine;
  test::RecordingUi ui;
  CommandTable commands = BuiltCommands();
  for (auto _ : state) {
    TVariableManager vars;
    ScriptServices services(machine.platform(), ui);
    services.facts.exePath = "C:\\Media\\setup.exe";
    services.facts.tempFolder = "C:\\Users\\user\\AppData\\Local\\Temp\\";
    ScriptRun run(script, vars, services, commands);
    benchmark::DoNotOptimize(run.Run());
  }
  state.SetItemsProcessed(state.iterations() * iterations * 6);
}
BENCHMARK(BM_StatementLoop)->Arg(20000)->Unit(benchmark::kMillisecond);

// One file's change: its parameters packed for the queue, its undo element written to the
// journal of the installation logs.
void BM_PackAndLogAChange(benchmark::State& state) {
  test::ScriptBuilder builder;
  builder.Add("Create Folder", {"$TARGETDIR$\\\\docs"});
  const CompiledScript script = builder.Build();
  TVariableManager vars;
  FillVariables(vars);
  test::TestMachine machine;
  sandbox::IconvTextCodec codec(1252, 437);
  native::InstallLogs logs(machine.files(), codec);
  native::ChangeSpool spool;
  const std::string base = "C:\\ProgramData\\Bench\\{0D5A7C31-6B2E-4F1A-9C8D-3E4F5A6B7C8D}";
  uint64_t n = 0;
  for (auto _ : state) {
    const std::vector<std::string> packed =
        native::PackChangeParameters("Create Folder", script, vars, 0, {});
    spool.Append({"Create Folder", 1, packed.empty() ? "" : packed[0], Bitness::Win32});
    logs.Record(base, {"Delete File",
                       {"C:\\Program Files (x86)\\Hello World\\f" + std::to_string(n++) + ".dat"},
                       1,
                       Bitness::Win32});
  }
}
BENCHMARK(BM_PackAndLogAChange);

void BM_FormReader(benchmark::State& state) {
  std::string form;
  for (const auto& [file, contents] : build::DefaultDialogFiles()) {
    if (file == "Components.dfm") form = contents;
  }
  sandbox::IconvTextCodec codec(1252, 437);
  for (auto _ : state)
    benchmark::DoNotOptimize(dialogs::ReadForm(form, codec, "Components.dfm"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(form.size()));
}
BENCHMARK(BM_FormReader);

// A machine whose registry holds 100,000 more keys: 100 keys of 1,000 subkeys each.
class BigRegistry {
 public:
  BigRegistry() {
    std::unique_ptr<RegKey> key;
    machine_.reg().CreateKey(RegRoot::LocalMachine, "SOFTWARE\\Bench", RegView::View64, key);
    machine_.platform().machine().db().Exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
        "INSERT INTO reg_keys(parent, name, fold) SELECT b.id, 'Group ' || i, 'GROUP ' || i "
        "FROM n, (SELECT id FROM reg_keys WHERE fold = 'BENCH') AS b;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
        "INSERT INTO reg_keys(parent, name, fold) SELECT g.id, 'Key ' || i, 'KEY ' || i "
        "FROM n, (SELECT id FROM reg_keys WHERE fold LIKE 'GROUP %') AS g;");
  }
  const std::string& folder() const { return machine_.folder(); }
  sandbox::MachineDb& db() { return machine_.platform().machine().db(); }

 private:
  test::TestMachine machine_;
};

// Opening the machine, which checks its registry every time.
void BM_OpenMachineOf100000Keys(benchmark::State& state) {
  BigRegistry big;
  for (auto _ : state)
    benchmark::DoNotOptimize(sandbox::Machine::Open(big.folder()));
}
BENCHMARK(BM_OpenMachineOf100000Keys)->Unit(benchmark::kMillisecond);

// That check alone.
void BM_CheckRegistryTreeOf100000Keys(benchmark::State& state) {
  BigRegistry big;
  for (auto _ : state)
    sandbox::CheckRegistryTree(big.db(), big.folder());
}
BENCHMARK(BM_CheckRegistryTreeOf100000Keys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrin

BENCHMARK_MAIN();
