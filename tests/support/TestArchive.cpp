/*
 * Writes a 7z archive compressed with LZMA2, or a zip archive, from name and contents pairs
 * through libarchive, one entry at a time. A name ending in '/' becomes an empty folder entry.
 */
#include "tests/support/TestArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace tovrin::test {

void WriteTestArchive(const std::string& hostPath, ArchiveFormat format,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  archive* a = archive_write_new();
  if (format == ArchiveFormat::SevenZip) {
    archive_write_set_format_7zip(a);
    archive_write_set_format_option(a, "7zip", "compression", "lzma2");
  } else {
    archive_write_set_format_zip(a);
  }
  // An archive that cannot be opened is freed before the throw, so no handle is left behind.
  if (archive_write_open_filename(a, hostPath.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("cannot write " + hostPath);
  }
  for (const auto& [name, contents] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    const bool folder = !name.empty() && name.back() == '/';
    archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, folder ? 0755 : 0644);
    archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(contents.size()));
    // A fixed modification time is used, not the clock's, so every run gives its entries the same
    // time.
    archive_entry_set_mtime(e, 1700000000, 0);
    archive_write_header(a, e);
    if (!folder) archive_write_data(a, contents.data(), contents.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace tovrin::test
