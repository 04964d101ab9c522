// The component commands: define the product's features, change and read their states and
// sizes, and save or load the selections.
#include "formats/Text.h"
#include "interpreter/Conditions.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

void DefineComponentCommand(Statement& st) {
  ScriptRun& run = st.run();
  const std::string name = st.Expanded(1);
  // When translation is on, the size computed by the build under the stored, untranslated name is
  // copied to the translated name first. Get Component Space then finds the size under the name
  // the run actually uses.
  if (run.services().translate) {
    // The build computed the size under the untranslated name.
    run.components.CopySize(run.vars().Expand(st.Stored(1)), name);
  }
  run.components.DefineComponent(name, st.Expanded(3), st.Flag(2));
}

void SetComponentState(Statement& st) {
  st.run().components.SetComponentState(st.Expanded(1), st.Flag(2));
}

void SetComponentSpace(Statement& st) {
  // A size that does not parse as a 64-bit integer makes the statement do nothing, with no error.
  if (const auto size = ToInt64(st.Expanded(2))) {
    st.run().components.SetComponentSpace(st.Expanded(1), *size);
  }
}

void SetComponentChoice(Statement& st) {
  st.run().components.SetChoice(st.Expanded(1), st.Flag(2));
}

void SetComponentVisibility(Statement& st) {
  st.run().components.SetVisibility(st.Expanded(1), st.Flag(2));
}

void DeleteComponent(Statement& st) {
  st.run().components.DeleteComponent(st.Expanded(1));
}

void GetComponentState(Statement& st) {
  // Writes the component's selection state as boolean text into the variable named by parameter 2.
  st.SetResult(2, BoolText(st.run().components.IsSelected(st.Expanded(1))));
}

void GetComponentSpace(Statement& st) {
  const ComponentModel& components = st.run().components;
  const std::string name = st.Expanded(1);
  // An empty name asks for the space the whole selection requires; any other name asks for that
  // component's own size. Either number is written as decimal text.
  const int64_t size = name.empty() ? components.RequiredSpace() : components.ComponentSize(name);
  st.SetResult(2, std::to_string(size));
}

void SaveFeatureSelectionsCommand(Statement& st) {
  ScriptRun& run = st.run();
  const std::string path = st.Expanded(1);
  const WinError err = SaveFeatureSelections(run.platform().Files(), run.platform().Codec(), path,
                                             run.components, run.Selections(), "");
  // A failed save ends the statement with an EngineError that names the path and the system's
  // error message.
  if (err != kErrorSuccess) {
    throw EngineError("Cannot save the feature selections to " + path + ": " +
                      WinErrorMessage(err));
  }
}

void LoadFeatureSelectionsCommand(Statement& st) {
  ScriptRun& run = st.run();
  FileSystem& files = run.platform().Files();
  const std::string path = st.Expanded(1);
  // A missing file is not an error: the statement returns with the selections unchanged. A file
  // that exists but cannot be loaded throws.
  if (!files.FileExists(path)) return;
  // Merge mode is requested, so loaded selections are combined into the current components and
  // selections instead of replacing the state outright.
  if (!LoadFeatureSelections(files, run.platform().Codec(), path, SelectionLoadMode::Merge,
                             run.components, run.Selections())) {
    throw EngineError("Cannot read the feature selections from " + path);
  }
}

}  // namespace

// Handlers are keyed by the command names statements carry, so each name here must match the
// catalogue's spelling exactly.
void RegisterComponentCommands(CommandTable& table) {
  table.Register("Define Component", DefineComponentCommand);
  table.Register("Set Component State", SetComponentState);
  table.Register("Set Component Space", SetComponentSpace);
  table.Register("Set Component Choice", SetComponentChoice);
  table.Register("Set Component Visibility", SetComponentVisibility);
  table.Register("Delete Component", DeleteComponent);
  table.Register("Get Component State", GetComponentState);
  table.Register("Get Component Space", GetComponentSpace);
  table.Register("Save Feature Selections", SaveFeatureSelectionsCommand);
  table.Register("Load Feature Selections", LoadFeatureSelectionsCommand);
}

}  // namespace tovrin
