// Events, mutexes and waits: reset modes, waits on several objects with time-outs and
// index results, wake-ups across threads and processes, mutex ownership and abandonment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;
using Clock = std::chrono::steady_clock;

namespace {

// Runs a wait on another thread so the test can act while it blocks.
class PendingWait {
 public:
  // The thread starts in the constructor and stores result_ before setting done_, so once done()
  // is true result() reads the wait's value; before that result_ holds WAIT_FAILED.
  explicit PendingWait(std::function<DWORD()> wait)
      : thread_([this, wait] {
          result_.store(wait());
          done_.store(true);
        }) {}
  // Joins the thread, so every wait given to this class must return; the tests pass finite
  // time-outs.
  ~PendingWait() { thread_.join(); }
  bool done() const { return done_.load(); }
  DWORD result() {
    // If eventually reports that the wait hasn't finished, the failure is recorded and result_ may
    // still hold its initial WAIT_FAILED.
    EXPECT_TRUE(eventually([this] { return done(); })) << "the wait never returned";
    return result_.load();
  }

 private:
  // done_ and result_ are declared before thread_, so they are built before the thread that writes
  // them starts.
  std::atomic<bool> done_{false};
  std::atomic<DWORD> result_{WAIT_FAILED};
  std::thread thread_;
};

// An auto-reset event is cleared by the wait it satisfies, so the second zero-time wait times out,
// while a manual-reset one stays set. Initially signalled cases skip SetEvent; unnamed and named
// events are both covered.
TEST(KernelEvents, ResetModesDecideHowManyWaitsOneSetSatisfies) {
  struct {
    const char16_t* name;
    BOOL manual;
    BOOL initial;
    DWORD second_wait;
  } cases[] = {{nullptr, FALSE, FALSE, WAIT_TIMEOUT},
               {nullptr, TRUE, FALSE, WAIT_OBJECT_0},
               {u"Global\\auto", FALSE, TRUE, WAIT_TIMEOUT},
               {u"Global\\manual", TRUE, TRUE, WAIT_OBJECT_0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    HANDLE event = CreateEventW(nullptr, c.manual, c.initial, c.name);
    ASSERT_NE(event, nullptr);
    if (!c.initial) {
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
      ASSERT_TRUE(SetEvent(event));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second_wait);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
  }
}

TEST(KernelEvents, EachSetOfAnAutoResetEventReleasesOneBlockedWaiter) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Global\\one-each");
  ASSERT_NE(event, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, 10000) == WAIT_OBJECT_0) ++woken;
    });
  // Each set is followed by waiting until exactly i waiters have woken, so a set that released two
  // would push the count past i and fail the check.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(SetEvent(event));
    EXPECT_TRUE(eventually([&] { return woken.load() == i; })) << "set " << i;
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "every signal was consumed";
  CloseHandle(event);
}

// SYNCHRONIZE is needed to wait and EVENT_MODIFY_STATE to set, and each opened handle has only
// one; the manual-reset event stays set, so the synchronize-only handle sees it.
TEST(KernelEvents, ModifyingNeedsTheRight) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Global\\rights");
  HANDLE sync_only = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\rights");
  HANDLE modify_only = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\rights");
  ASSERT_TRUE(event && sync_only && modify_only);
  EXPECT_FALSE(SetEvent(sync_only));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SetEvent(modify_only));
  EXPECT_EQ(WaitForSingleObject(modify_only, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WaitForSingleObject(sync_only, 0), WAIT_OBJECT_0);
  for (HANDLE h : {event, sync_only, modify_only}) CloseHandle(h);
}

TEST(KernelWaits, WaitForAnyGivesTheLowestSignalledIndexOrTimesOut) {
  HANDLE events[3];
  for (HANDLE& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const auto start = Clock::now();
  // With nothing signalled, the wait lasts at least the full 60 ms before WAIT_TIMEOUT.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 60), WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));

  SetEvent(events[2]);
  SetEvent(events[1]);
  // With events 1 and 2 set, wait-any returns the lowest index, 1, and takes only that auto-reset
  // event; the next wait finds 2 and the third finds none.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

  PendingWait pending([&] { return WaitForMultipleObjects(3, events, FALSE, 10000); });
  SetEvent(events[0]);
  EXPECT_EQ(pending.result(), WAIT_OBJECT_0);
  for (HANDLE e : events) CloseHandle(e);
}

TEST(KernelWaits, WaitForAllTakesNothingUntilEverythingIsSignalled) {
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, TRUE, nullptr),
                      CreateEventW(nullptr, FALSE, FALSE, u"Global\\all-second")};
  // Event 0 is set but event 1 isn't, so wait-all times out and must leave event 0 set.
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0) << "the first was left signalled";
  SetEvent(events[0]);

  PendingWait pending([&] { return WaitForMultipleObjects(2, events, TRUE, 10000); });
  SetEvent(events[1]);
  // Wait-all returns WAIT_OBJECT_0 and takes both auto-reset events together, so neither is left
  // for the wait-any below.
  EXPECT_EQ(pending.result(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT) << "both were taken";

  const HANDLE twice[2] = {events[0], events[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (HANDLE e : events) CloseHandle(e);
}

TEST(KernelWaits, BadArgumentsFail) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // A count of zero or above MAXIMUM_WAIT_OBJECTS fails with ERROR_INVALID_PARAMETER; a handle
  // value the test never obtained fails with ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0),
            WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE bogus = reinterpret_cast<HANDLE>(std::uintptr_t{0x7FF0});
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

TEST(KernelWaits, AnotherProcessWakesAWaiter) {
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, u"Global\\printer_eve_retry"),
                      CreateEventW(nullptr, TRUE, FALSE, u"Global\\printer_eve_abort")};
  // The wait is already pending when the helper starts and sets the second event from its own
  // process, so the result is index 1.
  PendingWait pending([&] { return WaitForMultipleObjects(2, events, FALSE, 10000); });
  Helper helper;
  ASSERT_TRUE(helper.start({"set-event", "Global\\printer_eve_abort"}));
  EXPECT_EQ(pending.result(), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(helper.wait_exit(), 0);
  for (HANDLE e : events) CloseHandle(e);
}

TEST(KernelMutexes, OwnershipIsPerThreadAndRecursive) {
  // Created owned, so the main thread holds it once before any wait.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"orvenamgr_singleInstance");
  ASSERT_NE(mutex, nullptr);
  // Runs the action on a new thread and joins it, so the call comes from a thread that doesn't own
  // the mutex.
  auto other_thread = [&](auto action) {
    DWORD result = 0;
    std::thread([&] { result = action(); }).join();
    return result;
  };
  EXPECT_EQ(other_thread([&] { return WaitForSingleObject(mutex, 20); }), WAIT_TIMEOUT);
  // Packs ReleaseMutex's result above bit 16 and the last error below it: a bare ERROR_NOT_OWNER
  // means it returned FALSE, while TRUE would add 0x10000.
  EXPECT_EQ(
      other_thread([&] { return static_cast<DWORD>(ReleaseMutex(mutex)) << 16 | GetLastError(); }),
      ERROR_NOT_OWNER);
  // Ownership counts: the owner's wait raises it to two, one release leaves one, the second frees
  // it, and a third fails with ERROR_NOT_OWNER.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "recursive for its owner";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(other_thread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT)
      << "still held once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_EQ(other_thread([&] {
              DWORD r = WaitForSingleObject(mutex, 0);
              ReleaseMutex(mutex);
              return r;
            }),
            WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(KernelMutexes, AMutexHeldByAKilledProcessIsAbandonedToTheNextWaiter) {
  Helper helper;
  ASSERT_TRUE(helper.start({"hold-mutex", "Global\\_MTX_04"}));
  HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, u"Global\\_MTX_04");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  {
    // Killed while holding the mutex, the helper abandons it to this wait, which then owns it: a
    // zero-time wait from another thread must time out, otherwise WAIT_FAILED fails the check.
    PendingWait pending([&] {
      DWORD r = WaitForSingleObject(mutex, 10000);
      // The abandoned wait owns the mutex: another thread can't take it meanwhile.
      DWORD other = 0;
      std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
      ReleaseMutex(mutex);
      return other == WAIT_TIMEOUT ? r : WAIT_FAILED;
    });
    helper.kill_hard();
    EXPECT_EQ(pending.result(), WAIT_ABANDONED);
  }
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "consistent again after release";
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST(KernelMutexes, AbandonmentShowsInAWaitOnSeveralObjects) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The thread takes the mutex and ends without releasing it, which abandons it.
  std::thread([&] { WaitForSingleObject(mutex, 0); }).join();  // ends owning it
  const HANDLE both[2] = {event, mutex};
  // The event isn't set, so wait-any reports the mutex's index 1 with WAIT_ABANDONED_0; this
  // thread now owns it and releases it.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 1000), WAIT_ABANDONED_0 + 1);
  ReleaseMutex(mutex);

  PendingWait pending([&] {
    // Wait-all blocks on the event and then takes both; the abandonment was already reported, so
    // the result is plain WAIT_OBJECT_0, and the mutex is released on the thread that took it.
    DWORD r = WaitForMultipleObjects(2, both, TRUE, 10000);
    ReleaseMutex(mutex);
    return r;
  });
  SetEvent(event);
  EXPECT_EQ(pending.result(), WAIT_OBJECT_0);
  CloseHandle(mutex);
  CloseHandle(event);
}

}  // namespace

namespace {

TEST(KernelWaits, APolledProcessAndAnEventInOneWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Helper helper;
  ASSERT_TRUE(helper.start({"sleep"}));
  HANDLE process =
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(helper.pid()));
  ASSERT_NE(process, nullptr);
  const HANDLE both[2] = {event, process};
  // A process handle becomes signalled when the process ends, so it can share a wait with an
  // event; terminating the helper wakes the pending wait with index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
  PendingWait pending([&] { return WaitForMultipleObjects(2, both, FALSE, 10000); });
  ASSERT_TRUE(TerminateProcess(process, 1));
  EXPECT_EQ(pending.result(), WAIT_OBJECT_0 + 1);
  CloseHandle(process);
  CloseHandle(event);
}

TEST(KernelWaits, ADuplicatedHandleReachesTheSameObject) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Global\\duplicated");
  HANDLE copy = nullptr, moved = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // DUPLICATE_CLOSE_SOURCE closes event, and moved gets SYNCHRONIZE only, while copy keeps the
  // source's access.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &moved, SYNCHRONIZE,
                              FALSE, DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(CloseHandle(event)) << "closed by the duplication";
  ASSERT_TRUE(SetEvent(copy));
  // Both duplicates reach the one event: a set through copy is seen through moved.
  EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(ResetEvent(moved)) << "duplicated with synchronize access only";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(copy);
  HANDLE again = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\duplicated");
  EXPECT_NE(again, nullptr) << "the last duplicate still holds it";
  CloseHandle(again);
  CloseHandle(moved);
}

}  // namespace
