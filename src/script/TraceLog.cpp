/*
 * Writes trace lines to a file whose path can be set or cleared while running. Every member takes
 * the same mutex, so lines from different threads are never interleaved. Each WriteLine opens the
 * file, writes at its current size and closes the handle when it returns. firstWrite_ selects
 * CreateAlways for the first line only.
 */
#include "script/TraceLog.h"

#include "formats/Text.h"
#include "script/EngineError.h"

namespace tovrin {

void TraceLog::SetPath(std::string_view path) {
  std::lock_guard lock(mutex_);
  path_ = std::string(path);
}

std::string TraceLog::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void TraceLog::ClearFirstWrite() {
  std::lock_guard lock(mutex_);
  firstWrite_ = false;
}

void TraceLog::WriteLine(std::string_view line) {
  // Worker threads write lines too: one line at a time.
  std::lock_guard lock(mutex_);
  // An empty path turns tracing off and leaves firstWrite_ as it was, so the first real line still
  // replaces the file.
  if (path_.empty()) return;
  const FileDisposition disposition =
      firstWrite_ ? FileDisposition::CreateAlways : FileDisposition::OpenAlways;
  std::unique_ptr<FileHandle> handle;
  WinError err =
      files_.OpenFile(path_, FileAccess::ReadWrite, FileShare::Read, disposition, handle);
  uint64_t end = 0;
  // The file size is the write offset, so each line lands after whatever the file already holds.
  if (err == kErrorSuccess) err = handle->GetSize(end);
  if (err == kErrorSuccess) {
    const std::string bytes = Utf8ToUtf16LeBytes(std::string(line) + "\r\n");
    err = handle->Write(end, bytes.data(), bytes.size());
  }
  if (err != kErrorSuccess) {
    throw EngineError("Cannot write the setup log " + path_ + ": " + WinErrorMessage(err));
  }
  // Cleared only after a successful write; after a throw, the next line still replaces the file.
  firstWrite_ = false;
}

}  // namespace tovrin
