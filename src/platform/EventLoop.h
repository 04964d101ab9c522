// The main thread's event loop: tasks posted from any thread, timers, and the wait for either.
// Workers never touch the user interface; they post to this loop, or ask the main thread
// through Invoke and wait for its answer. A host with a toolkit runs it on the toolkit's loop;
// HeadlessEventLoop runs it on a condition variable and a timer list, on an injectable clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace tovrin {

class EventLoop {
 public:
  using TimerId = uint64_t;
  virtual ~EventLoop() = default;

  // Any thread: runs task on the loop's thread at its next turn, waking a waiting loop.
  virtual void Post(std::function<void()> task) = 0;
  // Loop thread: a timer that fires every intervalMs until it is stopped. The timer does not
  // fire again while its handler runs.
  virtual TimerId StartTimer(uint64_t intervalMs, std::function<void()> onTick) = 0;
  virtual void StopTimer(TimerId id) = 0;
  // Loop thread: runs the next posted task or due timer, waiting until there is one.
  virtual void RunOne() = 0;
  // Loop thread: runs every task and timer that is ready now, without waiting.
  virtual void RunPending() = 0;
  // Whether the calling thread is the loop's thread.
  virtual bool OnLoopThread() const = 0;

  // Any thread: runs task on the loop's thread and returns when it has run; an exception it
  // throws is thrown here. On the loop's own thread the task runs at once.
  void Invoke(const std::function<void()>& task);
};

class HeadlessEventLoop : public EventLoop {
 public:
  // The loop belongs to the thread that creates it. A clock that jumps (a test's ManualClock)
  // is watched as it moves: a waiting loop looks at it at least every pollMs of real time.
  explicit HeadlessEventLoop(Clock& clock, uint64_t pollMs = 10);

  void Post(std::function<void()> task) override;
  TimerId StartTimer(uint64_t intervalMs, std::function<void()> onTick) override;
  void StopTimer(TimerId id) override;
  void RunOne() override;
  void RunPending() override;
  bool OnLoopThread() const override { return std::this_thread::get_id() == owner_; }

 private:
  struct Timer {
    uint64_t intervalMs = 0;
    uint64_t due = 0;
    std::function<void()> onTick;
    bool running = false;
  };
  // Runs one ready task or due timer; false when nothing was ready.
  bool RunReady();

  Clock& clock_;
  const uint64_t pollMs_;
  const std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::map<TimerId, Timer> timers_;  // loop thread only
  TimerId nextTimer_ = 1;
};

}  // namespace tovrin
