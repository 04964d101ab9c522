// The operations of the file-changing kinds of the native engine.
#pragma once

#include "native/NativeEngine.h"

namespace tovrin::native {

void RegisterFileOperations(ChangeOperations& operations);

}  // namespace tovrin::native
