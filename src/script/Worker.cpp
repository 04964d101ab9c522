#include "script/Worker.h"

#include <thread>

#include "formats/Text.h"

namespace tovrin {

void WorkerState::SetAbandonHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onAbandon_ = std::move(handler);
}

void WorkerState::Abandon() {
  std::function<void()> handler;
  {
    // Under the lock the worker takes to report its end: it either posts before this, or
    // sees itself abandoned and posts nothing.
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    handler = onAbandon_;
  }
  finished_ = true;
  if (handler) handler();
}

std::shared_ptr<WorkerState> StartWorker(EventLoop& loop, std::function<void(WorkerState&)> body) {
  auto state = std::make_shared<WorkerState>();
  std::thread([state, &loop, body = std::move(body)] {
    try {
      body(*state);
    } catch (...) {
      // The body reports its own failures; nothing may escape a thread.
    }
    {
      // An abandoned worker's loop may be serving another wait already, or be gone: its end
      // means nothing there.
      std::lock_guard lock(state->mutex_);
      if (!state->abandoned_) loop.Post([state] { state->finished_ = true; });
    }
    state->ended_ = true;
  }).detach();
  return state;
}

void PumpOrWait(EventLoop& loop, const WorkerState* worker) {
  if (worker) {
    loop.RunOne();
  } else {
    loop.RunPending();
  }
}

bool IsCancelRequested(const TVariableManager& vars) {
  const std::string value = vars.GetValue("KUVO_IsCancelled");
  return AsciiEqualsIgnoreCase(value, "TRUE") || value == "-1";
}

bool WaitForWorker(EventLoop& loop, TVariableManager& vars,
                   const std::shared_ptr<WorkerState>& worker, const WaitOptions& options) {
  EventLoop::TimerId refresh = 0;
  if (options.refresh) refresh = loop.StartTimer(1000, options.refresh);
  EventLoop::TimerId watchdog = 0;
  const auto stopTimers = [&] {
    if (refresh) loop.StopTimer(refresh);
    if (watchdog) loop.StopTimer(watchdog);
    refresh = watchdog = 0;
  };
  try {
    while (!worker->Finished()) {
      PumpOrWait(loop, worker.get());
      if (worker->Finished()) break;
      if (!IsCancelRequested(vars)) continue;
      if (watchdog != 0) continue;  // armed once per cancel, not on every pass
      vars.SetValue("KUVO_LastActiveTick", vars.GetValue("KUVO_LastDelegateTick"));
      worker->RequestStop();
      watchdog = loop.StartTimer(options.watchdogMs, [&vars, worker] {
        const std::string delegate = vars.GetValue("KUVO_LastDelegateTick");
        if (vars.GetValue("KUVO_LastActiveTick") != delegate) {
          // It reported since the last look: it is alive, give it another period.
          vars.SetValue("KUVO_LastActiveTick", delegate);
          return;
        }
        worker->Abandon();
      });
    }
  } catch (...) {
    // The wait ends with an error (a refresh that failed): nobody waits for the worker now, so
    // it must not report to a loop that may be gone.
    stopTimers();
    worker->Abandon();
    throw;
  }
  stopTimers();
  return !worker->Abandoned();
}

}  // namespace tovrin
