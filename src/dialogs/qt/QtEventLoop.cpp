#include "dialogs/qt/QtEventLoop.h"

#include "dialogs/qt/HeldException.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <vector>

namespace tovrin::dialogs {

struct QtEventLoop::Impl {
  // Posted tasks are delivered to this object, on the thread it belongs to.
  QObject context;
  std::map<TimerId, std::unique_ptr<QTimer>> timers;
  // Stopped timers may be inside their own handler: they are kept, stopped, until the loop goes.
  std::vector<std::unique_ptr<QTimer>> stopped;
  TimerId nextTimer = 1;
  // A task or timer that failed waits for the RunOne or RunPending that ran it.
  qt::HeldException failure;

  void Run(const std::function<void()>& task) { failure.Run(task); }
  void Rethrow() { failure.Rethrow(); }
};

QtEventLoop::QtEventLoop() : impl_(std::make_unique<Impl>()) {}

QtEventLoop::~QtEventLoop() = default;

void QtEventLoop::Post(std::function<void()> task) {
  Impl* impl = impl_.get();
  QMetaObject::invokeMethod(
      &impl->context, [impl, task = std::move(task)] { impl->Run(task); }, Qt::QueuedConnection);
}

EventLoop::TimerId QtEventLoop::StartTimer(uint64_t intervalMs, std::function<void()> onTick) {
  const TimerId id = impl_->nextTimer++;
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(
      static_cast<int>(std::max<uint64_t>(1, std::min<uint64_t>(intervalMs, INT32_MAX))));
  auto running = std::make_shared<bool>(false);
  auto handler = std::make_shared<std::function<void()>>(std::move(onTick));
  Impl* impl = impl_.get();
  QObject::connect(timer.get(), &QTimer::timeout, &impl->context, [impl, running, handler] {
    // A handler that waits (and so runs the loop) does not see its own timer again meanwhile.
    if (*running) return;
    *running = true;
    impl->Run(*handler);
    *running = false;
  });
  timer->start();
  impl_->timers[id] = std::move(timer);
  return id;
}

void QtEventLoop::StopTimer(TimerId id) {
  const auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  it->second->stop();
  impl_->stopped.push_back(std::move(it->second));
  impl_->timers.erase(it);
}

void QtEventLoop::RunOne() {
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  impl_->Rethrow();
}

void QtEventLoop::RunPending() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  impl_->Rethrow();
}

bool QtEventLoop::OnLoopThread() const {
  return QThread::currentThread() == impl_->context.thread();
}

}  // namespace tovrin::dialogs
