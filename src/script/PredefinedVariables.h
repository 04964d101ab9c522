// The variables the engine defines before the first statement: its settings, the setup's state,
// the paths of the run and the facts of the machine, user and product, in the order a run sets
// them, and the ones it keeps current before every statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "script/CompiledScript.h"
#include "script/VariableManager.h"

namespace tovrin {

// What start-up found out before the run: the paths and texts the variables are made of.
struct RunFacts {
  std::string exePath;           // the executable
  std::string tempFolder;        // the engine's temporary folder, with a trailing backslash
  std::string supportFolder;     // the support folder, with a trailing backslash
  std::string dataFolder;        // the media folder beside the executable
  std::string installerPackage;  // the installer package in the support folder
  std::string packagePath;       // "/m=", or empty
  std::string groupPolicyPath;   // "/g=", or empty
  std::string commandLineText;   // the command line without the program
};

// The validation pass's starting set: every predefined variable but the thread bridge, with the
// values a script may test before assigning them.
void DefineValidationVariables(TVariableManager& vars);

// The worker-thread bridge, set without a source.
void SetThreadVariables(TVariableManager& vars, uint64_t tickCount);

// "TRUE" when the user is an administrator and, on Windows Vista and later, the process runs
// elevated.
bool IsAllUsersAdministrator(Platform& platform);

// TARGETDIR, STARTMENU and ALLUSERS before maintenance detection.
void PreInitialization(TVariableManager& vars, std::string_view productName, bool administrator);

// The settings, state, paths and facts, with the source "Initialization", in the order of a run.
// silent: the run's silent flag; tracePath: the trace log, or empty.
void SetInitializationVariables(TVariableManager& vars, Platform& platform,
                                const CompiledScript& script, std::string_view productName,
                                const RunFacts& facts, bool silent, std::string_view tracePath);

// Deletes the entries that resume this product's setup after a restart (Run and RunOnce, the
// user's then the machine's), named after the first 8 characters of the product code.
void RemoveResumeEntries(Registry& registry, std::string_view productCode);

// The NAME=VALUE arguments of the command line, stored as written; they win over what the
// engine set before.
void InjectCommandLine(TVariableManager& vars);

// DATE and TIME from the clock, in the user's locale.
void RefreshDateAndTime(TVariableManager& vars, Platform& platform);

}  // namespace tovrin
