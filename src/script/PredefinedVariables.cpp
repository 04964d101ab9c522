/*
 * Builds the engine's predefined variables. The validation pass gets every name from three tables
 * with placeholder values. A real run gets them from an ordered table whose values are computed
 * only when each entry is defined. The file also covers the worker-thread bridge, the
 * administrator test, the command line's NAME=VALUE arguments, the removal of restart entries, and
 * the refreshing of DATE and TIME. Run-time values carry the source "Initialization" and
 * validation values carry "Compilation".
 */
#include "script/PredefinedVariables.h"

#include <functional>

#include "formats/Text.h"
#include "formats/WinPath.h"

namespace tovrin {
namespace {

// Shared by SetInitializationVariables and RefreshDateAndTime, so a refreshed DATE or TIME keeps
// the source it first had.
constexpr std::string_view kInitialization = "Initialization";

// Engine settings, setup state and the paths, product and machine facts, as the validation pass
// assumes them.
constexpr std::string_view kSettings[] = {
    "KUVO_TIMEOUT",
    "KUVO_COMPRESS_INSTALLER_CACHE",
    "KUVO_DISABLE_ROLLBACK",
    "KUVO_DISABLE_VISTA_RESTART_MANAGER",
    "CHARSET_OVERRIDE",
    "NATIVE_ENGINE",
    "NATIVE_LOGGING",
    "NATIVE_ROLLBACK",
    "NATIVE_ERROR",
    "NATIVE_OVERWRITE",
    "NATIVE_OVERWRITE_OLDER",
    "NATIVE_PROGRESS",
    "DELAYUNTIL_APPLYCHANGES",
    "NATIVE_OVERRIDE_PERMISSIONS",
    "NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS",
    "IISHOST",
    "OVERRIDECACHE",
    "KUVOLOGO",
    "ABORTONERROR",
    "SAVEDATA",
    "PROGRESSMODE",
    "PROGRESSTEXT",
    "PROGRESS",
    "CUSTOM_TASKBAR_PROGRESS_ENABLED",
    "CUSTOM_TASKBAR_PROGRESS_PERCENT",
    "CUSTOM_TASKBAR_PROGRESS_MAX",
};
constexpr std::string_view kState[] = {
    "ABORT",     "ABORTEDONERROR", "LASTERROR", "LICENSE",  "COPYWEBLOCK",  "REBOOTCOMPUTER",
    "REBOOTNOW", "RUNAPP",         "WIZARD",    "SELECTED", "WINDOWHANDLE", "COMPLETE",
    "MINIMUM",   "PERSONALIZED",   "MODIFY",    "REPAIR",   "REMOVE",       "ADVERTISE",
    "GLASS",     "SILENT",         "LOGGED",    "CMDLINE",  "LANGUAGE",     "DATE",
    "TIME",      "NEWLINE",
};
constexpr std::string_view kPaths[] = {
    "EXEFILE",      "EXEDIR",
    "ROOTDIR",      "SFXPATH",
    "SFXFILE",      "GPOPATH",
    "SETUPPATH",    "TEMPDIR",
    "SUPPORTDIR",   "MSIFILE",
    "TITLE",        "COMPANY",
    "VERSION",      "USERNAME",
    "USERCOMPANY",  "ALLUSERS",
    "TARGETDIR",    "STARTMENU",
    "PRODUCTCODE",  "REVISIONCODE",
    "ENGINECACHE",  "UNINSTALLLINK",
    "DATADIR",      "MAINTENANCE",
    "NEEDSUPGRADE", "RECOMMENDEDUPGRADE",
    "NEWINSTANCE",  "NATIVE_OLDLOG",
};

// Only a few names get a non-empty validation value: the listed ones "FALSE", NATIVE_ROLLBACK
// "TRUE", NATIVE_ERROR and NATIVE_OVERWRITE "PROMPT", NATIVE_PROGRESS "0". For example, ABORT
// matches none of these and starts empty here, although a run defines it as "FALSE".
std::string ValidationValue(std::string_view name) {
  for (std::string_view n :
       {"KUVO_TIMEOUT", "GPOPATH", "SETUPPATH", "NATIVE_ENGINE", "NATIVE_OVERWRITE_OLDER",
        "NATIVE_OVERRIDE_PERMISSIONS", "NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS",
        "DELAYUNTIL_APPLYCHANGES"}) {
    if (name == n) return "FALSE";
  }
  if (name == "NATIVE_ROLLBACK") return "TRUE";
  if (name == "NATIVE_ERROR" || name == "NATIVE_OVERWRITE") return "PROMPT";
  if (name == "NATIVE_PROGRESS") return "0";
  return "";
}

// Below major version 6 the answer is "FALSE" without asking the system; from 6 on, either desktop
// composition or visual themes is enough.
std::string Glass(Platform& platform) {
  if (platform.System().Version().major < 6) return "FALSE";
  return BoolText(platform.System().DesktopComposition() || platform.System().VisualThemes());
}

std::string RegisteredText(Platform& platform, const char* name) {
  // The registered owner lives in the 64-bit view; a 32-bit engine would find nothing in its
  // own.
  RegValue value;
  if (platform.Reg().ReadValue(RegRoot::LocalMachine,
                               "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name, value,
                               RegView::View64) != kErrorSuccess) {
    // Any read failure leaves the variable empty rather than failing initialization.
    return {};
  }
  return value.AsString();
}

// An empty path stays empty instead of being reduced to a parent folder. Otherwise the result is
// the parent with a trailing backslash added.
std::string FolderOf(std::string_view path) {
  if (path.empty()) return {};
  return winpath::AddTrailingBackslash(winpath::Parent(path));
}

// value is a producer, not a string, so registry reads and date formatting run only when the entry
// is actually defined. onlyIfUndefined skips the entry when the name already exists.
struct Initial {
  std::string_view name;
  std::function<std::string()> value;
  bool onlyIfUndefined = false;
};

}  // namespace

// Every name gets the source "Compilation", whatever value ValidationValue returns for it.
void DefineValidationVariables(TVariableManager& vars) {
  for (std::string_view name : kSettings)
    vars.DefineVariable(name, ValidationValue(name), "Compilation");
  for (std::string_view name : kState)
    vars.DefineVariable(name, ValidationValue(name), "Compilation");
  for (std::string_view name : kPaths)
    vars.DefineVariable(name, ValidationValue(name), "Compilation");
}

void SetThreadVariables(TVariableManager& vars, uint64_t tickCount) {
  // The same decimal tick goes into both tick variables, so the last delegate tick and the last
  // active tick start out equal.
  const std::string tick = std::to_string(tickCount);
  vars.SetValue("KUVO_thProgress", "0");
  vars.SetValue("KUVO_thMax", "100");
  vars.SetValue("KUVO_thMin", "0");
  vars.SetValue("KUVO_thProgressText", "");
  vars.SetValue("KUVO_thFinished", "FALSE");
  vars.SetValue("KUVO_thCancelled", "FALSE");
  vars.SetValue("KUVO_IsCancelled", "FALSE");
  vars.SetValue("KUVO_LastDelegateTick", tick);
  vars.SetValue("KUVO_LastActiveTick", tick);
}

bool IsAllUsersAdministrator(Platform& platform) {
  const SystemInfo& system = platform.System();
  // Someone who is not an administrator never counts. Before major version 6 membership is enough;
  // from 6 on, the process must also be elevated.
  if (!system.IsAdministrator()) return false;
  return system.Version().major < 6 || system.IsElevated();
}

void PreInitialization(TVariableManager& vars, std::string_view productName, bool administrator) {
  constexpr std::string_view kSource = "Pre-Initialization";
  vars.DefineVariable("TARGETDIR", "", kSource);
  vars.DefineVariable("STARTMENU", productName, kSource);
  // ALLUSERS follows the caller's administrator flag; TARGETDIR starts empty until later steps set
  // it.
  vars.DefineVariable("ALLUSERS", BoolText(administrator), kSource);
}

void SetInitializationVariables(TVariableManager& vars, Platform& platform,
                                const CompiledScript& script, std::string_view productName,
                                const RunFacts& facts, bool silent, std::string_view tracePath) {
  // Computed once, so EXEDIR and ROOTDIR share one value, and DATE and TIME format the same
  // instant.
  const std::string exeFolder = FolderOf(facts.exePath);
  const CalendarTime now = FileTimeToCalendar(platform.Time().LocalNow());
  // Copies the value into the returned lambda, so texts built from temporaries such as FolderOf's
  // result still exist when the loop calls it.
  const auto fixed = [](std::string_view value) {
    return [text = std::string(value)] { return text; };
  };
  // The table's order is the order of definition. The [&] lambdas capture platform and now by
  // reference; they run only inside the loop below, while both are still alive.
  const std::vector<Initial> values = {
      {"KUVO_TIMEOUT", fixed("10")},
      {"KUVO_COMPRESS_INSTALLER_CACHE", fixed("TRUE")},
      {"KUVO_DISABLE_ROLLBACK", fixed("FALSE")},
      {"KUVO_DISABLE_VISTA_RESTART_MANAGER", fixed("FALSE")},
      {"CHARSET_OVERRIDE", fixed("")},
      // Maintenance data may have restored these two; they stay as restored.
      {"NATIVE_ENGINE", fixed("FALSE"), true},
      {"NATIVE_LOGGING", fixed("")},
      {"NATIVE_ROLLBACK", fixed("TRUE")},
      {"NATIVE_ERROR", fixed("PROMPT")},
      {"NATIVE_OVERWRITE", fixed("PROMPT")},
      {"NATIVE_OVERWRITE_OLDER", fixed("FALSE")},
      {"NATIVE_PROGRESS", fixed("0")},
      {"DELAYUNTIL_APPLYCHANGES", fixed("FALSE")},
      {"NATIVE_OVERRIDE_PERMISSIONS", fixed("FALSE")},
      {"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", fixed("FALSE")},
      {"IISHOST", fixed("localhost")},
      {"OVERRIDECACHE", fixed(""), true},
      {"KUVOLOGO", fixed("")},
      {"SELECTED", fixed("0")},
      {"WINDOWHANDLE", fixed("0")},
      {"EXEFILE", fixed(facts.exePath)},
      {"EXEDIR", fixed(exeFolder)},
      {"PROGRESSTEXT", fixed("")},
      {"PROGRESSMODE", fixed("")},
      {"CUSTOM_TASKBAR_PROGRESS_ENABLED", fixed("FALSE")},
      {"CUSTOM_TASKBAR_PROGRESS_PERCENT", fixed("0")},
      {"CUSTOM_TASKBAR_PROGRESS_MAX", fixed("100")},
      {"ABORT", fixed("FALSE")},
      {"PROGRESS", fixed("0")},
      {"LASTERROR", fixed("")},
      {"LICENSE", fixed("FALSE")},
      {"USERNAME", [&] { return RegisteredText(platform, "RegisteredOwner"); }},
      {"USERCOMPANY", [&] { return RegisteredText(platform, "RegisteredOrganization"); }},
      {"COPYWEBLOCK", fixed("")},
      {"REBOOTCOMPUTER", fixed("FALSE")},
      {"RUNAPP", fixed("TRUE")},
      {"WIZARD", fixed("NEXT")},
      {"VERSION", fixed(script.uninstallTexts[5])},
      {"SILENT", fixed(BoolText(silent))},
      {"LOGGED", fixed(tracePath)},
      {"CMDLINE", fixed(facts.commandLineText)},
      {"REBOOTNOW", fixed("OK")},
      {"SFXPATH", fixed(FolderOf(facts.packagePath))},
      {"SFXFILE",
       fixed(facts.packagePath.empty() ? std::string()
                                       : std::string(winpath::FileName(facts.packagePath)))},
      {"GPOPATH", fixed(FolderOf(facts.groupPolicyPath))},
      // Kept as a reference, so that it follows the folder it names.
      {"SETUPPATH", fixed(!facts.groupPolicyPath.empty() ? "$GPOPATH$"
                          : !facts.packagePath.empty()   ? "$SFXPATH$"
                                                         : "$EXEDIR$")},
      {"COMPLETE", fixed("TRUE")},
      {"NEWLINE", fixed("\r\n")},
      {"MINIMUM", fixed("FALSE")},
      {"PERSONALIZED", fixed("FALSE")},
      {"MODIFY", fixed("TRUE")},
      {"GLASS", [&] { return Glass(platform); }},
      {"REPAIR", fixed("FALSE")},
      {"REMOVE", fixed("FALSE")},
      {"ROOTDIR", fixed(exeFolder)},
      {"TITLE", fixed(productName)},
      {"COMPANY", fixed(script.uninstallTexts[0])},
      {"ADVERTISE", fixed("FALSE")},
      {"DATE", [&] { return platform.System().FormatShortDate(now); }},
      {"TIME", [&] { return platform.System().FormatLongTime(now); }},
      {"TEMPDIR", fixed(facts.tempFolder)},
      {"ABORTONERROR", fixed("TRUE")},
      {"ABORTEDONERROR", fixed("FALSE")},
      {"SAVEDATA", fixed("FALSE")},
      {"SUPPORTDIR", fixed(facts.supportFolder)},
      {"MSIFILE", fixed(facts.installerPackage)},
  };
  // Only entries marked onlyIfUndefined (NATIVE_ENGINE and OVERRIDECACHE) can be skipped. Every
  // other entry goes through DefineVariable whether or not the name exists already.
  for (const Initial& initial : values) {
    if (initial.onlyIfUndefined && vars.Exists(initial.name)) continue;
    vars.DefineVariable(initial.name, initial.value(), kInitialization);
  }
}

void RemoveResumeEntries(Registry& registry, std::string_view productCode) {
  // The value name is the eight characters after the first '{'. For "{1A2B3C4D-...}", the brace is
  // at 0, the size must be at least 9, and the name is "1A2B3C4D". A code without '{', or too
  // short after it, returns without touching the registry.
  const size_t brace = productCode.find('{');
  if (brace == std::string_view::npos || productCode.size() < brace + 9) return;
  const std::string name(productCode.substr(brace + 1, 8));
  // Both roots and both keys are visited, so an entry left under any one of the four is removed.
  for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
    for (const char* key : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"}) {
      registry.RemoveValue(root, key, name);  // a missing entry is what we want
    }
  }
}

void InjectCommandLine(TVariableManager& vars) {
  // The list alternates name and value. The i + 1 bound drops a trailing name that has no value.
  const std::vector<std::string> assignments = vars.CommandLineAssignments();
  for (size_t i = 0; i + 1 < assignments.size(); i += 2) {
    // A name that exists is assigned and a new one is defined, both with kInjectSource, so
    // arguments override engine values either way.
    if (vars.Exists(assignments[i])) {
      vars.AssignVariable(assignments[i], assignments[i + 1], kInjectSource);
    } else {
      vars.DefineVariable(assignments[i], assignments[i + 1], kInjectSource);
    }
  }
}

void RefreshDateAndTime(TVariableManager& vars, Platform& platform) {
  // Both values come from one reading of the clock, so DATE and TIME never straddle two instants.
  const CalendarTime now = FileTimeToCalendar(platform.Time().LocalNow());
  vars.DefineVariable("DATE", platform.System().FormatShortDate(now), kInitialization);
  vars.DefineVariable("TIME", platform.System().FormatLongTime(now), kInitialization);
}

}  // namespace tovrin
