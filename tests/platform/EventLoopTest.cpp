// The headless event loop: posted tasks, timers on a clock moved by hand, and a worker's
// synchronous call into the loop's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/EventLoop.h"

namespace tovrin {
namespace {

// Tasks posted from another thread wait until the loop's thread runs them; each RunOne here runs
// one task, in posting order.
TEST(HeadlessEventLoop, TasksRunInOrderOnTheLoopThreadAndTimersOnTheClock) {
  ManualClock clock;
  HeadlessEventLoop loop(clock, 1);
  std::string seen;
  std::thread poster([&] {
    loop.Post([&] { seen += "a"; });
    loop.Post([&] { seen += "b"; });
  });
  poster.join();
  loop.RunOne();
  loop.RunOne();
  EXPECT_EQ(seen, "ab");

  int ticks = 0;
  // Timers follow only the ManualClock, and RunPending runs what is due at its current time, so
  // nothing fires until Advance reaches the 1000 ms interval.
  const EventLoop::TimerId timer = loop.StartTimer(1000, [&] { ++ticks; });
  loop.RunPending();
  EXPECT_EQ(ticks, 0) << "not due before its interval";
  clock.Advance(1000);
  loop.RunPending();
  EXPECT_EQ(ticks, 1);
  loop.RunPending();
  EXPECT_EQ(ticks, 1) << "once per interval, however often the loop turns";
  // Advancing 5000 ms covers five intervals, yet it still produces a single call.
  clock.Advance(5000);
  loop.RunPending();
  EXPECT_EQ(ticks, 2) << "a late timer fires once, not once per missed interval";
  loop.StopTimer(timer);
  clock.Advance(5000);
  loop.RunPending();
  EXPECT_EQ(ticks, 2);
}

TEST(HeadlessEventLoop, AWaitingLoopSeesAClockMovedByAnotherThread) {
  ManualClock clock;
  HeadlessEventLoop loop(clock, 1);
  bool fired = false;
  loop.StartTimer(5000, [&] { fired = true; });
  std::thread mover([&] { clock.Advance(5000); });
  // RunOne waits while nothing is due, so the Advance on the other thread has to wake it.
  loop.RunOne();  // returns once the timer has fired
  mover.join();
  EXPECT_TRUE(fired);
}

TEST(HeadlessEventLoop, InvokeRunsOnTheLoopThreadAndCarriesExceptionsBack) {
  ManualClock clock;
  HeadlessEventLoop loop(clock, 1);
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  std::string error;
  // Invoke blocks the worker until the loop thread has run the task, and an exception thrown there
  // is rethrown in the worker.
  std::thread worker([&] {
    loop.Invoke([&] { ranOn = std::this_thread::get_id(); });
    try {
      loop.Invoke([] { throw std::runtime_error("no answer"); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    // This posted task lets the loop below stop, and it runs only after both Invoke calls have
    // returned.
    loop.Post([&] { done = true; });
  });
  // The main thread is the loop's thread here, and it keeps running tasks so that the worker's
  // Invoke calls can complete.
  while (!done)
    loop.RunOne();
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(error, "no answer");

  bool direct = false;
  // Called on the loop thread itself, Invoke runs the task directly, because waiting for the loop
  // to turn would block that same thread.
  loop.Invoke([&] { direct = true; });
  EXPECT_TRUE(direct) << "on the loop's own thread the task runs at once";
}

}  // namespace
}  // namespace tovrin
