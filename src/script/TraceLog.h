// The setup trace log: one line per step, as nested element tags, written only when a path is
// set ("/l=" on the command line, then the variable LOGGED). Every layer writes to it: start-up,
// the interpreter, the native engine thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"

namespace tovrin {

class TraceLog {
 public:
  explicit TraceLog(FileSystem& files) : files_(files) {}

  // The file lines go to; empty stops the trace.
  void SetPath(std::string_view path);
  std::string Path() const;

  // Appends one line (UTF-16LE with CR LF, no byte-order mark). The first line of the process
  // replaces the file; each line opens, appends and closes it, so the trace survives a crash up
  // to its last line. Throws EngineError when the file cannot be written.
  void WriteLine(std::string_view line);
  // Later lines append even to a new file (the installer's log has been written into it).
  void ClearFirstWrite();

 private:
  FileSystem& files_;
  mutable std::mutex mutex_;
  std::string path_;
  bool firstWrite_ = true;
};

}  // namespace tovrin
