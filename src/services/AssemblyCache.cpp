/*
 * Places strong-named assemblies in the machine's global assembly cache and counts install
 * references to them in the registry. Parse splits a display name into its parts and rejects any
 * part that cannot be used as a path component. FrameworkVersion picks the framework, and
 * AssemblyFolder builds the cache folder from that framework and the identity. Install copies the
 * file there and then writes a reference value. Uninstall removes that value, and deletes the
 * files only when the scheme key and the reference key are both left empty. References always use
 * the 64-bit registry view; the framework lookup uses the view given at construction.
 */
#include "services/AssemblyCache.h"

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "platform/Bitness.h"

namespace tovrin::services {
namespace {

constexpr std::string_view kFrameworkKey = "SOFTWARE\\Microsoft\\.NETFramework";
constexpr std::string_view kReferencesKey = "SOFTWARE\\Microsoft\\Fusion\\References";

// The value of "Name=value" among the comma-separated parts, empty when absent.
std::string Part(std::string_view displayName, std::string_view name) {
  // The first comma-separated part is the bare name, so it is skipped even if it holds "=".
  bool first = true;
  for (std::string_view part : SplitView(displayName, ',')) {
    if (first) {
      first = false;
      continue;
    }
    // Parts without "=" are ignored. Names are compared without case after trimming blanks, and
    // the first match wins.
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (AsciiEqualsIgnoreCase(TrimBlanks(part.substr(0, eq)), name)) {
      return std::string(TrimBlanks(part.substr(eq + 1)));
    }
  }
  return {};
}

}  // namespace

bool AssemblyIdentity::Parse(std::string_view displayName, AssemblyIdentity& out) {
  // Without a comma the whole text becomes the name; Version is then empty and Parse fails.
  const size_t comma = displayName.find(',');
  out.name = std::string(TrimBlanks(displayName.substr(0, comma)));
  out.version = Part(displayName, "Version");
  out.culture = Part(displayName, "Culture");
  if (AsciiEqualsIgnoreCase(out.culture, "neutral")) out.culture.clear();
  // The token is lowered, so the same assembly always maps to one folder and one key whatever the
  // case of its display name.
  out.publicKeyToken = AsciiLower(Part(displayName, "PublicKeyToken"));
  const auto plain = [](const std::string& s) {
    // Each part becomes a folder or key name, so separators, wildcards, "." and ".." are refused.
    return s.find_first_of("\\/:*?\"<>|") == std::string::npos && s != "." && s != "..";
  };
  return !out.name.empty() && !out.version.empty() && !out.publicKeyToken.empty() &&
         AsciiLower(out.publicKeyToken) != "null" && plain(out.name) && plain(out.version) &&
         plain(out.culture) && plain(out.publicKeyToken);
}

std::string AssemblyIdentity::DisplayName() const {
  return name + ", Version=" + version + ", Culture=" + (culture.empty() ? "neutral" : culture) +
         ", PublicKeyToken=" + publicKeyToken;
}

std::string AssemblyCache::FrameworkVersion() {
  Registry& reg = platform_.Reg();
  RegValue root;
  if (reg.ReadValue(RegRoot::LocalMachine, kFrameworkKey, "InstallRoot", root, view_) !=
      kErrorSuccess) {
    return {};
  }
  // Checked newest first, and the first policy key found wins. If InstallRoot cannot be read, the
  // result is empty whatever policy keys exist.
  for (const auto& [policy, version] :
       {std::pair{"v4.0", "v4.0.30319"}, std::pair{"v2.0", "v2.0.50727"},
        std::pair{"v1.1", "v1.1.4322"}}) {
    if (reg.KeyExists(RegRoot::LocalMachine, std::string(kFrameworkKey) + "\\Policy\\" + policy,
                      view_)) {
      return version;
    }
  }
  return {};
}

bool AssemblyCache::Available() {
  return !FrameworkVersion().empty();
}

std::string AssemblyCache::AssemblyFolder(const AssemblyIdentity& id) {
  const std::string framework = FrameworkVersion();
  if (framework.empty()) return {};
  std::string windows = "C:\\Windows";
  platform_.CurrentProcess().GetEnvironmentVariable("SystemRoot", windows);
  // The 4.0 runtime keeps its own cache beside the framework; the older ones share one.
  const bool v4 = framework == "v4.0.30319";
  const std::string cache = winpath::AddTrailingBackslash(windows) +
                            (v4 ? "Microsoft.NET\\assembly\\GAC_MSIL\\" : "assembly\\GAC_MSIL\\");
  return cache + id.name + "\\" + (v4 ? "v4.0_" : "") + id.version + "_" + id.culture + "_" +
         id.publicKeyToken + "\\";
}

std::string AssemblyCache::ReferenceKey(const AssemblyIdentity& id) const {
  return std::string(kReferencesKey) + "\\" + id.name + "," + id.version + "," +
         (id.culture.empty() ? "neutral" : id.culture) + "," + id.publicKeyToken;
}

bool AssemblyCache::Install(const std::string& file, std::string_view displayName,
                            std::string_view reference, bool force) {
  AssemblyIdentity id;
  if (!AssemblyIdentity::Parse(displayName, id)) return false;
  const std::string folder = AssemblyFolder(id);
  if (folder.empty()) return false;
  FileSystem& files = platform_.Files();
  // The cache lies in the machine's real Windows folder, whatever the caller's redirection.
  {
    const RedirectionScope redirection(files, false);
    const std::string target = folder + std::string(winpath::FileName(file));
    bool ok = files.CreateDirectories(folder) == kErrorSuccess;
    // An existing copy is kept unless force is set; the reference is still written either way.
    if (ok && (force || !files.FileExists(target))) {
      // The copy goes to ".new" first and is then moved over the target, so an existing copy is
      // replaced only by a complete file. The ".new" file is removed on failure.
      ok = files.CopyFile(file, target + ".new", false) == kErrorSuccess &&
           files.MoveFile(target + ".new", target, kMoveReplaceExisting) == kErrorSuccess;
      if (!ok) files.DeleteFile(target + ".new");
    }
    // The scope ends here, so the registry write below runs with the caller's redirection again.
    if (!ok) return false;
  }
  // The value is named by the reference under the opaque-scheme subkey of the assembly's reference
  // key.
  return platform_.Reg().WriteValue(
             RegRoot::LocalMachine, ReferenceKey(id) + "\\" + std::string(kOpaqueReferenceScheme),
             reference, RegValue::String("Tovrin"), RegView::View64) == kErrorSuccess;
}

bool AssemblyCache::HasReference(std::string_view displayName, std::string_view reference) {
  AssemblyIdentity id;
  RegValue value;
  // A name that does not parse returns false without reading the registry.
  return AssemblyIdentity::Parse(displayName, id) &&
         platform_.Reg().ReadValue(RegRoot::LocalMachine,
                                   ReferenceKey(id) + "\\" + std::string(kOpaqueReferenceScheme),
                                   reference, value, RegView::View64) == kErrorSuccess;
}

bool AssemblyCache::Uninstall(std::string_view displayName, std::string_view reference) {
  AssemblyIdentity id;
  if (!AssemblyIdentity::Parse(displayName, id)) return false;
  Registry& reg = platform_.Reg();
  const std::string key = ReferenceKey(id);
  const std::string schemeKey = key + "\\" + std::string(kOpaqueReferenceScheme);
  // When the value cannot be removed (for example, no such reference), nothing else is touched.
  if (reg.RemoveValue(RegRoot::LocalMachine, schemeKey, reference, RegView::View64) !=
      kErrorSuccess) {
    return false;
  }
  // The assembly stays while anybody else still holds a reference to it.
  for (const std::string& k : {schemeKey, key}) {
    if (!reg.KeyIsEmpty(RegRoot::LocalMachine, k, RegView::View64)) return true;
    reg.DeleteKey(RegRoot::LocalMachine, k, RegView::View64);
  }
  const std::string folder = AssemblyFolder(id);
  // Without a framework, the registry is cleaned up and true is still returned.
  if (folder.empty()) return true;
  FileSystem& files = platform_.Files();
  const RedirectionScope redirection(files, false);
  std::vector<FileInfo> found;
  if (files.FindFiles(folder + "*", found) == kErrorSuccess) {
    for (const FileInfo& f : found) {
      // Only the files directly in the version folder are deleted. Then removal of the version
      // folder and of its parent, the folder named after the assembly, is attempted, with results
      // unchecked.
      if (!f.IsDirectory()) files.DeleteFile(folder + f.name);
    }
  }
  files.RemoveDirectory(folder);
  files.RemoveDirectory(winpath::Parent(winpath::RemoveTrailingBackslash(folder)));
  return true;
}

}  // namespace tovrin::services
