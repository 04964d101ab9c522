// Maintenance detection: before the first statement the engine works out whether this run
// installs the product for the first time, and names the engine cache folder where the build
// keeps its copy. The product identity and the folders it finds stay for the whole run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "script/CompiledScript.h"
#include "script/ComponentModel.h"
#include "script/PredefinedVariables.h"
#include "script/VariableManager.h"

namespace tovrin {

struct ProductState {
  std::string productCode;
  std::string revisionCode;
  std::string productName;
  std::string dataFolder;           // where the media are
  std::string defaultTargetFolder;  // program files + product name, with a trailing backslash
  // What an installation saved for its maintenance runs: its shortcut (pin) list and its
  // parameter list.
  std::vector<std::string> shortcutList;
  std::vector<std::string> parameterList;
};

// The build cache folders the registrations of the product name, the machine's first: the
// cache registration, or (when an uninstall was cut off after it went) an entry of the list of
// programs, under the product code or the product's name. Only folders that exist.
std::vector<std::pair<RegRoot, std::string>> RegisteredCacheFolders(Platform& platform,
                                                                    std::string_view productCode,
                                                                    std::string_view productName);

// Whether this build of the product is installed natively: its installation logs are in its
// build cache folder (cache, with a trailing backslash) or in the folder its registration names,
// and that registration names a folder of this build.
bool InstalledNatively(Platform& platform, const ProductState& product, const std::string& cache);

// The identity from the script, or from "instance.dat" beside the executable (its first three
// lines: product code, revision code, product name; a file in the ANSI code page).
ProductState ReadProductIdentity(FileSystem& files, TextCodec& codec, const CompiledScript& script,
                                 std::string_view exePath);

// Sets the variables of maintenance detection and prepares the component model: a maintenance
// run (this build is installed natively) gets back what the installation saved in its engine
// cache; a first installation starts afresh. administrator: the result of the administrator
// test.
void Bootstrap(Platform& platform, const CompiledScript& script, const RunFacts& facts,
               TVariableManager& vars, ComponentModel& components, ProductState& product,
               bool administrator, const SelectionContext& selections);

// The folder under which each build of the product keeps its cached setup, with a trailing
// backslash: OVERRIDECACHE when set, else the folder of a registration of this very build,
// else the machine's (allUsers) or the user's application data folder.
std::string EngineCacheRoot(Platform& platform, const TVariableManager& vars,
                            const ProductState& product, bool allUsers);

// UNINSTALLLINK and ENGINECACHE for the current ALLUSERS, as they are kept before every
// statement.
void RefreshCacheVariables(Platform& platform, const CompiledScript& script, TVariableManager& vars,
                           const ProductState& product, std::string_view exePath);

}  // namespace tovrin
