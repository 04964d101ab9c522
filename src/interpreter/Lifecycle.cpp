// What makes an installed product maintainable: the engine cache (the setup's own copy, from
// which the user later modifies, repairs or removes the product) and the product's
// registrations, written after a successful installation and removed by its uninstall.
#include "interpreter/Lifecycle.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "dialogs/DialogService.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/ScriptRun.h"
#include "media/SzwArchive.h"
#include "native/InstallLogs.h"
#include "script/AnsiLines.h"

namespace tovrin::lifecycle {
namespace {

constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr std::string_view kIdentKey = "SOFTWARE\\Dravik\\Tovrin\\Ident.Cache\\";

// A name that can stand for one key: not empty, no separator, no blanks or dots at its ends
// (which Windows would trim into another name).
bool PlainName(std::string_view name) {
  return !name.empty() && name == TrimBlanks(name) && name.front() != '.' && name.back() != '.' &&
         name.find_first_of("\\/") == std::string_view::npos;
}

// Removes a folder with everything in it, the file named last going last: the mark of an
// uninstall going on, which a run cut off before the end leaves for the next to finish it.
// Links inside are removed as links: what they point to is not the product's.
void RemoveFolderLast(FileSystem& files, const std::string& folder, const std::string& last) {
  const std::string prefix = winpath::AddTrailingBackslash(folder);
  std::vector<FileInfo> found;
  if (files.FindFiles(prefix + "*", found) == kErrorSuccess) {
    for (const FileInfo& f : found) {
      if (EqualsIgnoreCase(f.name, last)) continue;
      if (f.IsDirectory()) {
        files.RemoveTree(prefix + f.name);
      } else {
        files.SetAttributes(prefix + f.name, kAttrNormal);
        files.DeleteFile(prefix + f.name);
      }
    }
  }
  files.DeleteFile(prefix + last);
  files.RemoveTree(folder);
}

struct MaintenanceOffer {
  bool modify = false;
  bool repair = false;
};

// What a maintenance run of the script can do besides removing: a Maintenance page lets the
// user choose, and a condition on MODIFY or REPAIR has the script act on the choice.
MaintenanceOffer OfferedMaintenance(const CompiledScript& script) {
  MaintenanceOffer offer;
  for (size_t i = 0; i < script.StatementCount(); ++i) {
    if (script.IsDisabled(i)) continue;
    const std::string& name = script.statementNames[i];
    if (name == "Display Dialog" && AsciiEqualsIgnoreCase(script.Parameter(i, 1), "Maintenance")) {
      offer.modify = offer.repair = true;
    }
    if (TakesCondition(BlockRoleOf(name))) {
      const std::string variable = VariableName(script.Parameter(i, 1));
      offer.modify = offer.modify || AsciiEqualsIgnoreCase(variable, "MODIFY");
      offer.repair = offer.repair || AsciiEqualsIgnoreCase(variable, "REPAIR");
    }
  }
  return offer;
}

}  // namespace

std::string CacheFolder(ScriptRun& run) {
  TVariableManager& vars = run.vars();
  const std::string& revision = run.product.revisionCode;
  if (!IsGuidText(revision)) return {};
  const std::string root = winpath::AddTrailingBackslash(
      EngineCacheRoot(run.platform(), vars, run.product, IsTrueText(vars.GetVariable("ALLUSERS"))));
  if (root.size() < 4) return {};  // never a drive itself
  return root + revision + "\\";
}

namespace {

std::string ExeName(ScriptRun& run) {
  return std::string(winpath::FileName(run.services().facts.exePath));
}

std::string BaseName(ScriptRun& run) {
  const std::string name = ExeName(run);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Copies a file into the cache, replacing what is there; a file onto itself (a maintenance
// run started from the cache) is left alone, and a source that is missing is not copied.
void CopyInto(FileSystem& files, const std::string& source, const std::string& target) {
  if (EqualsIgnoreCase(source, target) || !files.FileExists(source)) return;
  files.SetAttributes(target, kAttrNormal);
  if (files.CopyFile(source, target + ".new", false) != kErrorSuccess ||
      files.MoveFile(target + ".new", target, kMoveReplaceExisting) != kErrorSuccess) {
    files.DeleteFile(target + ".new");
  }
}

void WriteLines(Platform& platform, const std::string& path,
                const std::vector<std::string>& lines) {
  platform.Files().WriteFile(path, EncodeAnsiLines(platform.Codec(), lines));
}

// The first two numbers of a display version ("2.5.1" gives 2 and 5); what is no number counts
// as 0, so that a version such as "v2.5" never stops the registration.
std::pair<uint32_t, uint32_t> VersionNumbers(std::string_view version) {
  uint32_t numbers[2] = {0, 0};
  for (uint32_t& number : numbers) {
    const size_t dot = version.find('.');
    number = static_cast<uint32_t>(ToInt64(TrimBlanks(version.substr(0, dot))).value_or(0));
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  }
  return {numbers[0], numbers[1]};
}

RegRoot RegistrationRoot(ScriptRun& run) {
  return IsTrueText(run.vars().GetVariable("ALLUSERS")) ? RegRoot::LocalMachine
                                                        : RegRoot::CurrentUser;
}

}  // namespace

void WriteEngineCache(ScriptRun& run, const std::string& cache) {
  Platform& platform = run.platform();
  FileSystem& files = platform.Files();
  if (cache.empty()) {
    run.Trace("      < no engine cache: the revision code names no folder >");
    return;
  }
  files.CreateDirectories(cache);
  const std::string exe = run.services().facts.exePath;
  const std::string exeFolder = winpath::AddTrailingBackslash(winpath::Parent(exe));
  const std::string base = BaseName(run);
  CopyInto(files, exe, cache + ExeName(run));
  for (const std::string& name : {base + ".res", std::string(kArchiveLibraryName),
                                  std::string(kQtModuleName), std::string("setup.bmp")})
    CopyInto(files, exeFolder + name, cache + name);
  std::string shortCache;
  if (files.GetShortPathName(cache, shortCache) != kErrorSuccess) shortCache = cache;
  SaveFeatureSelections(files, platform.Codec(), cache + base + ".dat", run.components,
                        run.Selections(), shortCache);
  WriteLines(platform, cache + base + ".par", run.installer.parameterList);
  WriteLines(platform, cache + base + ".lnk", run.native().lists().pins);
  const std::string language = run.vars().GetVariable("LANGUAGE");
  if (language.empty()) {
    files.DeleteFile(cache + base + ".lan");  // no language was chosen
  } else {
    WriteLines(platform, cache + base + ".lan", {language});
  }
  run.cacheRemoved = false;
}

void RegisterProduct(ScriptRun& run, const std::string& cache) {
  Platform& platform = run.platform();
  Registry& reg = platform.Reg();
  TVariableManager& vars = run.vars();
  const std::string& productCode = run.product.productCode;
  const std::string title = vars.GetVariable("TITLE");
  if (cache.empty() || !IsGuidText(productCode)) {
    run.Trace("      < not registered: the product or revision code names no key >");
    return;
  }
  const RegRoot root = RegistrationRoot(run);
  const std::string program = cache + ExeName(run);
  const std::array<std::string, 6>& texts = run.script().uninstallTexts;
  const auto [major, minor] = VersionNumbers(texts[5]);
  const std::string quoted = "\"" + program + "\"";
  reg.WriteValue(root, std::string(kUninstallKey) + productCode, "UninstallString",
                 RegValue::String(quoted));
  if (PlainName(title)) {
    const std::string key = std::string(kUninstallKey) + title;
    const struct {
      const char* name;
      std::string value;
    } strings[] = {
        {"DisplayIcon", program},
        {"DisplayName", title},
        {"UninstallString", quoted + " REMOVE=TRUE MODIFY=FALSE"},
        {"ModifyPath", quoted},
        {"Publisher", texts[0]},
        {"Contact", texts[1]},
        {"HelpLink", texts[2]},
        {"URLUpdateInfo", texts[3]},
        {"Comments", texts[4]},
        {"DisplayVersion", texts[5]},
        {"InstallLocation", vars.ExpandPath(vars.GetVariable("TARGETDIR"))},
    };
    // A text the product does not have is no value: the list of programs shows nothing for it
    // rather than an empty line (and an earlier build's text goes).
    for (const auto& s : strings) {
      if (s.value.empty()) {
        reg.RemoveValue(root, key, s.name);
      } else {
        reg.WriteValue(root, key, s.name, RegValue::String(s.value));
      }
    }
    reg.WriteValue(root, key, "VersionMajor", RegValue::Dword(major));
    reg.WriteValue(root, key, "VersionMinor", RegValue::Dword(minor));
    reg.WriteValue(root, key, "EstimatedSize",
                   RegValue::Dword(static_cast<uint32_t>(std::min<uint64_t>(
                       (run.native().placedFileBytes() + 1023) / 1024, UINT32_MAX))));
    // The list of programs offers Change and Repair only where the script has a way to them.
    const MaintenanceOffer offer = OfferedMaintenance(run.script());
    for (const auto& [name, offered] :
         {std::pair{"NoModify", offer.modify}, std::pair{"NoRepair", offer.repair}}) {
      if (offered) {
        reg.RemoveValue(root, key, name);
      } else {
        reg.WriteValue(root, key, name, RegValue::Dword(1));
      }
    }
  } else {
    // An empty title would name the whole list of installed programs.
    run.Trace("      < no uninstall registration: TITLE names no key >");
  }
  const std::string ident = std::string(kIdentKey) + productCode;
  reg.WriteValue(root, ident, "", RegValue::String(cache));
  reg.WriteValue(root, ident, "VersionMajor", RegValue::Dword(major));
  reg.WriteValue(root, ident, "VersionMinor", RegValue::Dword(minor));
  WriteLines(platform, cache + "instance.dat", {productCode, run.product.revisionCode, title});
}

void RemoveEngineCache(ScriptRun& run, const std::string& cache) {
  Platform& platform = run.platform();
  FileSystem& files = platform.Files();
  TVariableManager& vars = run.vars();
  if (IsTrueText(vars.GetVariable("SAVEDATA")) || IsTrueText(vars.GetVariable("MODIFY"))) return;
  if (cache.empty()) return;
  // Logs kept elsewhere than in the cache by NATIVE_LOGGING stay where the script put them.
  const std::string folder = winpath::RemoveTrailingBackslash(cache);
  run.cacheRemoved = true;
  RemoveFolderLast(files, folder, run.product.productCode + std::string(native::kUndoneSuffix));
  if (!files.DirectoryExists(folder)) return;
  // Something in it is in use: the folder goes aside and at the next restart.
  for (int n = 0; n < 10000; ++n) {
    const std::string aside =
        winpath::AddTrailingBackslash(winpath::Parent(folder)) + "~" + std::to_string(n);
    if (files.Exists(aside)) continue;
    if (files.MoveFile(folder, aside, 0) != kErrorSuccess) break;
    for (const std::string& file : {aside + "\\" + ExeName(run), aside + "\\" + kArchiveLibraryName,
                                    aside + "\\" + kQtModuleName, aside}) {
      platform.Files().MoveFileAtRestart(file, "");
    }
    run.native().SetRebootNeeded();
    break;
  }
}

namespace {

// The registrations of the installation whose engine cache is folder (the cache registration,
// and the entries in the list of programs, under the product code and under title), wherever
// they were made: those of another build or of another user's installation name another
// folder and stay.
void RemoveRegistrations(ScriptRun& run, const std::string& folder, const std::string& title) {
  Registry& reg = run.platform().Reg();
  const std::string& productCode = run.product.productCode;
  // The cache registration first, the entry the user sees in the list of programs last: cut off
  // on the way, the product is still listed, and its uninstall still finds it (by the entry
  // under the product code, Bootstrap).
  std::vector<std::string> uninstallKeys;
  if (IsGuidText(productCode)) uninstallKeys.push_back(std::string(kUninstallKey) + productCode);
  if (PlainName(title)) uninstallKeys.push_back(std::string(kUninstallKey) + title);
  for (const RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
    RegValue value;
    const std::string ident = std::string(kIdentKey) + productCode;
    if (IsGuidText(productCode) && reg.ReadValue(root, ident, "", value) == kErrorSuccess &&
        winpath::Equals(value.AsString(), folder)) {
      reg.DeleteTree(root, ident, RegView::Default);
    }
    for (const std::string& key : uninstallKeys) {
      if (reg.ReadValue(root, key, "UninstallString", value) == kErrorSuccess &&
          winpath::IsSameOrUnder(winpath::CommandLineProgram(value.AsString()), folder)) {
        reg.DeleteTree(root, key, RegView::Default);
      }
    }
    for (const char* key : {"SOFTWARE\\Dravik\\Tovrin\\Ident.Cache", "SOFTWARE\\Dravik\\Tovrin",
                            "SOFTWARE\\Dravik"}) {
      // Keys of ours that nothing is left in.
      if (reg.KeyIsEmpty(root, key)) reg.DeleteKey(root, key, RegView::Default);
    }
  }
}

}  // namespace

bool RegistrationNames(ScriptRun& run, const std::string& folder) {
  const std::string& productCode = run.product.productCode;
  if (!IsGuidText(productCode)) return false;
  for (const auto& [root, registered] :
       RegisteredCacheFolders(run.platform(), productCode, run.product.productName)) {
    if (winpath::Equals(registered, folder)) return true;
  }
  return false;
}

void UnregisterProduct(ScriptRun& run, const std::string& cache) {
  if (!cache.empty()) RemoveRegistrations(run, cache, run.vars().GetVariable("TITLE"));
}

void RemoveEarlierBuild(ScriptRun& run, const std::string& logging) {
  Platform& platform = run.platform();
  FileSystem& files = platform.Files();
  const std::string oldLog = run.vars().GetVariable("NATIVE_OLDLOG");
  const std::string folder = winpath::Parent(logging);
  if (oldLog.empty() || !winpath::Equals(folder, winpath::Parent(oldLog))) {
    run.native().UseUpLogs();
    run.native().EndUninstall();
    return;
  }
  // Its identity names its entry in the list of programs, which may have had another title.
  std::string bytes;
  files.ReadFile(winpath::AddTrailingBackslash(folder) + "instance.dat", bytes);
  const std::vector<std::string> identity = DecodeAnsiLines(platform.Codec(), bytes);
  RemoveRegistrations(run, folder,
                      identity.size() >= 3 ? identity[2] : run.vars().GetVariable("TITLE"));
  run.native().UseUpLogs();
  // Only a build's folder of the engine cache, which is named by its revision code, is the
  // earlier build's to lose.
  if (IsGuidText(winpath::FileName(folder))) {
    RemoveFolderLast(files, folder,
                     std::string(winpath::FileName(logging)) + std::string(native::kUndoneSuffix));
  }
  run.native().EndUninstall();
  run.Trace("      < the earlier build is removed: " + folder + " >");
}

void WriteMaintenanceData(ScriptRun& run) {
  // Another setup of the product that runs now may be filling or removing the cache.
  if (run.cacheRemoved || run.native().TakeProductLock() != kErrorSuccess) return;
  Platform& platform = run.platform();
  FileSystem& files = platform.Files();
  TVariableManager& vars = run.vars();
  const std::string cache = CacheFolder(run);
  if (cache.empty() || !files.DirectoryExists(cache)) return;
  uint32_t attributes = 0;
  if (files.GetAttributes(cache, attributes) == kErrorSuccess && !(attributes & kAttrHidden)) {
    files.SetAttributes(cache, (attributes & kAttrSettable & ~kAttrNormal) | kAttrHidden);
  }
  files.SetCompression(cache, IsTrueText(vars.GetVariable("KUVO_COMPRESS_INSTALLER_CACHE")));
  // What the installation saved gets the values the run left in its persistent variables.
  const std::string data = cache + BaseName(run) + ".dat";
  if (!run.persistentVariables.empty() && files.FileExists(data)) {
    UpdatePersistentVariables(files, platform.Codec(), data, run.Selections());
  }
}

void RemoveCachedMedia(ScriptRun& run) {
  const CompiledScript& script = run.script();
  if (script.buildMode != 2 ||
      !AsciiEqualsIgnoreCase(script.GetCompileTimeVariable("CACHESOURCES"), "FALSE")) {
    return;
  }
  FileSystem& files = run.platform().Files();
  const std::string cache = CacheFolder(run);
  std::vector<FileInfo> found;
  if (cache.empty() || files.FindFiles(cache + "*", found) != kErrorSuccess) return;
  for (const FileInfo& f : found) {
    if (f.IsDirectory() && !AsciiEqualsIgnoreCase(f.name, "OFFLINE")) {
      files.RemoveTree(cache + f.name);
    }
  }
}

}  // namespace tovrin::lifecycle
