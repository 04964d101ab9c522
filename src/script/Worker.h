// Workers and the wait of the main thread for them. A worker reports only through the progress
// variables and asks the main thread through the event loop; the main thread waits in a loop
// that keeps serving the event loop, so that dialogs refresh and a worker's question is
// answered while it waits. A cancel asks the worker to stop; a worker that stops reporting
// after a cancel is abandoned (never killed): the wait ends, and whatever it does later is
// ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/EventLoop.h"
#include "script/VariableManager.h"

namespace tovrin {

struct WaitOptions;

// Shared by the waiting thread and the worker; it outlives both.
class WorkerState {
 public:
  // The wait is over: set on the loop's thread when the worker ends or is abandoned.
  bool Finished() const { return finished_; }
  // The worker was given up: its results and reports no longer count.
  bool Abandoned() const { return abandoned_; }
  // The main thread asked the worker to stop; it looks at this at each progress step.
  bool StopRequested() const { return stopRequested_; }
  void RequestStop() { stopRequested_ = true; }
  // The worker's body has returned (whether or not anybody still waits).
  bool Ended() const { return ended_; }
  // Run on the loop's thread when the worker is abandoned: ends the child processes it started.
  void SetAbandonHandler(std::function<void()> handler);

 private:
  friend std::shared_ptr<WorkerState> StartWorker(EventLoop&, std::function<void(WorkerState&)>);
  friend bool WaitForWorker(EventLoop&, TVariableManager&, const std::shared_ptr<WorkerState>&,
                            const WaitOptions&);
  void Abandon();

  std::atomic<bool> finished_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::function<void()> onAbandon_;
};

// Runs body on a thread of its own; its end is posted to loop. The thread is detached: nothing
// waits for it but the loop, through the state.
std::shared_ptr<WorkerState> StartWorker(EventLoop& loop, std::function<void(WorkerState&)> body);

struct WaitOptions {
  // How long a cancelled worker may go without a report before it is abandoned.
  uint64_t watchdogMs = 5000;
  // Called every second while the wait lasts (the progress refresh of the dialog shown).
  std::function<void()> refresh;
};

// One step of a wait on the main thread: with a worker to wait for, runs the next task or timer
// of the loop (waiting for one; the worker's end is one); without, runs what is ready now.
// Silent runs wait the same way, so that a worker's question is still answered.
void PumpOrWait(EventLoop& loop, const WorkerState* worker);

// Whether the user asked to cancel (KUVO_IsCancelled).
bool IsCancelRequested(const TVariableManager& vars);

// The main thread's wait for a worker. A cancel (KUVO_IsCancelled) asks the worker to stop and
// arms a watchdog once: each period it checks whether the worker reported since
// (KUVO_LastDelegateTick against KUVO_LastActiveTick), and abandons it when not. Returns false
// when the worker was abandoned.
bool WaitForWorker(EventLoop& loop, TVariableManager& vars,
                   const std::shared_ptr<WorkerState>& worker, const WaitOptions& options);

}  // namespace tovrin
