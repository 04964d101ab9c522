// The operations of the file-changing kinds of the native engine.
#pragma once

#include "native/NativeEngine.h"

namespace tovrin::native {

void RegisterFileOperations(ChangeOperations& operations);

// Whether a file is held open by someone else. allowMove: such a file is moved aside to
// path + "." + n (deleted at the next restart), after which it is no longer in the way.
bool FileInUseCheck(TNativeThread& t, const std::string& path, bool allowMove);
// A new empty file "move.n" in the engine's temporary folder, for a file that waits for a
// restart.
std::string ReserveTempName(TNativeThread& t);

}  // namespace tovrin::native
