/*
 * Loads the archive library's four functions and runs listing and extraction through them. The
 * library calls back through plain functions, so CallbackScope puts the caller's callbacks, the
 * password and the overwrite switch into thread-local state for one call, where PasswordCallback,
 * ProgressCallback and OverwriteCallback read them. Extraction lists the archive first when no
 * names are given, converts both paths to native form and passes an array of name pointers.
 * Library failures become "#" plus the error number, and listing failures become the texts of
 * ListingErrorText.
 */
#include "media/SzwArchive.h"

#include <cstring>

#include "formats/WinPath.h"

namespace tovrin {
namespace {

// The library calls back through plain functions; they find the caller's callbacks here. One
// archive operation runs at a time on a thread.
thread_local const ArchiveCallbacks* tCallbacks = nullptr;
// The given password waits here until the first password request takes it.
thread_local std::string tPassword;
thread_local bool tPasswordGiven = false;
// The overwrite answer used when the caller supplies no overwrite callback.
thread_local bool tOverwrite = false;

// Hands out the password once, then forgets it, as a fresh prompt would.
int PasswordCallback(char* buffer) {
  std::string password;
  if (tPasswordGiven) {
    password = tPassword;
    tPassword.clear();
    tPasswordGiven = false;
  } else if (tCallbacks && tCallbacks->password) {
    password = tCallbacks->password();
  }
  // With no password, 0 is returned and the buffer is left untouched. Otherwise the text is
  // truncated to KAZ_PASSWORD_SIZE - 1 bytes and terminated. During listing tCallbacks is null, so
  // only the given password is ever offered.
  if (password.empty()) return 0;
  const size_t n = std::min(password.size(), size_t{KAZ_PASSWORD_SIZE - 1});
  std::memcpy(buffer, password.data(), n);
  buffer[n] = '\0';
  return 1;
}

// Joins each pair of 32-bit halves, so doneHigh 1 with doneLow 0 gives 4294967296. It returns 1
// without a progress callback and 0 when the callback asks to stop.
int ProgressCallback(const char* file, uint32_t doneLow, uint32_t doneHigh, uint32_t totalLow,
                     uint32_t totalHigh) {
  if (!tCallbacks || !tCallbacks->progress) return 1;
  const uint64_t done = (uint64_t{doneHigh} << 32) | doneLow;
  const uint64_t total = (uint64_t{totalHigh} << 32) | totalLow;
  return tCallbacks->progress(file ? file : "", done, total) ? 1 : 0;
}

// Answers every confirmation with 1 and ignores both arguments.
int ConfirmCallback(int, int) {
  return 1;
}

// The caller's callback decides when it is present, and otherwise tOverwrite does. A yes is mapped
// to 4 and a no to 1.
int OverwriteCallback(const char* file, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                      uint32_t, uint32_t, void*) {
  if (tCallbacks && tCallbacks->overwrite) return tCallbacks->overwrite(file ? file : "") ? 4 : 1;
  return tOverwrite ? 4 : 1;
}

// Sets the thread's callback state for one operation and clears it afterwards.
class CallbackScope {
 public:
  // An empty password counts as none given, so PasswordCallback falls back to the password
  // callback. As a local object, the scope clears the state on every return and on exceptions.
  CallbackScope(const ArchiveCallbacks* callbacks, std::string_view password, bool overwrite) {
    tCallbacks = callbacks;
    tPassword = std::string(password);
    tPasswordGiven = !password.empty();
    tOverwrite = overwrite;
  }
  ~CallbackScope() {
    tCallbacks = nullptr;
    tPassword.clear();
    tPasswordGiven = false;
  }
};

// Casts the named symbol to the function-pointer type of out and reports whether it was found.
template <typename T>
bool Find(Library& library, const char* name, T& out) {
  out = reinterpret_cast<T>(library.Symbol(name));
  return out != nullptr;
}

}  // namespace

// A load failure returns the loader's error. If any of the four functions is missing, the result
// is kErrorProcNotFound and the partly built object is discarded.
std::unique_ptr<ArchiveLibrary> ArchiveLibrary::Load(Process& process, std::string_view path,
                                                     WinError& error) {
  auto archive = std::make_unique<ArchiveLibrary>();
  error = process.LoadLibrary(path, archive->library_);
  if (error != kErrorSuccess) return nullptr;
  Library& lib = *archive->library_;
  if (!Find(lib, "OpenListArchive", archive->openList) ||
      !Find(lib, "CloseListArchive", archive->closeList) ||
      !Find(lib, "ExtractArchive", archive->extract) ||
      !Find(lib, "GetLastArchiveError", archive->lastError)) {
    error = kErrorProcNotFound;
    return nullptr;
  }
  return archive;
}

// Any number other than the three listed gives the general failure text.
std::string ListingErrorText(int error) {
  switch (error) {
    case KAZ_ERROR_NOT_FOUND:
      return "The archive file was not found";
    case KAZ_ERROR_WILDCARD_PATH:
      return "Illegal path used in a wildcard expression";
    case KAZ_ERROR_CANNOT_OPEN:
      return "The archive cannot be opened: unsupported archive or incorrect password";
    default:
      return "General failure opening archive";
  }
}

// Clears both outputs first. A path the file system refuses is reported without calling the
// library. Entries with a null name become empty strings.
bool SzwListArchive(ArchiveLibrary& library, FileSystem& files, std::string_view archive,
                    std::string_view password, std::string& error,
                    std::vector<std::string>& names) {
  names.clear();
  error.clear();
  std::string native;
  if (files.NativePath(archive, native) != kErrorSuccess) {
    // A path the file system refuses names no archive: one with wildcards is reported so.
    error = ListingErrorText(winpath::HasWildcards(archive) ? KAZ_ERROR_WILDCARD_PATH
                                                            : KAZ_ERROR_NOT_FOUND);
    return false;
  }
  const CallbackScope scope(nullptr, password, false);
  KazArchiveEntry* entries = nullptr;
  int count = 0;
  void* handle =
      library.openList(native.c_str(), 0, PasswordCallback, 0, 0, 0, "", &entries, &count);
  if (!handle) {
    error = ListingErrorText(library.lastError(0));
    return false;
  }
  // Names are copied out before the list handle is closed.
  for (int i = 0; i < count; ++i)
    names.emplace_back(entries[i].name ? entries[i].name : "");
  library.closeList(handle);
  return true;
}

// When only is null, the archive is first listed to obtain every name, and a failed listing
// returns with its error text. A path that cannot be made native gives "#" plus
// KAZ_ERROR_BAD_ARGUMENT.
bool SzwExtractArchive(ArchiveLibrary& library, FileSystem& files, std::string_view archive,
                       std::string_view password, std::string_view destination,
                       const ArchiveCallbacks& callbacks, const std::vector<std::string>* only,
                       std::string& error, bool overwrite, bool paths) {
  error.clear();
  std::vector<std::string> names;
  if (only) {
    names = *only;
  } else if (!SzwListArchive(library, files, archive, password, error, names)) {
    return false;
  }
  std::string nativeArchive;
  std::string nativeDestination;
  if (files.NativePath(archive, nativeArchive) != kErrorSuccess ||
      files.NativePath(destination, nativeDestination) != kErrorSuccess) {
    error = "#" + std::to_string(KAZ_ERROR_BAD_ARGUMENT);
    return false;
  }
  // The pointers point into the strings of names, which must stay unchanged until extract returns.
  std::vector<char*> pointers;
  for (std::string& name : names)
    pointers.push_back(name.data());
  KazTargetFiles targets{pointers.data(), static_cast<uint32_t>(pointers.size())};
  // Created after the listing, because the listing's own scope clears the thread state when it
  // ends and would erase these callbacks.
  const CallbackScope scope(&callbacks, password, overwrite);
  const int ok =
      library.extract(nativeArchive.c_str(), 1, nativeDestination.c_str(), &targets, paths ? 0 : 1,
                      "", PasswordCallback, ProgressCallback, ConfirmCallback, OverwriteCallback);
  if (!ok) {
    error = "#" + std::to_string(library.lastError(0));
    return false;
  }
  return true;
}

}  // namespace tovrin
