#include "script/Bootstrap.h"

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/AnsiLines.h"

namespace tovrin {
namespace {

constexpr std::string_view kSource = "Bootstrap";
constexpr std::string_view kRegistrationKey = "SOFTWARE\\Dravik\\Tovrin\\Ident.Cache\\";

// The build cache folder a registration names, when it exists: the machine's registration
// first, the user's when that one is missing or names no folder. machineOnly: the user's is
// not asked (for everybody's installation, a user's registration must not say where the cache
// is that an administrator's uninstall deletes).
std::string RegisteredFolder(Platform& platform, const ProductState& product,
                             bool machineOnly = false) {
  for (const auto& [root, folder] :
       RegisteredCacheFolders(platform, product.productCode, product.productName)) {
    if (machineOnly && root == RegRoot::CurrentUser) break;
    return folder;
  }
  return {};
}

bool LogsExist(FileSystem& files, const std::string& base) {
  for (const char* suffix :
       {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"}) {
    if (!files.FileExists(base + suffix)) return false;
  }
  return true;
}

// Installed, as far as the native engine knows: the logs of this build are there and the
// registration names this build's cache folder.
bool InstalledNatively(Platform& platform, const ProductState& product, const std::string& cache,
                       const std::string& registered) {
  return !registered.empty() &&
         winpath::FileName(winpath::RemoveTrailingBackslash(registered)) == product.revisionCode &&
         (LogsExist(platform.Files(), cache + product.productCode) ||
          LogsExist(platform.Files(),
                    winpath::AddTrailingBackslash(registered) + product.productCode));
}

}  // namespace

bool InstalledNatively(Platform& platform, const ProductState& product, const std::string& cache) {
  return InstalledNatively(platform, product, cache, RegisteredFolder(platform, product));
}

namespace {

std::string BaseName(std::string_view exePath) {
  const std::string name(winpath::FileName(exePath));
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The lines of a text file in the ANSI code page; none when it cannot be read.
std::vector<std::string> ReadLines(FileSystem& files, TextCodec& codec, const std::string& path) {
  std::string bytes;
  if (files.ReadFile(path, bytes) != kErrorSuccess) return {};
  return DecodeAnsiLines(codec, bytes);
}

// What a cached setup in a folder saved for its maintenance runs: its feature selection file
// and its pin list.
struct OldData {
  std::string dataFile;
  std::string shortcutFile;
};

// A cached setup's program is its base name, with ".exe" on Windows and without it on a host
// that marks programs otherwise.
bool HasProgram(FileSystem& files, const std::string& folder, const std::string& base) {
  return files.FileExists(folder + base + ".exe") || files.FileExists(folder + base);
}

OldData FindOldData(FileSystem& files, const std::string& folder) {
  OldData old;
  std::vector<FileInfo> found;
  files.FindFiles(folder + "*.dat", found);
  std::erase_if(found, [](const FileInfo& f) {
    return f.IsDirectory() || AsciiEqualsIgnoreCase(f.name, "instance.dat");
  });
  if (found.size() == 1) {
    old.dataFile = folder + found[0].name;
    return old;
  }
  // Among several, the one the cached setup itself wrote: its program, resources and
  // parameter list lie beside it under the same base name.
  for (const FileInfo& f : found) {
    const std::string base = f.name.substr(0, f.name.size() - 4);
    if (HasProgram(files, folder, base) && files.FileExists(folder + base + ".res") &&
        files.FileExists(folder + base + ".par")) {
      old.dataFile = folder + f.name;
      if (files.FileExists(folder + base + ".lnk")) old.shortcutFile = folder + base + ".lnk";
      break;
    }
  }
  return old;
}

std::string Folder(Platform& platform, KnownFolder folder) {
  const std::string path = platform.System().KnownFolderPath(folder);
  return path.empty() ? path : winpath::AddTrailingBackslash(path);
}

}  // namespace

std::vector<std::pair<RegRoot, std::string>> RegisteredCacheFolders(Platform& platform,
                                                                    std::string_view productCode,
                                                                    std::string_view productName) {
  std::vector<std::pair<RegRoot, std::string>> folders;
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  for (const RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
    RegValue value;
    std::string folder;
    if (platform.Reg().ReadValue(root, std::string(kRegistrationKey) + std::string(productCode), "",
                                 value) == kErrorSuccess) {
      folder = value.AsString();
    } else {
      // An uninstall cut off while the registrations went: an entry of the list of programs
      // still names the cache, and its uninstall must still find the installation there.
      for (std::string_view name : {productCode, productName}) {
        if (!name.empty() && platform.Reg().ReadValue(root, uninstall + std::string(name),
                                                      "UninstallString", value) == kErrorSuccess) {
          folder = winpath::Parent(winpath::CommandLineProgram(value.AsString()));
          break;
        }
      }
    }
    if (!folder.empty() && platform.Files().DirectoryExists(folder)) {
      folders.emplace_back(root, folder);
    }
  }
  return folders;
}

ProductState ReadProductIdentity(FileSystem& files, TextCodec& codec, const CompiledScript& script,
                                 std::string_view exePath) {
  ProductState product;
  product.productCode = script.productCode;
  product.revisionCode = script.revisionCode;
  product.productName = script.productName;
  const std::string instance =
      winpath::AddTrailingBackslash(winpath::Parent(exePath)) + "instance.dat";
  const std::vector<std::string> lines = ReadLines(files, codec, instance);
  std::string* fields[] = {&product.productCode, &product.revisionCode, &product.productName};
  for (size_t i = 0; i < 3 && i < lines.size(); ++i)
    *fields[i] = lines[i];
  return product;
}

std::string EngineCacheRoot(Platform& platform, const TVariableManager& vars,
                            const ProductState& product, bool allUsers) {
  const std::string override = vars.GetVariable("OVERRIDECACHE");
  if (!override.empty()) return override;
  const std::string registered = RegisteredFolder(platform, product, allUsers);
  // Only a registration of this very build says where its cache lies.
  if (!registered.empty() &&
      winpath::FileName(winpath::RemoveTrailingBackslash(registered)) == product.revisionCode) {
    return winpath::AddTrailingBackslash(
        winpath::Parent(winpath::RemoveTrailingBackslash(registered)));
  }
  std::string root = allUsers ? Folder(platform, KnownFolder::ProgramData)
                              : Folder(platform, KnownFolder::LocalAppData);
  if (root.empty() && !allUsers) root = Folder(platform, KnownFolder::AppData);
  if (root.empty()) {
    const std::string desktop = platform.System().KnownFolderPath(KnownFolder::Desktop);
    root = winpath::AddTrailingBackslash(winpath::Parent(desktop)) + "Application Data\\";
  }
  return root;
}

void Bootstrap(Platform& platform, const CompiledScript& script, const RunFacts& facts,
               TVariableManager& vars, ComponentModel& components, ProductState& product,
               bool administrator, const SelectionContext& selections) {
  product = ReadProductIdentity(platform.Files(), platform.Codec(), script, facts.exePath);
  vars.DefineVariable("PRODUCTCODE", product.productCode, kSource);
  vars.DefineVariable("REVISIONCODE", product.revisionCode, kSource);

  std::string programs;
  if (administrator) {
    RegValue value;
    if (platform.Reg().ReadValue(RegRoot::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                                 value) == kErrorSuccess) {
      programs = value.AsString();
    }
    if (programs.empty()) programs = platform.System().KnownFolderPath(KnownFolder::ProgramFiles);
  } else {
    programs = winpath::Parent(platform.System().KnownFolderPath(KnownFolder::Documents));
  }
  product.defaultTargetFolder =
      winpath::AddTrailingBackslash(programs) + product.productName + "\\";

  const std::string cache =
      EngineCacheRoot(platform, vars, product, administrator) + product.revisionCode + "\\";
  vars.DefineVariable("ENGINECACHE", cache, kSource);
  vars.DefineVariable("UNINSTALLLINK", cache + std::string(winpath::FileName(facts.exePath)),
                      kSource);
  product.dataFolder = facts.dataFolder;
  vars.DefineVariable("DATADIR", product.dataFolder, kSource);
  // No Windows Installer back end: a product is installed only as a native installation.
  vars.DefineVariable("NEEDSUPGRADE", "FALSE", kSource);
  // Either registration tells whether the product is installed (an administrator may have
  // installed it for themselves alone); only where its cache lies is the machine's alone to say.
  const std::string registered = RegisteredFolder(platform, product);
  const bool maintenance = InstalledNatively(platform, product, cache, registered);
  vars.DefineVariable("MAINTENANCE", BoolText(maintenance), kSource);
  components.Clear();
  components.SetSizes(script.componentSizes);
  components.SetOccupiedSpace(0);
  product.shortcutList.clear();
  product.parameterList.clear();
  const std::string base = BaseName(facts.exePath);
  FileSystem& files = platform.Files();
  TextCodec& codec = platform.Codec();
  if (maintenance) {
    // What the installation saved: its selections, variables, shortcuts and parameters. The
    // folder of the machine's installation wins over the user's.
    std::string folder = cache;
    for (const bool allUsers : {true, false}) {
      const std::string candidate =
          EngineCacheRoot(platform, vars, product, allUsers) + product.revisionCode + "\\";
      if (files.FileExists(candidate + base + ".dat")) {
        folder = candidate;
        break;
      }
    }
    LoadFeatureSelections(files, codec, folder + base + ".dat",
                          SelectionLoadMode::ReplaceKeepingSizes, components, selections);
    components.SetOccupiedSpace(components.RequiredSpace());
    product.shortcutList = ReadLines(files, codec, folder + base + ".lnk");
    product.parameterList = ReadLines(files, codec, folder + base + ".par");
  } else {
    // A first installation starts from the product's own components only.
    components.DefineComponent(kPredefinedComponent, "", true);
    vars.DefineVariable("TARGETDIR", product.defaultTargetFolder, kSource);
    vars.DefineVariable("STARTMENU", product.productName, kSource);
    vars.DefineVariable("ALLUSERS", BoolText(administrator), kSource);
    if (files.FileExists(cache + base + ".dat")) {
      LoadFeatureSelections(files, codec, cache + base + ".dat",
                            SelectionLoadMode::ReplaceKeepingSizes, components, selections);
    }
  }

  // An installation of another build of the product: its logs, for an upgrade to remove it,
  // and what it saved for its maintenance runs.
  std::string oldLog;
  const std::string folder =
      registered.empty() ? registered : winpath::AddTrailingBackslash(registered);
  if (!folder.empty() && LogsExist(files, folder + product.productCode) &&
      winpath::FileName(winpath::RemoveTrailingBackslash(folder)) != product.revisionCode) {
    oldLog = folder + product.productCode;
  }
  vars.DefineVariable("NATIVE_OLDLOG", oldLog, kSource);
  vars.DefineVariable("RECOMMENDEDUPGRADE", BoolText(!oldLog.empty()), kSource);
  if (!folder.empty()) {
    const OldData old = FindOldData(files, folder);
    if (!old.shortcutFile.empty()) product.shortcutList = ReadLines(files, codec, old.shortcutFile);
    // The build asked, when it was built, to take over what the earlier one saved: its
    // selections, target folder and persistent variables.
    const bool loadOldData =
        AsciiEqualsIgnoreCase(script.GetCompileTimeVariable("LOADOLDDATA"), "TRUE");
    if (!oldLog.empty() && loadOldData && !old.dataFile.empty()) {
      LoadFeatureSelections(files, codec, old.dataFile, SelectionLoadMode::Replace, components,
                            selections);
    }
  }
  const bool instance = files.FileExists(
      winpath::AddTrailingBackslash(winpath::Parent(facts.exePath)) + "instance.dat");
  vars.DefineVariable("NEWINSTANCE", BoolText(!instance && maintenance), "Initialization");
}

void RefreshCacheVariables(Platform& platform, const CompiledScript& script, TVariableManager& vars,
                           const ProductState& product, std::string_view exePath) {
  constexpr std::string_view kRefresh = "Initialization";
  const bool allUsers = IsTrueText(vars.GetVariable("ALLUSERS"));
  if (script.buildMode != 3) {
    const std::string cache =
        EngineCacheRoot(platform, vars, product, allUsers) + product.revisionCode + "\\";
    vars.DefineVariable("UNINSTALLLINK", cache + std::string(winpath::FileName(exePath)), kRefresh);
    vars.DefineVariable("ENGINECACHE", cache, kRefresh);
    return;
  }
  // A patch build runs from the installed product's cache: its uninstall command names it.
  RegValue value;
  platform.Reg().ReadValue(
      allUsers ? RegRoot::LocalMachine : RegRoot::CurrentUser,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + vars.GetVariable("TITLE"),
      "UninstallString", value);
  std::string command = value.AsString();
  if (const size_t first = command.find('"'); first != std::string::npos) {
    command.erase(first, 1);
    if (const size_t second = command.find('"', first); second != std::string::npos) {
      command.resize(second);
    }
  }
  vars.DefineVariable("UNINSTALLLINK", command, kRefresh);
  vars.DefineVariable(
      "ENGINECACHE",
      command.empty() ? std::string() : winpath::AddTrailingBackslash(winpath::Parent(command)),
      kRefresh);
}

}  // namespace tovrin
