// Writes the archives of a setup: the support archive and the web media blocks.
#pragma once

#include <string>
#include <vector>

namespace tovrin::build {

struct ArchiveItem {
  std::string name;        // inside the archive, "/"-separated; ending in "/" for a folder
  std::string sourcePath;  // a host file, or "" to take contents
  std::string contents;
};

enum class ArchiveKind { SevenZip, Zip };

// Writes the archive; a password makes it a zip with AES-256. Throws std::runtime_error.
void WriteArchive(const std::string& path, ArchiveKind kind, const std::vector<ArchiveItem>& items,
                  const std::string& password = {});

// Reads a setup's archive back into a host folder (for decompiling). Entries that would land
// outside the folder are refused. Throws std::runtime_error.
void ExtractArchiveTo(const std::string& path, const std::string& folder,
                      const std::string& password = {});

}  // namespace tovrin::build
