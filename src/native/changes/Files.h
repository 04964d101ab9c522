// What the files module offers the other kinds.
#pragma once

#include <string>

#include "native/InstallLogs.h"

namespace tovrin::native {

// What undoes a file placed where none was: the file goes.
UndoElement DeleteFileElement(const std::string& path, Bitness bitness = Bitness::Win32);

}  // namespace tovrin::native
