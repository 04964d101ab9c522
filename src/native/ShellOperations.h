// The pinning pass of the shortcuts.
#pragma once

#include "native/NativeEngine.h"

namespace tovrin::native {

// After a successful installation (pin) the shortcuts of this run get their taskbar and Start
// menu properties and are pinned as their entries ask; before an uninstall (not pin) the
// shortcuts of the earlier installation's pin list are unpinned. Runs on the main thread.
void RunPinningPass(EngineServices& services, FrontEndLists& lists, bool pin);

}  // namespace tovrin::native
