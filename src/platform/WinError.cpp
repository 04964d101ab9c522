/*
 * Turns the Win32 error codes the platform layer names into the English text the system gives for
 * them, so a log or a message box can show a reason beside the number. One switch does all the
 * work: each code with a case returns a fixed string, and any other number falls to the default,
 * which builds a text naming it. Nothing is kept between calls, so it can be called from any
 * thread.
 */
#include "platform/WinError.h"

namespace tovrin {

// Each case label must be a distinct constant, so two names sharing one number would not compile.
// The order of the cases has no effect on the result.
std::string WinErrorMessage(WinError code) {
  switch (code) {
    // Success has a text of its own, so a caller can log any result without first testing for 0.
    case kErrorSuccess:
      return "The operation completed successfully.";
    case kErrorInvalidFunction:
      return "Incorrect function.";
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorPathNotFound:
      return "The system cannot find the path specified.";
    case kErrorTooManyOpenFiles:
      return "The system cannot open the file.";
    case kErrorAccessDenied:
      return "Access is denied.";
    case kErrorInvalidHandle:
      return "The handle is invalid.";
    case kErrorNotEnoughMemory:
      return "Not enough memory resources are available to process this command.";
    case kErrorBadFormat:
      return "An attempt was made to load a program with an incorrect format.";
    case kErrorInvalidData:
      return "The data is invalid.";
    case kErrorInvalidDrive:
      return "The system cannot find the drive specified.";
    case kErrorNotSameDevice:
      return "The system cannot move the file to a different disk drive.";
    case kErrorNoMoreFiles:
      return "There are no more files.";
    case kErrorWriteProtect:
      return "The media is write protected.";
    // The %1 insert is returned as it stands. Nothing here fills in the program's name, so a
    // caller that shows this text to the user has to replace the insert itself.
    case kErrorBadExeFormat:
      return "%1 is not a valid Win32 application.";
    case kErrorRequestAborted:
      return "The request was aborted.";
    case kErrorSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    // Adjacent string literals are joined into one string by the language, so the two pieces form
    // a single sentence with one space at the join.
    case kErrorLockViolation:
      return "The process cannot access the file because another process has locked a portion "
             "of the file.";
    case kErrorHandleEof:
      return "Reached the end of the file.";
    case kErrorNotSupported:
      return "The request is not supported.";
    case kErrorBadNetPath:
      return "The network path was not found.";
    case kErrorFileExists:
      return "The file exists.";
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorDiskFull:
      return "There is not enough space on the disk.";
    case kErrorInsufficientBuffer:
      return "The data area passed to a system call is too small.";
    case kErrorInvalidName:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorDirNotEmpty:
      return "The directory is not empty.";
    case kErrorBadPathname:
      return "The specified path is invalid.";
    case kErrorAlreadyExists:
      return "Cannot create a file when that file already exists.";
    case kErrorFilenameExcedRange:
      return "The filename or extension is too long.";
    case kErrorModuleNotFound:
      return "The specified module could not be found.";
    case kErrorProcNotFound:
      return "The specified procedure could not be found.";
    case kErrorBadFileType:
      return "The file type being saved or retrieved has been blocked.";
    case kErrorMoreData:
      return "More data is available.";
    case kErrorNoMoreItems:
      return "No more data is available.";
    case kErrorDirectory:
      return "The directory name is invalid.";
    case kErrorIoDevice:
      return "The request could not be performed because of an I/O device error.";
    // The whole multi-sentence text is returned; nothing shortens it, so a caller with limited
    // room has to cut it itself.
    case kErrorRegistryCorrupt:
      return "The registry is corrupted. The structure of one of the files containing registry "
             "data is corrupted, or the system's memory image of the file is corrupted, or the "
             "file could not be recovered because the alternate copy or log was absent or "
             "corrupted.";
    case kErrorRegistryIoFailed:
      return "An I/O operation initiated by the registry failed unrecoverably. The registry could "
             "not read in, or write out, or flush, one of the files that contain the system's "
             "image of the registry.";
    case kErrorKeyDeleted:
      return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case kErrorChildMustBeVolatile:
      return "Cannot create a stable subkey under a volatile parent key.";
    case kErrorCantResolve:
      return "The name of the file cannot be resolved by the system.";
    // The service codes from here on are the numbers ServiceManager reports from Create, Start,
    // Stop and Delete, so each of its documented failures has a readable text.
    case kErrorDependentServicesRunning:
      return "A stop control has been sent to a service that other running services are "
             "dependent on.";
    case kErrorServiceAlreadyRunning:
      return "An instance of the service is already running.";
    case kErrorInvalidServiceAccount:
      return "The account name is invalid or does not exist, or the password is invalid for the "
             "account name specified.";
    case kErrorServiceDisabled:
      return "The service cannot be started, either because it is disabled or because it has no "
             "enabled devices associated with it.";
    case kErrorCircularDependency:
      return "Circular service dependency was specified.";
    case kErrorServiceDoesNotExist:
      return "The specified service does not exist as an installed service.";
    case kErrorServiceNotActive:
      return "The service has not been started.";
    case kErrorServiceDependencyFail:
      return "The dependency service or group failed to start.";
    case kErrorServiceMarkedForDelete:
      return "The specified service has been marked for deletion.";
    case kErrorServiceExists:
      return "The specified service already exists.";
    case kErrorServiceDependencyDeleted:
      return "The dependency service does not exist or has been marked for deletion.";
    case kErrorDllInitFailed:
      return "A dynamic link library (DLL) initialization routine failed.";
    case kErrorLogonFailure:
      return "The user name or password is incorrect.";
    case kErrorDuplicateServiceName:
      return "The name is already in use as either a service name or a service display name.";
    // The header gives 1700 as the code for text that is no number, yet the message speaks of a
    // string binding. The text is kept as the system words it, not as the engine uses the code.
    case kErrorInvalidStringBinding:
      return "The string binding is invalid.";
    // Any code without a case gets a generic text: 9999 gives "Unknown error (9999).".
    // std::to_string prints the unsigned value in decimal, so even 4294967295, the largest,
    // appears in full and never as a negative number.
    default:
      return "Unknown error (" + std::to_string(code) + ").";
  }
}

}  // namespace tovrin
