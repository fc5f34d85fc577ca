// Critical sections: recursive in-process locks that also record their owner, so code
// can check that it runs inside one.
#include <pthread.h>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/threads.h"

namespace {

// The pthread mutex is built in place inside the section's lock storage, so that storage must be
// at least as large as a pthread_mutex_t.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::lock));

pthread_mutex_t* lock_of(LPCRITICAL_SECTION section) {
  return reinterpret_cast<pthread_mutex_t*>(section->lock);
}

// The kernel thread id, cast to a handle-sized value, is what OwningThread holds, so comparing the
// two tells whether the calling thread is inside the section.
HANDLE self_as_owner() { return reinterpret_cast<HANDLE>(std::uintptr_t{orvena::kernel::current_thread_id()}); }

// Called only after the mutex has been acquired, so the owner and the count are written only by
// the thread that holds it.
void note_entered(LPCRITICAL_SECTION section) {
  section->OwningThread.store(self_as_owner(), std::memory_order_relaxed);
  ++section->RecursionCount;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  section->OwningThread.store(nullptr);
  section->RecursionCount = 0;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The recursive type lets the owning thread enter again without deadlocking; every enter needs
  // its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(lock_of(section), &attr);
  pthread_mutexattr_destroy(&attr);
}

// The spin count is ignored, and nothing here reports failure, so the result is always TRUE.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  InitializeCriticalSection(section);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_lock(lock_of(section));
  note_entered(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (pthread_mutex_trylock(lock_of(section)) != 0) return FALSE;
  note_entered(section);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section->OwningThread.load(std::memory_order_relaxed) != self_as_owner()) return;  // not ours
  // Entered twice, the count is 2. The first leave makes it 1 and keeps the owner. The second
  // makes it 0 and clears the owner before the unlock.
  if (--section->RecursionCount == 0)
    section->OwningThread.store(nullptr, std::memory_order_relaxed);
  pthread_mutex_unlock(lock_of(section));
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(lock_of(section)); }
