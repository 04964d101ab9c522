// kaz.lib on libarchive.
#include "archive/kazlib.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/EntryNames.h"

namespace {

using tovrin::IsSafeEntryName;

// The library is loaded at run time: its thread-local data would be reached through the
// dynamic TLS machinery, whose bookkeeping the leak checker of sanitized builds misreads at exit
// (it crashes scanning it). One int fits the static TLS that the loader keeps for such libraries.
__attribute__((tls_model("initial-exec"))) thread_local int tLastError = 0;

// FILETIME counts 100-nanosecond ticks from 1601; this is that count at the Unix epoch, added to
// turn Unix times into FILETIME values.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Records the error for GetLastArchiveError on this thread and yields 0, which the exported calls
// return as failure (OpenListArchive casts it to a null handle).
int Fail(int error) {
  tLastError = error;
  return 0;
}

// Lets unique_ptr free the reader on every early return, so no error path keeps the libarchive
// handle.
struct ArchiveCloser {
  void operator()(archive* a) const {
    if (a) archive_read_free(a);
  }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Opens an archive for reading, or gives the error number why not.
ArchivePtr OpenReader(const char* path, const std::string& password, int& error) {
  // The stat check first separates a missing path (or a folder, or anything not a regular file)
  // from a file libarchive cannot read, which gets KAZ_ERROR_CANNOT_OPEN below.
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = KAZ_ERROR_NOT_FOUND;
    return nullptr;
  }
  ArchivePtr a(archive_read_new());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_filter_all(a.get());
  // An empty password adds no passphrase, so encrypted entries then fail when read.
  if (!password.empty()) archive_read_add_passphrase(a.get(), password.c_str());
  // 64 KiB is the block size libarchive reads the file with.
  if (archive_read_open_filename(a.get(), path, 1 << 16) != ARCHIVE_OK) {
    error = KAZ_ERROR_CANNOT_OPEN;
    return nullptr;
  }
  return a;
}

std::string PasswordFrom(const char* password, KazPasswordCallback callback) {
  // A non-empty password argument wins over the callback; an empty one counts as none.
  if (password && *password) return password;
  if (!callback) return {};
  char buffer[KAZ_PASSWORD_SIZE] = {};
  if (!callback(buffer)) return {};
  // The buffer starts zeroed and its last byte is forced to zero, so a callback that fills all 256
  // bytes still yields a terminated password of at most 255 characters.
  buffer[KAZ_PASSWORD_SIZE - 1] = '\0';
  return buffer;
}

bool HasWildcards(const char* path) {
  return std::strpbrk(path, "*?") != nullptr;
}

// Prefers the UTF-8 form of the name and falls back to the raw one; the result may still be null,
// which callers turn into "".
const char* EntryName(archive_entry* e) {
  const char* name = archive_entry_pathname_utf8(e);
  return name ? name : archive_entry_pathname(e);
}

uint64_t EntryTime(archive_entry* e) {
  if (!archive_entry_mtime_is_set(e)) return 0;
  const int64_t seconds = archive_entry_mtime(e);
  // Example: mtime 1 s and 500 ns gives 10000000 + 5 = 10000005 ticks, parts below 100 ns being
  // dropped; a sum that would fall before 1601 gives 0, as does an unset time.
  const int64_t ticks = seconds * 10000000 + archive_entry_mtime_nsec(e) / 100;
  return ticks + static_cast<int64_t>(kFileTimeUnixEpoch) < 0
             ? 0
             : static_cast<uint64_t>(ticks + static_cast<int64_t>(kFileTimeUnixEpoch));
}

// names owns the strings that entries[i].name points into; the two vectors stay index-aligned.
struct Listing {
  std::vector<std::string> names;
  std::vector<KazArchiveEntry> entries;
};

// Reads every header of the archive.
bool ReadListing(const char* path, const std::string& password, Listing& out, int& error) {
  ArchivePtr a = OpenReader(path, password, error);
  if (!a) return false;
  archive_entry* e = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      // A failure at the very first header is taken as an archive that cannot be read at all; a
      // failure after some headers means it is damaged.
      error = out.names.empty() ? KAZ_ERROR_CANNOT_OPEN : KAZ_ERROR_DAMAGED;
      return false;
    }
    const char* name = EntryName(e);
    out.names.emplace_back(name ? name : "");
    KazArchiveEntry entry{};
    entry.size = archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
    entry.time = EntryTime(e);
    // 0x10 and 0x20 are the Windows directory and archive attribute bits; packedSize and reserved
    // stay zero, and an unknown size is 0.
    entry.attributes = archive_entry_filetype(e) == AE_IFDIR ? 0x10 : 0x20;
    out.entries.push_back(entry);
    // Only headers are needed here, so each entry's data is skipped.
    archive_read_data_skip(a.get());
  }
  // The name pointers are set only after the loop, because growing names moves its strings and
  // could leave earlier c_str() pointers dangling.
  for (size_t i = 0; i < out.entries.size(); ++i)
    out.entries[i].name = out.names[i].c_str();
  return true;
}

// What OpenListArchive hands out: it keeps the listing alive so the entries array and names it
// returned stay valid until CloseListArchive deletes it.
struct ListHandle {
  Listing listing;
};

// Splits on either separator, dropping empty and "." parts: "a//./b\c" gives {"a", "b", "c"}; ".."
// is kept, so names must pass IsSafeEntryName first.
std::vector<std::string> SplitName(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty() && part != ".") parts.push_back(part);
  return parts;
}

// Makes the folders of a relative path below root, refusing to pass through a link (which could
// lead out of the destination).
bool MakeFolders(const std::string& root, const std::vector<std::string>& parts, size_t count,
                 std::string& folder, int& error) {
  // Example: root "/d", parts {"x", "y", "f"} and count 2 make /d/x then /d/x/y and leave folder
  // as "/d/x/y".
  folder = root;
  for (size_t i = 0; i < count; ++i) {
    folder += "/" + parts[i];
    struct stat st {};
    // lstat does not follow links, so a link on the way is seen as a link and refused rather than
    // entered.
    if (lstat(folder.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        error = KAZ_ERROR_UNSAFE_NAME;
        return false;
      }
      if (!S_ISDIR(st.st_mode)) {
        error = KAZ_ERROR_CANNOT_WRITE;
        return false;
      }
      continue;
    }
    // EEXIST is tolerated in case the folder appeared between the lstat and the mkdir.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      error = KAZ_ERROR_CANNOT_WRITE;
      return false;
    }
  }
  return true;
}

// Creates each ancestor of root down from "/", accepting ones that exist, then requires root to be
// a directory; stat here follows links, unlike MakeFolders, so the destination itself may be
// reached through one.
bool MakeRoot(const std::string& root) {
  std::string path;
  for (const std::string& part : SplitName(root)) {
    path += "/" + part;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Example: 0x100000002 gives low 2 and high 1, the halves the 32-bit callback parameters take.
void Split64(uint64_t value, uint32_t& low, uint32_t& high) {
  low = static_cast<uint32_t>(value & 0xFFFFFFFFu);
  high = static_cast<uint32_t>(value >> 32);
}

}  // namespace

extern "C" {

void* OpenListArchive(const char* archivePath, int, KazPasswordCallback passwordCallback, int, int,
                      int, const char* password, KazArchiveEntry** entries, int* count) {
  // The outputs are cleared before the wildcard check, so after any later failure the caller sees
  // no entries.
  if (!archivePath || !entries || !count)
    return reinterpret_cast<void*>(Fail(KAZ_ERROR_BAD_ARGUMENT));
  *entries = nullptr;
  *count = 0;
  if (HasWildcards(archivePath)) return reinterpret_cast<void*>(Fail(KAZ_ERROR_WILDCARD_PATH));
  auto handle = std::make_unique<ListHandle>();
  int error = 0;
  if (!ReadListing(archivePath, PasswordFrom(password, passwordCallback), handle->listing, error)) {
    return reinterpret_cast<void*>(Fail(error));
  }
  *entries = handle->listing.entries.data();
  *count = static_cast<int>(handle->listing.entries.size());
  // A success clears the thread's last error.
  tLastError = 0;
  // The caller now owns the handle, and *entries points into it.
  return handle.release();
}

void CloseListArchive(void* handle) {
  delete static_cast<ListHandle*>(handle);
}

int ExtractArchive(const char* archivePath, int, const char* destination,
                   const KazTargetFiles* files, int flatten, const char* password,
                   KazPasswordCallback passwordCallback, KazProgressCallback progressCallback,
                   KazConfirmCallback confirmCallback, KazOverwriteCallback overwriteCallback) {
  if (!archivePath || !destination || !*destination) return Fail(KAZ_ERROR_BAD_ARGUMENT);
  if (HasWildcards(archivePath)) return Fail(KAZ_ERROR_WILDCARD_PATH);
  const std::string pass = PasswordFrom(password, passwordCallback);

  // First the listing: every name that will be written is judged before anything is.
  Listing listing;
  int error = 0;
  // This pass reads the archive only to judge names and sum sizes; extraction opens it a second
  // time below.
  if (!ReadListing(archivePath, pass, listing, error)) return Fail(error);
  std::set<std::string> wanted;
  if (files) {
    for (uint32_t i = 0; i < files->count; ++i) {
      if (files->names && files->names[i]) wanted.insert(files->names[i]);
    }
  }
  uint64_t total = 0;
  for (size_t i = 0; i < listing.names.size(); ++i) {
    // With files given, only the listed names are checked and counted; an unsafe name elsewhere in
    // the archive does not stop the extraction.
    if (files && !wanted.count(listing.names[i])) continue;
    if (!IsSafeEntryName(listing.names[i])) return Fail(KAZ_ERROR_UNSAFE_NAME);
    // total is the byte count the progress callback reports against; entries of unknown size add
    // 0.
    total += listing.entries[i].size;
  }
  // The confirm callback runs only once every chosen name has passed.
  if (confirmCallback && !confirmCallback(0, 0)) return Fail(KAZ_ERROR_STOPPED);

  std::string root(destination);
  // Trailing slashes are trimmed, but a root of "/" stays as it is.
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  if (!MakeRoot(root)) return Fail(KAZ_ERROR_CANNOT_WRITE);

  ArchivePtr a = OpenReader(archivePath, pass, error);
  if (!a) return Fail(error);
  archive_entry* e = nullptr;
  uint64_t done = 0;
  std::vector<char> buffer;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return Fail(KAZ_ERROR_DAMAGED);
    const char* rawName = EntryName(e);
    const std::string name = rawName ? rawName : "";
    if ((files && !wanted.count(name))) {
      archive_read_data_skip(a.get());
      continue;
    }
    // Names are judged again here because the headers are read anew from the reopened archive.
    if (!IsSafeEntryName(name)) return Fail(KAZ_ERROR_UNSAFE_NAME);
    std::vector<std::string> parts = SplitName(name);
    const bool isDir = archive_entry_filetype(e) == AE_IFDIR;
    // A name made only of separators and "." parts, such as "./", has nothing to create and is
    // skipped.
    if (parts.empty()) {
      archive_read_data_skip(a.get());
      continue;
    }
    // Flattening drops folder entries and keeps only a file's last part, so every file lands
    // directly in root and later ones of the same name meet the overwrite check.
    if (flatten) {
      if (isDir) {
        archive_read_data_skip(a.get());
        continue;
      }
      parts = {parts.back()};
    }
    std::string folder;
    // A folder entry has all its parts created; a file has all but its last, which is its own
    // name.
    if (!MakeFolders(root, parts, isDir ? parts.size() : parts.size() - 1, folder, error)) {
      return Fail(error);
    }
    if (isDir) continue;
    const std::string target = folder + "/" + parts.back();
    struct stat existing {};
    // An existing link or folder at the target is refused outright; an existing file is replaced
    // when the overwrite callback answers 4, or when there is no callback, and otherwise skipped.
    if (lstat(target.c_str(), &existing) == 0) {
      if (S_ISLNK(existing.st_mode) || S_ISDIR(existing.st_mode))
        return Fail(KAZ_ERROR_UNSAFE_NAME);
      if (overwriteCallback) {
        uint32_t sl, sh, tl, th, nl, nh, ml, mh;
        Split64(static_cast<uint64_t>(existing.st_size), sl, sh);
        // The existing file's time goes out as FILETIME at whole-second precision.
        Split64(kFileTimeUnixEpoch + static_cast<uint64_t>(existing.st_mtime) * 10000000ull, tl,
                th);
        Split64(archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0, nl,
                nh);
        Split64(EntryTime(e), ml, mh);
        if (overwriteCallback(name.c_str(), sl, sh, tl, th, nl, nh, ml, mh, nullptr) != 4) {
          archive_read_data_skip(a.get());
          continue;
        }
      }
    }
    // O_NOFOLLOW makes the open fail if a link was put at the target after the lstat check.
    const int fd =
        open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(KAZ_ERROR_CANNOT_WRITE);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int result = 0;
    for (;;) {
      const int r = archive_read_data_block(a.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        result = KAZ_ERROR_DAMAGED;
        break;
      }
      size_t written = 0;
      while (written < size) {
        // Blocks carry their own offset, since libarchive may skip over holes, so each write lands
        // at offset plus what is already written; a short write loops, EINTR retries, and a zero
        // or failed write stops with KAZ_ERROR_CANNOT_WRITE.
        const ssize_t n = pwrite(fd, static_cast<const char*>(block) + written, size - written,
                                 static_cast<off_t>(offset) + static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          result = KAZ_ERROR_CANNOT_WRITE;
          break;
        }
        written += static_cast<size_t>(n);
      }
      if (result) break;
      // done adds up across all files, so progress shows bytes written of the whole extraction;
      // skipped files are never added.
      done += size;
      if (progressCallback) {
        uint32_t dl, dh, tl, th;
        Split64(done, dl, dh);
        Split64(total, tl, th);
        if (!progressCallback(name.c_str(), dl, dh, tl, th)) {
          result = KAZ_ERROR_STOPPED;
          break;
        }
      }
    }
    if (!result && archive_entry_size_is_set(e)) {
      // Files that end in a hole are as long as the archive says.
      ftruncate(fd, static_cast<off_t>(archive_entry_size(e)));
    }
    if (!result && archive_entry_mtime_is_set(e)) {
      // The access time becomes now; the modification time is the entry's.
      const struct timespec times[2] = {{0, UTIME_NOW},
                                        {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
      futimens(fd, times);
    }
    close(fd);
    // Only the file being written is removed; files finished before it stay in place.
    if (result) {
      unlink(target.c_str());  // no half-written file is left behind
      return Fail(result);
    }
  }
  // A full extraction clears the thread's last error.
  tLastError = 0;
  return 1;
}

// The argument is ignored; the value is per thread, so it reflects only this thread's last failing
// call, and a success since then clears it.
int GetLastArchiveError(int) {
  return tLastError;
}

}  // extern "C"
