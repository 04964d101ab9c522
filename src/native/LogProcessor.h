// Uninstall and rollback: the installation logs undone from the last element to the first.
#pragma once

#include "native/NativeEngine.h"

namespace tovrin::native {

// Registers the processor for "UNINSTALL" and "ROLLBACK".
void RegisterLogProcessor(ChangeOperations& operations);

// Undoes one element on the thread (its bitness set by the caller). False: the run was aborted
// or, uninstalling, asked to stop.
bool UndoElementNow(TNativeThread& t, const UndoElement& element, bool uninstall);

// The progress step of an undo. Uninstalling, a stop request ends the run (false); a rollback
// goes on.
bool UndoStep(TNativeThread& t, std::string_view text, uint64_t weight, bool uninstall);

}  // namespace tovrin::native
