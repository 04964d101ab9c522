// Archives for tests, written as the build tool writes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/build/ArchiveWriter.h"

namespace tovrin::test {

enum class ArchiveFormat { SevenZip, Zip };

// Writes an archive holding the entries (name, contents); a name ending in "/" is a folder.
inline void WriteTestArchive(const std::string& hostPath, ArchiveFormat format,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<build::ArchiveItem> items;
  for (const auto& [name, contents] : entries)
    items.push_back({name, "", contents});
  build::WriteArchive(
      hostPath,
      format == ArchiveFormat::Zip ? build::ArchiveKind::Zip : build::ArchiveKind::SevenZip, items);
}

}  // namespace tovrin::test
