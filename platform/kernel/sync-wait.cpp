// Waiting: deadlines, futex operations, and WaitForSingleObject/WaitForMultipleObjects
// over every waitable kind. Events and threads are waited on through their futex words
// (futex_waitv for several at once); mutexes and processes have no such word and are
// polled with a short, growing interval when they take part in a wait on several objects.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/sync.h"

namespace orvena::kernel {
namespace {

constexpr long kNanosPerSecond = 1000000000L;
constexpr long kFirstPollNanos = 100000;     // 0.1 ms
constexpr long kLongestPollNanos = 2000000;  // 2 ms

timespec add_nanos(timespec t, long long nanos) {
  t.tv_sec += static_cast<time_t>(nanos / kNanosPerSecond);
  t.tv_nsec += static_cast<long>(nanos % kNanosPerSecond);
  if (t.tv_nsec >= kNanosPerSecond) {
    t.tv_nsec -= kNanosPerSecond;
    ++t.tv_sec;
  }
  return t;
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::shared_ptr<Waitable> find_waitable(HANDLE handle) {
  DWORD access = 0;
  auto object = find_handle(handle, &access);
  if (!object) return nullptr;
  auto waitable = std::dynamic_pointer_cast<Waitable>(object);
  if (!waitable) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!(access & SYNCHRONIZE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return waitable;
}

// Sleeps until one of the words may have changed, the deadline, or (when some object
// has to be polled) the next poll.
void wait_for_change(std::atomic<std::uint32_t>* const* words, const std::uint32_t* values,
                     std::size_t n, bool polled, long& poll_nanos,
                     const std::optional<timespec>& deadline) {
  std::optional<timespec> until = deadline;
  if (polled) {
    timespec next_poll = add_nanos(monotonic_now(), poll_nanos);
    if (!until || earlier(next_poll, *until)) until = next_poll;
    poll_nanos = std::min(poll_nanos * 2, kLongestPollNanos);
  }
  std::atomic<std::uint32_t>* live[MAXIMUM_WAIT_OBJECTS];
  std::uint32_t expected[MAXIMUM_WAIT_OBJECTS];
  unsigned count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (words[i]) {
      live[count] = words[i];
      expected[count++] = values[i];
    }
  }
  if (count > 0) {
    futex_wait_any(live, expected, count, until);
  } else if (until) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &*until, nullptr) == EINTR) {
    }
  }
}

DWORD wait_objects(Waitable* const* objects, std::size_t n, bool all,
                   const std::optional<timespec>& deadline) {
  std::atomic<std::uint32_t>* words[MAXIMUM_WAIT_OBJECTS];
  std::uint32_t values[MAXIMUM_WAIT_OBJECTS] = {};
  bool polled = false;
  for (std::size_t i = 0; i < n; ++i) {
    words[i] = objects[i]->futex_word();
    polled = polled || !words[i];
  }
  long poll_nanos = kFirstPollNanos;
  for (;;) {
    // Read the words before looking at the objects: a change after this point makes
    // the futex wait return at once, so no wake-up is lost.
    for (std::size_t i = 0; i < n; ++i)
      if (words[i]) values[i] = words[i]->load(std::memory_order_acquire);
    if (all) {
      std::size_t taken = 0;
      std::optional<std::size_t> abandoned;
      for (; taken < n; ++taken) {
        Take take = objects[taken]->try_take();
        if (take == Take::no) break;
        if (take == Take::abandoned && !abandoned) abandoned = taken;
      }
      if (taken == n)
        return abandoned ? WAIT_ABANDONED_0 + static_cast<DWORD>(*abandoned) : WAIT_OBJECT_0;
      while (taken > 0) objects[--taken]->untake();
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        Take take = objects[i]->try_take();
        if (take == Take::yes) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        if (take == Take::abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
      }
    }
    if (deadline_passed(deadline)) return WAIT_TIMEOUT;
    wait_for_change(words, values, n, polled, poll_nanos, deadline);
  }
}

}  // namespace

timespec monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

std::optional<timespec> deadline_after(DWORD milliseconds) {
  if (milliseconds == INFINITE) return std::nullopt;
  return add_nanos(monotonic_now(), static_cast<long long>(milliseconds) * 1000000);
}

bool deadline_passed(const std::optional<timespec>& deadline) {
  return deadline && !earlier(monotonic_now(), *deadline);
}

void futex_wake_all(std::atomic<std::uint32_t>* word) {
  // Shared (not private) futexes: the word may be in memory other processes map.
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr,
            nullptr, 0);
}

void futex_wait_any(std::atomic<std::uint32_t>* const* words, const std::uint32_t* expected,
                    unsigned count, const std::optional<timespec>& deadline) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  futex_waitv waiters[MAXIMUM_WAIT_OBJECTS] = {};
  count = std::min<unsigned>(count, MAXIMUM_WAIT_OBJECTS);
  for (unsigned i = 0; i < count; ++i) {
    waiters[i].val = expected[i];
    waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i]);
    waiters[i].flags = FUTEX_32;
  }
  // Returns on a wake, a changed word (EAGAIN), the deadline or a signal; the caller
  // looks at the objects again in every case.
  ::syscall(SYS_futex_waitv, waiters, count, 0, deadline ? &*deadline : nullptr, CLOCK_MONOTONIC);
}

Take Waitable::wait_until(const std::optional<timespec>& deadline) {
  Waitable* self = this;
  DWORD result = wait_objects(&self, 1, false, deadline);
  return result == WAIT_OBJECT_0      ? Take::yes
         : result == WAIT_ABANDONED_0 ? Take::abandoned
                                      : Take::no;
}

}  // namespace orvena::kernel

using namespace orvena::kernel;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = find_waitable(handle);
  if (!object) return WAIT_FAILED;
  switch (object->wait_until(deadline_after(milliseconds))) {
    case Take::yes:
      return WAIT_OBJECT_0;
    case Take::abandoned:
      return WAIT_ABANDONED_0;
    case Take::no:
      break;
  }
  return WAIT_TIMEOUT;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<Waitable> held[MAXIMUM_WAIT_OBJECTS];  // kept alive for the wait
  Waitable* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    held[i] = find_waitable(handles[i]);
    if (!held[i]) return WAIT_FAILED;
    objects[i] = held[i].get();
    // Waiting for all of one object twice could never be satisfied.
    for (DWORD j = 0; waitAll && j < i; ++j) {
      if (objects[j] == objects[i]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
  }
  return wait_objects(objects, count, waitAll != FALSE, deadline_after(milliseconds));
}
