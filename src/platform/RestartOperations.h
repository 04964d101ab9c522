// File renames and deletes that wait for the next restart, kept where Windows keeps them: the
// value PendingFileRenameOperations of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager,
// pairs of "\??\source" and "\??\target" ("!\??\target" replaces, "" deletes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Registry.h"

namespace tovrin {

struct RestartOperation {
  std::string source;
  std::string target;  // empty: delete source
};

// Schedules source to replace target at the next restart (target empty: source is deleted).
WinError ScheduleMoveAtRestart(Registry& reg, std::string_view source, std::string_view target);
std::vector<RestartOperation> PendingRestartOperations(Registry& reg);
// What a restart does: carries out every pending operation in order and clears the list.
// Returns the operations that failed, with why.
std::vector<std::string> CarryOutRestartOperations(Registry& reg, FileSystem& files);
// What the first logon after a restart does, as programs of the machine: the machine's RunOnce
// commands (both views) one after another, each removed before it runs unless its name begins
// with "!" (then after); then the user's RunOnce commands (removed) and the Run commands of the
// machine and the user, side by side; returns when all have ended. A line per command: the
// command, or why it could not start.
std::vector<std::string> LogonCommands(Registry& reg, Process& process);

}  // namespace tovrin
