// The main thread's event loop on Qt's: posted tasks and timers are Qt events, so that while the
// interpreter waits for a worker or runs its statements the windows keep drawing and the user
// can still press Cancel.
#pragma once

#include <memory>

#include "platform/EventLoop.h"

namespace tovrin::dialogs {

class QtEventLoop : public EventLoop {
 public:
  // The loop belongs to the thread of the application object, which must exist.
  QtEventLoop();
  ~QtEventLoop() override;

  void Post(std::function<void()> task) override;
  TimerId StartTimer(uint64_t intervalMs, std::function<void()> onTick) override;
  void StopTimer(TimerId id) override;
  // Qt's events go through the same wait: a round of them returns, a task or timer or not; the
  // callers wait in loops that look again.
  void RunOne() override;
  void RunPending() override;
  bool OnLoopThread() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrin::dialogs
