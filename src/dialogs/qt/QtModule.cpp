/*
 * Exports the single C-linkage entry that builds a Qt host and hands back its Ui and event loop.
 */
#include "dialogs/qt/QtModule.h"

#include <utility>

extern "C" __attribute__((visibility("default"))) tovrin::dialogs::DialogHost* TovrinCreateQtHost(
    tovrin::dialogs::QtHostOptions* options, tovrin::Ui** ui, tovrin::EventLoop** loop) {
  auto* host = new tovrin::dialogs::QtHost(std::move(*options));
  *ui = host;
  *loop = &host->loop();
  return host;
}
