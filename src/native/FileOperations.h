// The operations of the file-changing kinds of the native engine.
#pragma once

#include "native/NativeEngine.h"

namespace tovrin::native {

void RegisterFileOperations(ChangeOperations& operations);

// The files below root + sub (root with a trailing backslash) matching mask, as (their subfolder
// below root, with a trailing backslash or empty; the entry): those of the subfolders first
// (when asked), then the folder's own.
void FindMatchingFiles(FileSystem& files, const std::string& root, const std::string& sub,
                       const std::string& mask, bool recursive,
                       std::vector<std::pair<std::string, FileInfo>>& out);

// Whether a file is held open by someone else. allowMove: such a file is moved aside to
// path + "." + n (deleted at the next restart), after which it is no longer in the way.
bool FileInUseCheck(TNativeThread& t, const std::string& path, bool allowMove);
// A new empty file "move.n" in the engine's temporary folder, for a file that waits for a
// restart.
std::string ReserveTempName(TNativeThread& t);

}  // namespace tovrin::native
