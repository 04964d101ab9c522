/*
 * Writes a list of items into a 7-Zip or zip archive through libarchive, and reads such an archive
 * back into a host folder. Each item is a folder, a host file streamed in chunks, or text held in
 * memory. A password makes the archive an AES-256 zip. The failures the code detects throw
 * std::runtime_error naming the archive. The archive handles are freed by unique_ptr deleters on
 * every exit, throws included.
 */
#include "tools/build/ArchiveWriter.h"

#include "archive/EntryNames.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace tovrin::build {
namespace {

struct WriterCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Only results below ARCHIVE_WARN, that is failed or fatal calls, throw; warnings pass. The
// message is the caller's text followed by libarchive's own reason when it has one.
void Check(archive* a, int rc, const std::string& what) {
  if (rc < ARCHIVE_WARN) {
    const char* reason = archive_error_string(a);
    throw std::runtime_error(what + ": " + (reason ? reason : "archive error"));
  }
}

}  // namespace

void WriteArchive(const std::string& path, ArchiveKind kind, const std::vector<ArchiveItem>& items,
                  const std::string& password) {
  std::unique_ptr<archive, WriterCloser> a(archive_write_new());
  // A password overrides the kind given: the archive is then always a zip.
  if (!password.empty()) kind = ArchiveKind::Zip;  // the one format we can encrypt
  if (kind == ArchiveKind::SevenZip) {
    Check(a.get(), archive_write_set_format_7zip(a.get()), path);
    Check(a.get(), archive_write_set_format_option(a.get(), "7zip", "compression", "lzma2"), path);
  } else {
    Check(a.get(), archive_write_set_format_zip(a.get()), path);
    if (!password.empty()) {
      Check(a.get(), archive_write_set_options(a.get(), "zip:encryption=aes256"), path);
      Check(a.get(), archive_write_set_passphrase(a.get(), password.c_str()), path);
    }
  }
  // The format, options and passphrase must all be set before the archive is opened.
  Check(a.get(), archive_write_open_filename(a.get(), path.c_str()), "cannot write " + path);
  // One 1 MiB buffer serves every host file.
  std::vector<char> buffer(1 << 20);
  for (const ArchiveItem& item : items) {
    const bool folder = !item.name.empty() && item.name.back() == '/';
    std::ifstream in;
    int64_t size = static_cast<int64_t>(item.contents.size());
    if (!folder && !item.sourcePath.empty()) {
      // The file is opened at its end so that tellg gives its size, which the header needs before
      // any data is written. The seek then goes back to the start.
      in.open(item.sourcePath, std::ios::binary | std::ios::ate);
      if (!in) throw std::runtime_error("cannot read " + item.sourcePath);
      size = static_cast<int64_t>(in.tellg());
      in.seekg(0);
    }
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
    archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), folder ? 0755 : 0644);
    archive_entry_set_size(entry.get(), folder ? 0 : size);
    Check(a.get(), archive_write_header(a.get(), entry.get()), path + ": " + item.name);
    // Folder entries carry no data.
    if (folder) continue;
    if (item.sourcePath.empty()) {
      // Empty contents write only the header, with size 0.
      if (!item.contents.empty() &&
          archive_write_data(a.get(), item.contents.data(), item.contents.size()) < 0) {
        Check(a.get(), ARCHIVE_FATAL, path + ": " + item.name);
      }
      continue;
    }
    // The last read falls short and ends the loop, but its gcount bytes are written first.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const std::streamsize n = in.gcount();
      if (n > 0 && archive_write_data(a.get(), buffer.data(), static_cast<size_t>(n)) < 0) {
        Check(a.get(), ARCHIVE_FATAL, path + ": " + item.name);
      }
    }
  }
  // Closing finishes the archive, and its failures are checked like any other call.
  Check(a.get(), archive_write_close(a.get()), path);
}

void ExtractArchiveTo(const std::string& path, const std::string& folder,
                      const std::string& password) {
  struct ReaderCloser {
    void operator()(archive* a) const { archive_read_free(a); }
  };
  std::unique_ptr<archive, ReaderCloser> a(archive_read_new());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_filter_all(a.get());
  if (!password.empty()) archive_read_add_passphrase(a.get(), password.c_str());
  if (archive_read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
    throw std::runtime_error("cannot read the archive " + path);
  }
  archive_entry* entry = nullptr;
  // The loop ends at the end of the archive, or at the first header that cannot be read.
  while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
    const char* raw = archive_entry_pathname_utf8(entry);
    // Takes the UTF-8 name when libarchive has one, else the name as stored.
    const std::string name = raw ? raw : archive_entry_pathname(entry);
    // A refused name aborts the whole extraction; files already written stay where they are.
    if (!IsSafeEntryName(name)) throw std::runtime_error(path + ": refused entry " + name);
    const std::filesystem::path target = std::filesystem::path(folder) / name;
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      std::filesystem::create_directories(target);
      continue;
    }
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rc;
    // Each block comes with its offset, so seekp places it, and the gaps of sparse entries are
    // kept.
    while ((rc = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      out.seekp(offset);
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
    }
    // ARCHIVE_EOF is the only good end of an entry's data.
    if (rc != ARCHIVE_EOF || !out)
      throw std::runtime_error("cannot extract " + name + " of " + path);
  }
}

}  // namespace tovrin::build
