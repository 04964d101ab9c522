// The taskbar progress on a Linux desktop: docks and panels that follow the launcher-entry
// convention (a D-Bus signal "Update" of the interface com.canonical.Unity.LauncherEntry) draw
// it on the program's launcher icon, as Windows draws it on the taskbar button.
#pragma once

#include <QVariantMap>

#include "platform/Ui.h"

namespace tovrin::dialogs::qt {

// The properties the signal carries for a progress state: "progress" (0 to 1),
// "progress-visible" and "urgent" (the error state asks for attention).
QVariantMap LauncherEntryProperties(const TaskbarProgress& progress);

// Sends the signal on the session bus; nothing happens without one.
void PublishLauncherProgress(const TaskbarProgress& progress);

}  // namespace tovrin::dialogs::qt
