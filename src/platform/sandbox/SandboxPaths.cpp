// The sandbox file system: Windows paths resolved to the host, redirection, long and short
// forms.
#include "platform/sandbox/SandboxFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>
#include <vector>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "platform/RestartOperations.h"
#include "platform/sandbox/FileSystemParts.h"
#include "platform/sandbox/Host.h"
#include "platform/sandbox/ShortName.h"

namespace tovrin::sandbox {
namespace {

// Redirection is a per-thread switch, as Wow64DisableWow64FsRedirection is on Windows.
thread_local bool tRedirectionDisabled = false;

// Folders under System32 that a 32-bit process sees unredirected.
const std::vector<std::vector<std::string>> kRedirectionExempt = {
    {"catroot"}, {"catroot2"}, {"driverstore"}, {"drivers", "etc"}, {"logfiles"}, {"spool"}};

// True only for a trailing backslash or slash; an empty path has neither. The long and short name
// forms use it to keep a caller's trailing separator.
bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// Compares prefix with parts from offset on, ignoring case. For example, parts {Windows, System32,
// drivers, etc, hosts} with prefix {drivers, etc} at offset 2 match. The result is false when
// parts is too short to hold the whole prefix, and an empty prefix always matches.
bool StartsWithComponents(const std::vector<std::string>& parts,
                          const std::vector<std::string>& prefix, size_t offset = 0) {
  if (parts.size() < offset + prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!EqualsIgnoreCase(parts[offset + i], prefix[i])) return false;
  }
  return true;
}

}  // namespace

// Returns the previous state, true when redirection was on, so that a caller can restore it. Only
// the calling thread is affected.
bool SandboxFileSystem::SetThreadRedirection(bool enabled) {
  const bool previous = !tRedirectionDisabled;
  tRedirectionDisabled = !enabled;
  return previous;
}

// True only for a wow64_ file system whose calling thread has not switched redirection off.
bool SandboxFileSystem::ThreadRedirection() {
  return wow64_ && !tRedirectionDisabled;
}

// Returns full unchanged when the file system is not wow64_ or when Split rejects the path. The
// Sysnative alias is rewritten to systemDir_ before the thread switch is checked, so it applies
// even with redirection off.
std::string SandboxFileSystem::ApplyRedirection(const std::string& full) const {
  if (!wow64_) return full;
  std::string root;
  std::vector<std::string> parts;
  std::string sysRoot;
  std::vector<std::string> sysParts;
  if (!winpath::Split(full, root, parts)) return full;
  // On a match of the root and the leading components, ignoring case, it rewrites root and parts
  // in place: the components of `to`, then the rest. For example, from C:\Windows\System32 to
  // C:\Windows\SysWOW64 turns {Windows, System32, x.dll} into {Windows, SysWOW64, x.dll}.
  const auto replacePrefix = [&](const std::string& from, const std::string& to) -> bool {
    std::string fromRoot;
    std::vector<std::string> fromParts;
    winpath::Split(from, fromRoot, fromParts);
    if (!EqualsIgnoreCase(root, fromRoot) || !StartsWithComponents(parts, fromParts)) {
      return false;
    }
    std::string toRoot;
    std::vector<std::string> toParts;
    winpath::Split(to, toRoot, toParts);
    toParts.insert(toParts.end(), parts.begin() + static_cast<std::ptrdiff_t>(fromParts.size()),
                   parts.end());
    parts = std::move(toParts);
    root = std::move(toRoot);
    return true;
  };
  // A 32-bit process reaches the real System32 through the Sysnative alias.
  if (replacePrefix(sysnativeDir_, systemDir_)) return winpath::Join(root, parts);
  if (tRedirectionDisabled) return full;
  winpath::Split(systemDir_, sysRoot, sysParts);
  if (!EqualsIgnoreCase(root, sysRoot) || !StartsWithComponents(parts, sysParts)) return full;
  // Exempt folders are matched right after the System32 components. System32\drivers\etc\hosts
  // stays, while System32\drivers\x.sys is redirected.
  for (const auto& exempt : kRedirectionExempt) {
    if (StartsWithComponents(parts, exempt, sysParts.size())) return full;
  }
  // The match is already known from the check above, so the result is not tested.
  replacePrefix(systemDir_, sysWow64Dir_);
  return winpath::Join(root, parts);
}

// Only one leading slash counts. A path that starts with "//" comes back unchanged, and "/"
// becomes "Z:/".
std::string SandboxFileSystem::AsWindowsPath(std::string_view path) {
  // A host path ("/home/me/x") stands for the same place on Z:.
  if (!path.empty() && path[0] == '/' && (path.size() == 1 || path[1] != '/')) {
    return "Z:" + std::string(path);
  }
  return std::string(path);
}

// Fills r with given (before redirection), full (after it), host and missingAt, which is the first
// component not found on the host or the component count when all exist. Missing components still
// succeed, with their names appended as given. Errors come only from the path's form, its length,
// its names or an unmapped drive.
WinError SandboxFileSystem::Resolve(std::string_view path, Resolved& r) {
  // Reset, so that a reused Resolved keeps nothing from an earlier call.
  r = Resolved{};
  const winpath::PathKind kind = winpath::Classify(path);
  if (kind == winpath::PathKind::Empty) return kErrorPathNotFound;
  if (kind == winpath::PathKind::Device) return kErrorAccessDenied;
  if (kind == winpath::PathKind::Unc) return kErrorBadNetPath;
  std::string full = winpath::FullPath(AsWindowsPath(path), GetCurrentDirectory());
  if (full.empty()) return kErrorInvalidName;
  // Classified again, as the full form can differ from the one given.
  if (winpath::Classify(full) == winpath::PathKind::Unc) return kErrorBadNetPath;
  // Counts UTF-16 units of the unredirected full path: 259 passes and 260 fails. A path with the
  // long-path prefix skips the limit.
  if (!winpath::HasLongPathPrefix(path) && Utf16Length(full) >= 260) {
    return kErrorFilenameExcedRange;
  }
  r.full = ApplyRedirection(full);
  r.given = std::move(full);

  std::string root;
  std::vector<std::string> parts;
  if (!winpath::Split(r.full, root, parts)) return kErrorInvalidName;
  for (const std::string& part : parts) {
    if (!winpath::IsValidName(part)) return kErrorInvalidName;
  }
  // An empty root means the drive letter is not mapped.
  const std::string driveRoot = machine_.DriveRoot(winpath::DriveLetter(root));
  if (driveRoot.empty()) return kErrorPathNotFound;

  r.components = parts.size();
  r.missingAt = parts.size();
  std::string current = driveRoot;
  // The deepest folder of the path found before, if it is still a folder there: the walk goes
  // on below it. Folded paths of the folders, built as the walk goes.
  std::vector<std::string> folded(parts.size());
  // For root C: and parts {Windows, Temp}, these are the folded forms of C:\Windows and
  // C:\Windows\Temp, used as cache keys.
  for (size_t i = 0; i < parts.size(); ++i)
    folded[i] = (i ? folded[i - 1] : FoldCase(root)) + "\\" + FoldCase(parts[i]);
  size_t start = 0;
  {
    std::lock_guard lock(foldersMutex_);
    // Only folders are kept, so the last component is never looked up.
    for (size_t n = parts.size(); n >= 2; --n) {
      const size_t i = n - 2;
      const auto it = folders_.find(folded[i]);
      if (it == folders_.end()) continue;
      if (host::IsDirectory(it->second)) {
        current = it->second;
        start = i + 1;
      } else {
        // Start stays 0, so the walk begins again at the drive root.
        folders_.erase(it);  // gone or replaced: walked again below
      }
      break;
    }
  }
  // For each component the exact name is tried first, then a match ignoring case, then a short
  // name when it holds '~'. Once a component is missing, the rest are joined as given, without
  // lookups.
  for (size_t i = start; i < parts.size(); ++i) {
    const std::string exact = JoinHost(current, parts[i]);
    if (r.missingAt < parts.size()) {
      current = exact;
      continue;
    }
    struct stat st {};
    std::string actual;
    // lstat, so a symbolic link counts as present without being followed.
    if (lstat(exact.c_str(), &st) == 0) {
      current = exact;
    } else if (FindIgnoringCase(current, parts[i], actual)) {
      current = JoinHost(current, actual);
    } else if (parts[i].find('~') != std::string::npos) {
      // Windows takes a short name anywhere in a path.
      bool viaShortName = false;
      try {
        viaShortName = FindByShortName(current, parts[i], actual);
      } catch (const MachineDbError&) {
        // A machine database failure during the short-name lookup is reported as a device error,
        // not as a missing path.
        return kErrorIoDevice;
      }
      if (!viaShortName) {
        r.missingAt = i;
        current = exact;
        continue;
      }
      current = JoinHost(current, actual);
    } else {
      r.missingAt = i;
      current = exact;
      continue;
    }
    // Only components before the last one must be folders. For C:\a.txt\b, a.txt is found but is
    // no folder, so parentIsFile is set and missingAt becomes 1.
    if (i + 1 < parts.size()) {
      if (!host::IsDirectory(current)) {
        r.parentIsFile = true;
        r.missingAt = i + 1;
      } else {
        std::lock_guard lock(foldersMutex_);
        // The cache is bounded by clearing it whole once it holds kMaxFolders entries.
        if (folders_.size() >= kMaxFolders) folders_.clear();
        folders_[folded[i]] = current;
      }
    }
  }
  // Set even when components are missing; callers check missingAt.
  r.host = current;
  return kErrorSuccess;
}

// hostPath is left untouched when resolving fails.
WinError SandboxFileSystem::HostPath(std::string_view path, std::string& hostPath) {
  Resolved r;
  const WinError err = Resolve(path, r);
  if (err == kErrorSuccess) hostPath = r.host;
  return err;
}

// Picks the drive whose root is the longest prefix of the absolute path. With ">=", a tie goes to
// the later drive in iteration, and a root of "/" contains every path. Returns an empty string
// when no drive contains the path.
std::string SandboxFileSystem::WindowsPath(std::string_view hostPath) const {
  const std::string absolute = host::Absolute(hostPath);
  char bestLetter = 0;
  size_t bestLength = 0;
  for (const auto& [letter, folder] : machine_.profile().drives) {
    const std::string rootDir = machine_.DriveRoot(letter);
    const bool inside =
        rootDir == "/" || absolute == rootDir || absolute.rfind(rootDir + "/", 0) == 0;
    if (inside && rootDir.size() >= bestLength) {
      bestLetter = letter;
      bestLength = rootDir.size();
    }
  }
  if (!bestLetter) return {};
  // For a root of "/" nothing is cut: /home/x on Z: gives "Z:\home\x". A path equal to its root
  // gives an empty rest and then "C:\".
  std::string rest = absolute.substr(bestLength == 1 ? 0 : bestLength);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  if (rest.empty() || rest.front() != '\\') rest.insert(rest.begin(), '\\');
  return std::string(1, bestLetter) + ":" + rest;
}

// Fails unless every component exists. hostNames are the host path's components below the drive
// root, in their stored case.
WinError SandboxFileSystem::Stored(std::string_view path, StoredPath& stored) {
  Resolved r;
  if (const WinError err = Resolve(path, r); err != kErrorSuccess) return err;
  if (!r.Exists()) return r.MissingError();
  std::vector<std::string> parts;
  if (!winpath::Split(r.full, stored.root, parts)) return kErrorInvalidName;
  stored.driveRoot = machine_.DriveRoot(winpath::DriveLetter(stored.root));
  // The host path is the drive root and then each component in its stored case.
  stored.hostNames.clear();
  for (std::string_view part :
       SplitView(std::string_view(r.host).substr(stored.driveRoot.size()), '/')) {
    if (!part.empty()) stored.hostNames.emplace_back(part);
  }
  // The host components must line up one to one with the Windows ones; otherwise the name is
  // refused.
  if (stored.hostNames.size() != r.components) return kErrorInvalidName;
  stored.names = stored.hostNames;
  // A 32-bit caller that named System32 gets System32 back, not the SysWOW64 it reached.
  std::string givenRoot;
  std::vector<std::string> givenParts;
  // Runs only when redirection changed the path and the component counts agree. Each differing
  // component takes the given name's stored case from the same host folder, or its given spelling
  // when no entry matches.
  if (r.given != r.full && winpath::Split(r.given, givenRoot, givenParts) &&
      givenParts.size() == parts.size()) {
    std::string folder = stored.driveRoot;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string actual;
      if (!EqualsIgnoreCase(givenParts[i], parts[i])) {
        stored.names[i] = FindIgnoringCase(folder, givenParts[i], actual) ? actual : givenParts[i];
      }
      // Follows the host names actually reached, so that each lookup runs in the folder that holds
      // the component.
      folder = JoinHost(folder, stored.hostNames[i]);
    }
  }
  return kErrorSuccess;
}

// Output is cleared first, so a failure leaves it empty. The trailing separator is added back only
// when there is at least one component.
WinError SandboxFileSystem::GetLongPathName(std::string_view path, std::string& longPath) {
  longPath.clear();
  return Guarded([&]() -> WinError {
    StoredPath stored;
    if (const WinError err = Stored(path, stored); err != kErrorSuccess) return err;
    longPath = winpath::Join(stored.root, stored.names);
    if (!stored.names.empty() && EndsWithSeparator(path)) longPath += '\\';
    return kErrorSuccess;
  });
}

// Each short name is looked up in the host folder that holds its component, and the first failure
// ends the call with that error.
WinError SandboxFileSystem::GetShortPathName(std::string_view path, std::string& shortPath) {
  shortPath.clear();
  return Guarded([&]() -> WinError {
    StoredPath stored;
    if (const WinError err = Stored(path, stored); err != kErrorSuccess) return err;
    std::vector<std::string> shortNames;
    std::string folder = stored.driveRoot;
    for (size_t i = 0; i < stored.names.size(); ++i) {
      std::string shortName;
      if (const WinError err = ShortNameOf(folder, stored.names[i], shortName);
          err != kErrorSuccess) {
        return err;
      }
      shortNames.push_back(std::move(shortName));
      folder = JoinHost(folder, stored.hostNames[i]);
    }
    shortPath = winpath::Join(stored.root, shortNames);
    if (!shortNames.empty() && EndsWithSeparator(path)) shortPath += '\\';
    return kErrorSuccess;
  });
}

}  // namespace tovrin::sandbox
