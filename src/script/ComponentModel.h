// The components (features) of the product: which exist, which the user selected, which are
// hidden or fixed, how much space each needs, and the feature selection file that carries the
// selections from one run to the next. The dialogs' feature tree, the installation and
// maintenance detection all work on this one model.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bitness.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"

namespace tovrin {

class TVariableManager;

// The part of the product that belongs to no feature; every run defines it, selected, and the
// feature tree never shows it.
inline constexpr std::string_view kPredefinedComponent = "KUVO-PREDEF-COMPONENT";

// Names compare ignoring case. A name with backslashes is a child: the text before the last
// backslash names its parent. Every method takes the model's lock: the dialogs and the
// installation read it from other threads.
class ComponentModel {
 public:
  // Everything the model holds, as lists (states and descriptions in step with names; sizes as
  // pairs of name and size).
  struct Lists {
    std::vector<std::string> names;
    std::vector<std::string> states;
    std::vector<std::string> descriptions;
    std::vector<std::string> sizes;
    std::vector<std::string> deleted;
    std::vector<std::string> hidden;
    std::vector<std::string> fixed;
  };

  void Clear();
  // The sizes the build computed (pairs of name and size), replacing the sizes list.
  void SetSizes(std::vector<std::string> pairs);
  Lists Snapshot() const;
  // Appends lists as they stand (the replace mode of a feature selection file).
  void Append(const Lists& lists, bool withSizes);

  // Defines a component, or redefines one: a redefinition brings a deleted component back and
  // replaces its description, but keeps its selection.
  void DefineComponent(std::string_view name, std::string_view description, bool selected);
  // A name that is not defined is ignored.
  void SetComponentState(std::string_view name, bool selected);
  // Sets the size of a defined component; false when it is not defined.
  bool SetComponentSpace(std::string_view name, int64_t size);
  void SetChoice(std::string_view name, bool changeable);
  void SetVisibility(std::string_view name, bool visible);
  void DeleteComponent(std::string_view name);
  // Copies the size entry of one name to another when it is not 0 (a translated name keeps the
  // size the build computed for the untranslated one).
  void CopySize(std::string_view from, std::string_view to);
  // For each name the states of every defined component of that name (a merge of selections).
  void MergeStates(const std::vector<std::string>& names, const std::vector<std::string>& states);
  void ReplaceFlags(std::vector<std::string> deleted, std::vector<std::string> hidden,
                    std::vector<std::string> fixed);

  bool Exists(std::string_view name) const;
  bool IsSelected(std::string_view name) const;
  // The component or one of its parents is hidden (fixed).
  bool IsHidden(std::string_view name) const;
  bool IsFixed(std::string_view name) const;
  std::string Description(std::string_view name) const;
  // 0 for a component without a size entry.
  int64_t ComponentSize(std::string_view name) const;
  // The sizes of the selected components, less what an earlier installation occupies already.
  int64_t RequiredSpace() const;
  void SetOccupiedSpace(int64_t space);
  int64_t OccupiedSpace() const;
  // The sum of the sizes of the selected components.
  int64_t SelectedSpace() const;

 private:
  // Index of the name in names_, or -1. Callers hold the lock.
  int64_t Find(std::string_view name) const;
  // Index of the size line of the name (a name position of the pairs), or -1.
  int64_t FindSize(std::string_view name) const;
  bool SelectedAt(size_t index) const;
  int64_t SizeOf(std::string_view name) const;
  bool ListedWithParents(const std::vector<std::string>& list, std::string_view name) const;

  mutable std::mutex mutex_;
  Lists lists_;
  int64_t occupied_ = 0;
};

// What a feature selection file carries besides the model: the variables, the persistent
// variables and the 64-bit mode.
struct SelectionContext {
  TVariableManager& vars;
  std::vector<std::string>& persistentVariables;
  Bitness& sixtyFourBitMode;
};

// Writes the feature selection file whole: through a temporary file in the same folder that
// then replaces it, so that a failure never leaves half a file. cacheFolder is the line that
// names the engine cache folder (empty when a script saves the selections).
WinError SaveFeatureSelections(FileSystem& files, TextCodec& codec, std::string_view path,
                               const ComponentModel& model, const SelectionContext& context,
                               std::string_view cacheFolder);

// At the end of a run: the persistent variables of the file at path, written by an
// installation, get their current values; its sections, folders and cache line stay.
WinError UpdatePersistentVariables(FileSystem& files, TextCodec& codec, std::string_view path,
                                   const SelectionContext& context);

enum class SelectionLoadMode {
  Merge,               // states of defined components, flags, variables (a script's load)
  Replace,             // lists appended as they are, sizes ignored
  ReplaceKeepingSizes  // lists appended with their sizes
};

// Reads a feature selection file into the model and the variables. Returns false when the file
// cannot be read (nothing changes then). cacheFolder receives the engine cache line.
bool LoadFeatureSelections(FileSystem& files, TextCodec& codec, std::string_view path,
                           SelectionLoadMode mode, ComponentModel& model,
                           const SelectionContext& context, std::string* cacheFolder = nullptr);

}  // namespace tovrin
