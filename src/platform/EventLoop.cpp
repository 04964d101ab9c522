#include "platform/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>

namespace tovrin {

void EventLoop::Invoke(const std::function<void()>& task) {
  if (OnLoopThread()) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> answer = done->get_future();
  Post([task, done] {
    try {
      task();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  answer.get();
}

HeadlessEventLoop::HeadlessEventLoop(Clock& clock, uint64_t pollMs)
    : clock_(clock), pollMs_(pollMs), owner_(std::this_thread::get_id()) {}

void HeadlessEventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

EventLoop::TimerId HeadlessEventLoop::StartTimer(uint64_t intervalMs,
                                                 std::function<void()> onTick) {
  const TimerId id = nextTimer_++;
  intervalMs = std::max<uint64_t>(intervalMs, 1);
  timers_[id] = Timer{intervalMs, clock_.TickCount64() + intervalMs, std::move(onTick), false};
  return id;
}

void HeadlessEventLoop::StopTimer(TimerId id) {
  timers_.erase(id);
}

bool HeadlessEventLoop::RunReady() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
  }
  if (task) {
    task();
    return true;
  }
  const uint64_t now = clock_.TickCount64();
  for (auto& [id, timer] : timers_) {
    if (timer.running || timer.due > now) continue;
    const TimerId fired = id;
    timer.running = true;
    timer.due = now + timer.intervalMs;
    // The handler may stop this timer or start others: it is looked up again afterwards.
    const std::function<void()> onTick = timer.onTick;
    try {
      onTick();
    } catch (...) {
      if (auto it = timers_.find(fired); it != timers_.end()) it->second.running = false;
      throw;
    }
    if (auto it = timers_.find(fired); it != timers_.end()) it->second.running = false;
    return true;
  }
  return false;
}

void HeadlessEventLoop::RunOne() {
  for (;;) {
    if (RunReady()) return;
    uint64_t waitMs = pollMs_;
    if (!timers_.empty()) {
      const uint64_t now = clock_.TickCount64();
      for (const auto& [id, timer] : timers_) {
        if (!timer.running) waitMs = std::min(waitMs, timer.due > now ? timer.due - now : 0);
      }
    }
    std::unique_lock lock(mutex_);
    if (tasks_.empty()) {
      // Without timers nothing but a post can wake the loop; the poll still lets a clock that
      // is moved by hand be seen.
      wake_.wait_for(lock, std::chrono::milliseconds(waitMs));
    }
  }
}

void HeadlessEventLoop::RunPending() {
  // What is ready now, once: a timer that falls due again while its handler runs, or tasks
  // that post tasks, wait for the next turn instead of holding the loop here.
  size_t budget;
  {
    std::lock_guard lock(mutex_);
    budget = tasks_.size() + timers_.size();
  }
  while (budget-- > 0 && RunReady()) {
  }
}

}  // namespace tovrin
