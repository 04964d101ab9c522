// Archives for tests, written with libarchive.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovrin::test {

enum class ArchiveFormat { SevenZip, Zip };

// Writes an archive holding the entries (name, contents); a name ending in "/" is a folder.
void WriteTestArchive(const std::string& hostPath, ArchiveFormat format,
                      const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tovrin::test
