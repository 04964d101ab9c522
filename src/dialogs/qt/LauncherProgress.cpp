/*
 * Turns a taskbar progress state into the property map of the launcher-entry convention and sends
 * it on the session bus. LauncherEntryProperties derives the fraction, the visibility and the
 * urgency from the state. PublishLauncherProgress puts that map after the program's desktop-entry
 * URI in an "Update" signal.
 */
#include "dialogs/qt/LauncherProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>

namespace tovrin::dialogs::qt {

QVariantMap LauncherEntryProperties(const TaskbarProgress& progress) {
  QVariantMap properties;
  // Only the Normal, Paused and Error states show a bar; every other state hides it.
  const bool shown = progress.state == TaskbarState::Normal ||
                     progress.state == TaskbarState::Paused ||
                     progress.state == TaskbarState::Error;
  double fraction = 0;
  // A maximum of zero or less leaves the fraction at 0 and avoids a division by zero. For example,
  // 30 of 120 gives 0.25, and 150 of 120 is held at 1.0.
  if (progress.maximum > 0) {
    fraction =
        std::min(1.0, static_cast<double>(progress.value) / static_cast<double>(progress.maximum));
  }
  properties["progress"] = fraction;
  // A progress without a known end has no fraction to draw: the launcher shows none.
  properties["progress-visible"] = shown;
  properties["urgent"] = progress.state == TaskbarState::Error;
  return properties;
}

void PublishLauncherProgress(const TaskbarProgress& progress) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal("/com/tovrin/engine",
                                                   "com.canonical.Unity.LauncherEntry", "Update");
  // Docks match the first argument against their desktop entries; the property map follows it as
  // the second argument.
  signal << QString("application://tovrin-engine.desktop") << LauncherEntryProperties(progress);
  bus.send(signal);
}

}  // namespace tovrin::dialogs::qt
