// Timer queues: one thread per queue runs its timers' callbacks when they fall due,
// one at a time; deleting a timer or a queue can wait for a callback that is running.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/timers.h"

namespace orvena::kernel {
namespace {

using Clock = std::chrono::steady_clock;

class TimerQueue;

class Timer final : public Object {
 public:
  Timer(WAITORTIMERCALLBACK routine, PVOID argument)
      : Object(Kind::timer), callback(routine), parameter(argument) {}
  ~Timer() override {
    if (completion) CloseHandle(completion);
  }
  // Guarded by the queue's lock.
  WAITORTIMERCALLBACK callback;
  PVOID parameter;
  TimerQueue* queue = nullptr;
  HANDLE handle = nullptr;
  Clock::time_point due;
  std::chrono::milliseconds period{0};
  bool armed = true;
  bool running = false;
  bool deleted = false;
  HANDLE completion = nullptr;  // our duplicate of the event to set once deleted
};

class TimerQueue final : public Object {
 public:
  TimerQueue() : Object(Kind::timer_queue), worker_([this] { run(); }) {}
  ~TimerQueue() override {
    // Reached through DeleteTimerQueueEx: at once, or on the queue's own thread when the
    // thread was left to end by itself.
    std::vector<std::shared_ptr<Timer>> timers;
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
      timers.swap(timers_);
      changed_.notify_all();
    }
    for (auto& timer : timers) remove_handle(timer->handle);
    if (worker_.joinable()) {
      if (on_worker()) {
        worker_.detach();
      } else {
        worker_.join();
      }
    }
  }

  void add(const std::shared_ptr<Timer>& timer, DWORD dueMs, DWORD periodMs) {
    std::lock_guard guard(lock_);
    timer->queue = this;
    schedule(*timer, dueMs, periodMs);
    timers_.push_back(timer);
    changed_.notify_all();
  }

  void change(Timer& timer, DWORD dueMs, DWORD periodMs) {
    std::lock_guard guard(lock_);
    schedule(timer, dueMs, periodMs);
    changed_.notify_all();
  }

  // Marks the timer deleted and handles its completion as DeleteTimerQueueTimer says.
  BOOL remove(const std::shared_ptr<Timer>& timer, HANDLE completion) {
    std::unique_lock guard(lock_);
    timer->deleted = true;
    if (timer->running && completion == INVALID_HANDLE_VALUE && !on_worker()) {
      idle_.wait(guard, [&] { return !timer->running; });
    }
    if (timer->running) {
      // Goes when its callback returns; the event, if any, is set then.
      if (completion && completion != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), completion, GetCurrentProcess(), &timer->completion, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    std::erase(timers_, timer);
    guard.unlock();
    if (completion && completion != INVALID_HANDLE_VALUE) SetEvent(completion);
    return TRUE;
  }

  // Deletes every timer, then stops the thread.
  BOOL shut_down(std::shared_ptr<TimerQueue> self, HANDLE completion) {
    std::vector<std::shared_ptr<Timer>> timers;
    {
      std::lock_guard guard(lock_);
      timers = timers_;
    }
    bool pending = false;
    for (auto& timer : timers) {
      remove_handle(timer->handle);
      pending =
          !remove(timer, completion == INVALID_HANDLE_VALUE ? completion : nullptr) || pending;
    }
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (completion == INVALID_HANDLE_VALUE && !on_worker()) {
      worker_.join();
    } else {
      // The thread ends on its own after a running callback; it keeps the queue alive.
      keep_alive_ = std::move(self);
      if (completion && completion != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), completion, GetCurrentProcess(), &final_event_, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
      worker_.detach();
    }
    if (pending && completion != INVALID_HANDLE_VALUE) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    return TRUE;
  }

 private:
  bool on_worker() const { return std::this_thread::get_id() == worker_.get_id(); }

  void schedule(Timer& timer, DWORD dueMs, DWORD periodMs) {
    timer.due = Clock::now() + std::chrono::milliseconds(dueMs);
    timer.period = std::chrono::milliseconds(periodMs);
    timer.armed = true;
  }

  void run() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
      std::shared_ptr<Timer> next;
      for (auto& timer : timers_)
        if (timer->armed && !timer->deleted && (!next || timer->due < next->due)) next = timer;
      if (!next) {
        changed_.wait(guard);
        continue;
      }
      if (Clock::now() < next->due) {
        changed_.wait_until(guard, next->due);
        continue;
      }
      if (next->period.count() > 0) {
        next->due += next->period;
        if (next->due < Clock::now()) next->due = Clock::now() + next->period;  // don't catch up
      } else {
        next->armed = false;
      }
      next->running = true;
      guard.unlock();
      try {
        next->callback(next->parameter, TRUE);
      } catch (...) {
        // A callback's exception must not end the queue's thread.
      }
      guard.lock();
      next->running = false;
      if (next->deleted) {
        std::erase(timers_, next);
        if (next->completion) SetEvent(next->completion);
      }
      idle_.notify_all();
    }
    guard.unlock();
    if (final_event_) {
      SetEvent(final_event_);
      CloseHandle(final_event_);
    }
    keep_alive_.reset();  // may destroy this queue: nothing touches it afterwards
  }

  std::mutex lock_;
  std::condition_variable changed_;  // timers added, changed or the queue stopping
  std::condition_variable idle_;     // a callback returned
  std::vector<std::shared_ptr<Timer>> timers_;
  bool stopping_ = false;
  HANDLE final_event_ = nullptr;
  std::shared_ptr<TimerQueue> keep_alive_;
  std::thread worker_;  // last: starts once everything above is ready
};

// The queue a call names; nullptr is the process's default queue, which lives until exit.
std::shared_ptr<TimerQueue> queue_of(HANDLE handle) {
  if (!handle) {
    static auto* queue = new std::shared_ptr<TimerQueue>(std::make_shared<TimerQueue>());
    return *queue;
  }
  return find_handle_of<TimerQueue>(handle, Kind::timer_queue);
}

struct QueuedTimer {
  std::shared_ptr<TimerQueue> queue;
  std::shared_ptr<Timer> timer;
};

// The queue and the timer a call names; the timer is empty (last error set) unless
// both exist and the timer runs on that queue.
QueuedTimer queued_timer(HANDLE timerQueue, HANDLE timer) {
  QueuedTimer named{queue_of(timerQueue), find_handle_of<Timer>(timer, Kind::timer)};
  if (!named.queue || !named.timer) return {};
  if (named.timer->queue != named.queue.get()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  return named;
}

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

HANDLE CreateTimerQueue() {
  return no_throw<HANDLE>(nullptr,
                          [] { return unnamed_handle(std::make_shared<TimerQueue>(), 0); });
}

BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback,
                           PVOID parameter, DWORD dueTime, DWORD period, ULONG flags) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    if (!newTimer || !callback) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto queue = queue_of(timerQueue);
    if (!queue) return FALSE;
    auto timer = std::make_shared<Timer>(callback, parameter);
    timer->handle = insert_handle(timer, 0);
    if (!timer->handle) return FALSE;
    queue->add(timer, dueTime, (flags & WT_EXECUTEONLYONCE) ? 0 : period);
    *newTimer = timer->handle;
    return TRUE;
  });
}

BOOL ChangeTimerQueueTimer(HANDLE timerQueue, HANDLE timer, ULONG dueTime, ULONG period) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    const QueuedTimer named = queued_timer(timerQueue, timer);
    if (!named.timer) return FALSE;
    named.queue->change(*named.timer, dueTime, period);
    return TRUE;
  });
}

BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    const QueuedTimer named = queued_timer(timerQueue, timer);
    if (!named.timer) return FALSE;
    remove_handle(timer);
    return named.queue->remove(named.timer, completionEvent);
  });
}

BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    auto queue = find_handle_of<TimerQueue>(timerQueue, Kind::timer_queue);
    if (!queue) return FALSE;
    remove_handle(timerQueue);
    return queue->shut_down(queue, completionEvent);
  });
}

BOOL DeleteTimerQueue(HANDLE timerQueue) { return DeleteTimerQueueEx(timerQueue, nullptr); }
