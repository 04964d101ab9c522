// Assemblies: "Install Assembly" puts a statement's assemblies into the global assembly cache
// with a reference of the product (or places them in a folder like files); the reference goes
// with the product, and the assembly with the last reference.
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/FileOperations.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "services/AssemblyCache.h"

namespace tovrin::native {
namespace {

// The queued form of an "Install Assembly" statement.
struct AssemblyChange {
  std::string header;   // the statement's block of the component file list
  std::string folder;   // where the files go when not into the cache
  std::string toCache;  // "TRUE": into the global assembly cache
  static constexpr std::string AssemblyChange::*kFields[] = {
      &AssemblyChange::header, &AssemblyChange::folder, &AssemblyChange::toCache};
};

// The handler gives the statement's header.
std::vector<std::string> Pack(const PackInput& in) {
  return ToFields(AssemblyChange{in.Handler(0), in.Path(3), in.Raw(2)});
}

bool InstallAssembly(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  t.SetByteProgress(true);
  Platform& platform = t.services().platform;
  const AssemblyChange change = FromFields<AssemblyChange>(t.parameters());
  const std::string folder = winpath::AddTrailingBackslash(change.folder);
  const bool toCache = IsTrueFlag(change.toCache);
  const std::string media = t.MediaSourceFolder();
  const std::string productCode = t.services().vars.GetValue("PRODUCTCODE");
  const bool force =
      AsciiEqualsIgnoreCase(t.services().vars.GetValue("NATIVE_OVERWRITE_OLDER"), "TRUE");
  for (const auto& [file, displayName] :
       ComponentBlock(t.services().script, change.header, BlockSecond::Name)) {
    const std::string source = media + file;
    const std::string name(winpath::FileName(source));
    if (!toCache) {
      const std::string target = folder + name;
      if (!t.StepProgress(target, 0)) return false;
      bool atRestart = false;
      if (PlaceFile(t, source, target, folder, false, true, target, atRestart) == Placed::Aborted) {
        return false;
      }
      continue;
    }
    if (!t.StepProgress("GAC: " + name, 0)) return false;
    FileInfo info;
    if (platform.Files().GetInfo(source, info) == kErrorSuccess &&
        !t.StepProgress("GAC: " + name, info.size)) {
      return false;
    }
    services::AssemblyCache cache(platform, ViewOf(t.bitness()));
    // The product's reference from its installation stays the product's.
    const bool recorded = !cache.HasReference(displayName, productCode) &&
                          t.RecordUndo({"Remove Assembly", {displayName}, 102400});
    if (!cache.Install(source, displayName, productCode, force)) {
      if (recorded) t.DropLastUndoElement();
      continue;  // not reported: a machine without the framework has no cache to fill
    }
    t.Trace("        < GAC: " + name + " >");
  }
  return true;
}

bool RemoveAssembly(TNativeThread& t, const UndoElement& e, bool uninstall) {
  const std::string name = Item(e, 0);
  services::AssemblyCache cache(t.services().platform, ViewOf(t.bitness()));
  if (cache.Uninstall(name, t.services().vars.GetValue("PRODUCTCODE"))) {
    t.Trace("        < GAC: " + name + " >");
  }
  return UndoStep(t, "GAC: " + name, e.weight, uninstall);
}

}  // namespace

const ChangeModule& AssemblyChanges() {
  static const ChangeModule module = {{{"Install Assembly", Pack, InstallAssembly}},
                                      {{"Remove Assembly", RemoveAssembly}}};
  return module;
}

}  // namespace tovrin::native
