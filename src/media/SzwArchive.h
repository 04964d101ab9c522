// The engine's side of the archive library kaz.lib: loading it, listing an archive and
// extracting one, with the error texts the engine shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/kazlib.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace tovrin {

inline constexpr const char* kArchiveLibraryName = "kaz.lib";

class ArchiveLibrary {
 public:
  // Loads the library from path; null with the Win32 error when it is missing or lacks one of
  // its functions (127).
  static std::unique_ptr<ArchiveLibrary> Load(Process& process, std::string_view path,
                                              WinError& error);

  decltype(&::OpenListArchive) openList = nullptr;
  decltype(&::CloseListArchive) closeList = nullptr;
  decltype(&::ExtractArchive) extract = nullptr;
  decltype(&::GetLastArchiveError) lastError = nullptr;

 private:
  std::unique_ptr<Library> library_;
};

// What the caller may hear during an extraction; each is optional.
struct ArchiveCallbacks {
  // Another part was written; false stops the extraction.
  std::function<bool(const std::string& file, uint64_t done, uint64_t total)> progress;
  // A file exists already: true replaces it. Without it, the overwrite switch decides.
  std::function<bool(const std::string& file)> overwrite;
  // The password, asked when none was given.
  std::function<std::string()> password;
};

// The names of an archive's entries. On failure, error holds the text the engine shows.
bool SzwListArchive(ArchiveLibrary& library, FileSystem& files, std::string_view archive,
                    std::string_view password, std::string& error, std::vector<std::string>& names);

// Extracts an archive (Windows paths) below destination: the entries in only, or all of them.
// overwrite: existing files are replaced; paths: entries keep their folders. On failure, error
// holds "#" and the library's error number, or the listing's error text.
bool SzwExtractArchive(ArchiveLibrary& library, FileSystem& files, std::string_view archive,
                       std::string_view password, std::string_view destination,
                       const ArchiveCallbacks& callbacks, const std::vector<std::string>* only,
                       std::string& error, bool overwrite, bool paths);

// The text for an error number of a failed listing.
std::string ListingErrorText(int error);

}  // namespace tovrin
