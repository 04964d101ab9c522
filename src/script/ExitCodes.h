// The engine's exit codes, each in one place. They are Windows ones: what deployment tools and
// the scripts' callers read.
#pragma once

#include <cstdint>

namespace tovrin {

// A runtime error in the script, a damaged script or a damaged registry.
inline constexpr uint32_t kExitRuntimeError = 11;
// Start-up: the engine carries no script, its support archive is missing or damaged.
inline constexpr uint32_t kExitNoScript = 13;
inline constexpr uint32_t kExitNoSupportArchive = 14;
inline constexpr uint32_t kExitSupportArchiveDamaged = 15;
// Windows' code for a program whose library is missing (STATUS_DLL_NOT_FOUND).
inline constexpr uint32_t kExitLibraryMissing = 0xC0000135;
// A script that fails the validation pass.
inline constexpr uint32_t kExitValidationFailed = 314;
// What a run that ended through its abort path reports: Windows setups' "fatal error during
// installation" and "user cancelled".
inline constexpr uint32_t kExitInstallFailure = 1603;
inline constexpr uint32_t kExitUserExit = 1602;

}  // namespace tovrin
