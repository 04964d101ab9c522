// The engine cache and the product's registrations: written after a successful installation,
// removed after a successful uninstall.
#pragma once

#include <string>

namespace tovrin {
class ScriptRun;
}

namespace tovrin::lifecycle {

// The build cache folder of this build (the engine cache root for ALLUSERS and the revision
// code), with a trailing backslash; empty when the revision code could not name a folder of its
// own below the cache root (nothing is then written or deleted).
std::string CacheFolder(ScriptRun& run);
// The setup's copy in its build cache folder: the engine, its library and resources, the
// feature selections, the parameter and pin lists.
void WriteEngineCache(ScriptRun& run, const std::string& cache);
// The entry in the list of programs, the cache registration and "instance.dat".
void RegisterProduct(ScriptRun& run, const std::string& cache);
// Whether a cache registration of the product (for all users or the user) names the folder:
// the installation whose engine cache it is was committed.
bool RegistrationNames(ScriptRun& run, const std::string& folder);
// The registrations that name the cache folder, for all users and for the user. They go before
// the cache, so that the product is never listed without the uninstall program it names.
void UnregisterProduct(ScriptRun& run, const std::string& cache);
// The build cache folder and all it holds (unless SAVEDATA or MODIFY keep it); one in use goes
// aside and at the next restart.
void RemoveEngineCache(ScriptRun& run, const std::string& cache);

// After an uninstall from the logs the script named in NATIVE_LOGGING: when they are the logs of
// an earlier build of the product (NATIVE_OLDLOG), that build's engine cache and registrations
// go with them, so that the earlier build leaves nothing once an upgrade has undone it.
void RemoveEarlierBuild(ScriptRun& run, const std::string& logging);

// At the end of the run: the build's engine cache folder hidden (and compressed as
// KUVO_COMPRESS_INSTALLER_CACHE asks), and the cached feature selections given the persistent
// variables' last values. Nothing when the run removed the cache or there is none.
void WriteMaintenanceData(ScriptRun& run);
// At the end of the run: media that a web setup cached in its engine cache folder, unless the
// build keeps them (CACHESOURCES); the offline media stay.
void RemoveCachedMedia(ScriptRun& run);

}  // namespace tovrin::lifecycle
