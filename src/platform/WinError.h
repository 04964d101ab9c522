// Win32 error codes. Platform operations report failure as these numbers (0 is success) because
// the engine's error handling, and the scripts it runs, decide by them.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

using WinError = uint32_t;

inline constexpr WinError kErrorSuccess = 0;
inline constexpr WinError kErrorInvalidFunction = 1;
inline constexpr WinError kErrorFileNotFound = 2;
inline constexpr WinError kErrorPathNotFound = 3;
inline constexpr WinError kErrorRequestAborted = 1235;
inline constexpr WinError kErrorTooManyOpenFiles = 4;
inline constexpr WinError kErrorAccessDenied = 5;
inline constexpr WinError kErrorInvalidHandle = 6;
inline constexpr WinError kErrorNotEnoughMemory = 8;
inline constexpr WinError kErrorInvalidData = 13;
inline constexpr WinError kErrorInvalidDrive = 15;
inline constexpr WinError kErrorNotSameDevice = 17;
inline constexpr WinError kErrorNoMoreFiles = 18;
inline constexpr WinError kErrorWriteProtect = 19;
inline constexpr WinError kErrorSharingViolation = 32;
inline constexpr WinError kErrorLockViolation = 33;
inline constexpr WinError kErrorHandleEof = 38;
inline constexpr WinError kErrorNotSupported = 50;
inline constexpr WinError kErrorBadNetPath = 53;
inline constexpr WinError kErrorFileExists = 80;
inline constexpr WinError kErrorInvalidParameter = 87;
inline constexpr WinError kErrorDiskFull = 112;
inline constexpr WinError kErrorInsufficientBuffer = 122;
inline constexpr WinError kErrorInvalidName = 123;
inline constexpr WinError kErrorDirNotEmpty = 145;
inline constexpr WinError kErrorBadPathname = 161;
inline constexpr WinError kErrorAlreadyExists = 183;
inline constexpr WinError kErrorFilenameExcedRange = 206;
inline constexpr WinError kErrorMoreData = 234;
inline constexpr WinError kErrorNoMoreItems = 259;
inline constexpr WinError kErrorDirectory = 267;
inline constexpr WinError kErrorBadExeFormat = 193;
inline constexpr WinError kErrorBadFileType = 222;
inline constexpr WinError kErrorModuleNotFound = 126;
inline constexpr WinError kErrorProcNotFound = 127;
inline constexpr WinError kErrorDllInitFailed = 1114;
inline constexpr WinError kErrorBadFormat = 11;
inline constexpr WinError kErrorIoDevice = 1117;
inline constexpr WinError kErrorRegistryCorrupt = 1015;
inline constexpr WinError kErrorRegistryIoFailed = 1016;
inline constexpr WinError kErrorKeyDeleted = 1018;
// What Windows' number parsers give for text that is no number.
inline constexpr WinError kErrorInvalidStringBinding = 1700;
inline constexpr WinError kErrorChildMustBeVolatile = 1021;
inline constexpr WinError kErrorCantResolve = 1921;
// The service control manager's.
inline constexpr WinError kErrorDependentServicesRunning = 1051;
inline constexpr WinError kErrorServiceAlreadyRunning = 1056;
inline constexpr WinError kErrorInvalidServiceAccount = 1057;
inline constexpr WinError kErrorServiceDisabled = 1058;
inline constexpr WinError kErrorCircularDependency = 1059;
inline constexpr WinError kErrorServiceDoesNotExist = 1060;
inline constexpr WinError kErrorServiceNotActive = 1062;
inline constexpr WinError kErrorServiceDependencyFail = 1068;
inline constexpr WinError kErrorServiceMarkedForDelete = 1072;
inline constexpr WinError kErrorServiceExists = 1073;
inline constexpr WinError kErrorServiceDependencyDeleted = 1075;
inline constexpr WinError kErrorDuplicateServiceName = 1078;
inline constexpr WinError kErrorLogonFailure = 1326;
// Another installation of the product is in progress.
inline constexpr WinError kErrorInstallAlreadyRunning = 1618;

// The system's message text for a code, as FormatMessage gives it for the codes the platform
// layer reports ("The system cannot find the file specified."); other codes get a generic text
// that names the number.
std::string WinErrorMessage(WinError code);

}  // namespace tovrin
