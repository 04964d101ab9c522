// The entry of tovrin-qt.lib, the module that carries the Qt host: the engine loads it only to
// draw, and finds the host through one exported function of C linkage.
#pragma once

#include "dialogs/DialogService.h"
#include "dialogs/qt/QtHost.h"

namespace tovrin::dialogs {

// The exported function: makes a host (the toolkit starts with it) that the caller owns, and
// gives the host's other faces: what shows message boxes and the main thread's event loop.
// Only virtual functions cross: the engine calls nothing of the module by name but this.
inline constexpr const char* kQtModuleEntry = "TovrinCreateQtHost";
using CreateQtHostFunction = DialogHost* (*)(QtHostOptions* options, Ui** ui, EventLoop** loop);

}  // namespace tovrin::dialogs
