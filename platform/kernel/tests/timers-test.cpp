// Timer queues: one-shot and periodic timers, changing them, and deletion that waits
// for (or, inside a callback, does not wait for) a running callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;

namespace {

// The test and a timer callback share this struct, so every field is atomic. in_callback and
// release let a test hold a callback inside its body.
struct Counter {
  std::atomic<int> calls{0};
  std::atomic<bool> in_callback{false};
  std::atomic<bool> release{false};
};

// Counts only the calls where fired is TRUE.
void CALLBACK count_call(PVOID parameter, BOOLEAN fired) {
  auto* counter = static_cast<Counter*>(parameter);
  if (fired) ++counter->calls;
}

// Marks itself as running, then waits through eventually until the test sets release. This lets a
// test delete the timer while its callback is still running.
void CALLBACK block_until_released(PVOID parameter, BOOLEAN) {
  auto* counter = static_cast<Counter*>(parameter);
  counter->in_callback = true;
  eventually([&] { return counter->release.load(); });
  ++counter->calls;
  counter->in_callback = false;
}

TEST(KernelTimers, OneShotAndPeriodicTimersFire) {
  // Runs the same checks twice: once on the process's default queue, named by nullptr, and once on
  // a queue of its own.
  for (HANDLE queue : {static_cast<HANDLE>(nullptr), CreateTimerQueue()}) {
    SCOPED_TRACE(queue ? "own queue" : "default queue");
    Counter once, periodic;
    HANDLE once_timer = nullptr, periodic_timer = nullptr;
    ASSERT_TRUE(
        CreateTimerQueueTimer(&once_timer, queue, count_call, &once, 10, 0, WT_EXECUTEONLYONCE));
    ASSERT_TRUE(CreateTimerQueueTimer(&periodic_timer, queue, count_call, &periodic, 5, 5, 0));
    EXPECT_TRUE(eventually([&] { return periodic.calls >= 5; })) << "periodic timer";
    EXPECT_TRUE(eventually([&] { return once.calls == 1; })) << "one-shot timer";
    // INVALID_HANDLE_VALUE makes the delete wait for any running callback. After it returns,
    // periodic.calls can no longer change, and the later no-call check relies on this.
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, periodic_timer, INVALID_HANDLE_VALUE));
    const int after_delete = periodic.calls;
    EXPECT_EQ(once.calls, 1) << "fired once only";

    // Re-arming the one-shot timer makes it fire again.
    ASSERT_TRUE(ChangeTimerQueueTimer(queue, once_timer, 1, 0));
    EXPECT_TRUE(eventually([&] { return once.calls == 2; }));
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, once_timer, INVALID_HANDLE_VALUE));
    EXPECT_EQ(periodic.calls, after_delete) << "no call after a waiting delete";
    if (queue) {
      // A queue handle cannot be closed with CloseHandle; it has to go through DeleteTimerQueueEx.
      EXPECT_FALSE(CloseHandle(queue)) << "a queue is deleted, not closed";
      EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    }
  }
}

TEST(KernelTimers, DeleteWaitsForARunningCallbackOrSaysItIsPending) {
  Counter counter;
  HANDLE timer = nullptr;
  // With due time 0 and period 0, the callback runs once, right away, and blocks until it is
  // released.
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, block_until_released, &counter, 0, 0, 0));
  ASSERT_TRUE(eventually([&] { return counter.in_callback.load(); }));

  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // With an event as the completion handle, the delete does not wait for the running callback. It
  // fails with ERROR_IO_PENDING and sets the event only after the callback returns, which the
  // WAIT_TIMEOUT check confirms.
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, done)) << "the callback is running";
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
  counter.release = true;
  EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0) << "the event is set once it returned";
  EXPECT_EQ(counter.calls, 1);
  CloseHandle(done);

  // With INVALID_HANDLE_VALUE the call returns only after the callback did.
  Counter second;
  HANDLE queue = CreateTimerQueue();
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, block_until_released, &second, 0, 0, 0));
  ASSERT_TRUE(eventually([&] { return second.in_callback.load(); }));
  // The releaser frees the callback 20 ms later from another thread, because this thread is
  // blocked inside the waiting delete.
  std::thread releaser([&] {
    Sleep(20);
    second.release = true;
  });
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE));
  // calls is already 1 here, because the waiting delete returns only after the callback has
  // finished.
  EXPECT_EQ(second.calls, 1);
  releaser.join();
  EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

struct SelfDeleting {
  HANDLE timer = nullptr;
  std::atomic<BOOL> result{TRUE};
  std::atomic<DWORD> error{0};
  std::atomic<bool> done{false};
};

TEST(KernelTimers, ACallbackCanDeleteItsOwnTimer) {
  SelfDeleting state;
  HANDLE armed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Both carries the state and the event through the callback's single parameter.
  struct Both {
    SelfDeleting* state;
    HANDLE armed;
  } both{&state, armed};
  ASSERT_TRUE(CreateTimerQueueTimer(
      &state.timer, nullptr,
      [](PVOID parameter, BOOLEAN) {
        auto* b = static_cast<Both*>(parameter);
        // With due time 0 the callback may start before CreateTimerQueueTimer has stored the
        // handle in state.timer. Waiting for armed, which is set only after creation returns,
        // guarantees the handle is there.
        WaitForSingleObject(b->armed, 10000);  // state.timer is written by now
        b->state->result = DeleteTimerQueueTimer(nullptr, b->state->timer, INVALID_HANDLE_VALUE);
        b->state->error = GetLastError();
        b->state->done = true;
      },
      &both, 0, 0, 0));
  SetEvent(armed);
  ASSERT_TRUE(eventually([&] { return state.done.load(); }));
  // A callback's waiting delete of its own timer does not block. It returns FALSE with
  // ERROR_IO_PENDING, and the timer goes away once the callback returns.
  EXPECT_FALSE(state.result) << "it can't wait for itself";
  EXPECT_EQ(state.error, ERROR_IO_PENDING);
  CloseHandle(armed);
}

}  // namespace
