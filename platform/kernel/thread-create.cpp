// Threads: CreateThread on detached pthreads with a waitable handle, suspended starts,
// exit codes, ids and Sleep.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"

namespace orvena::kernel {
namespace {

// Windows programs ask for small stacks (16 KiB) that Linux code, sanitizers included,
// can't live in; this is the least a thread gets.
constexpr SIZE_T kSmallestStack = 1024 * 1024;
constexpr DWORD THREAD_ALL_ACCESS = 0x001FFFFF;

// The handle table and the running thread share each ThreadObject. Its handle counts as signalled
// once done_ turns 1, which waits observe through try_take and the futex word.
class ThreadObject final : public Waitable {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
      : Waitable(Kind::thread),
        start_(start),
        parameter_(parameter),
        suspended_(suspended ? 1 : 0) {}

  Take try_take() override { return done_.load(std::memory_order_acquire) ? Take::yes : Take::no; }
  // Taking a finished thread consumes nothing, so there is nothing to undo.
  void untake() override {}
  std::atomic<std::uint32_t>* futex_word() override { return &done_; }

  // Stores the kernel thread id first so that CreateThread can return it, then blocks while
  // suspended_ is 1 before calling the start routine. The release store of done_ comes after
  // exit_code_ is written, so any reader that sees done_ set also sees the code.
  void run() {
    tid_.store(current_thread_id());
    tid_.notify_all();
    suspended_.wait(1);
    exit_code_ = start_(parameter_);
    done_.store(1, std::memory_order_release);
    futex_wake_all(&done_);
  }

  // tid_ stays 0 until run stores the id, so this blocks until the new thread has started.
  DWORD wait_for_id() {
    tid_.wait(0);
    return tid_.load();
  }

  // Returns the previous count: 1 for a suspended thread, 0 otherwise. A second call therefore
  // returns 0, and a thread that was never suspended is unaffected.
  DWORD resume() {
    std::uint32_t previous = suspended_.exchange(0);
    suspended_.notify_all();
    return previous;
  }

  // The acquire load pairs with run's release store, so the exit code read here is the one the
  // routine returned.
  DWORD exit_code() const {
    return done_.load(std::memory_order_acquire) ? exit_code_ : STILL_ACTIVE;
  }

 private:
  LPTHREAD_START_ROUTINE start_;
  LPVOID parameter_;
  std::atomic<std::uint32_t> suspended_;
  std::atomic<DWORD> tid_{0};
  std::atomic<std::uint32_t> done_{0};
  DWORD exit_code_ = 0;  // written before done_ is set
};

// The calling thread's id, cached; 0 means it has not been looked up yet.
thread_local DWORD t_thread_id = 0;

// Runs in the child after fork, where the thread has a new id but inherits the cached one.
void forget_thread_id() { t_thread_id = 0; }

// argument is the heap shared_ptr that CreateThread made. Adopting it in a unique_ptr frees it
// when run returns, which drops this thread's reference.
void* thread_main(void* argument) {
  // The running thread keeps its object alive until it has finished with it.
  std::unique_ptr<std::shared_ptr<ThreadObject>> self(
      static_cast<std::shared_ptr<ThreadObject>*>(argument));
  (*self)->run();
  return nullptr;
}

}  // namespace

DWORD current_thread_id() {
  // Asking the kernel each time costs a system call on every mutex and critical section.
  static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_thread_id) == 0;
  (void)registered;
  if (t_thread_id == 0) t_thread_id = static_cast<DWORD>(::gettid());
  return t_thread_id;
}

}  // namespace orvena::kernel

using namespace orvena::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    // Only CREATE_SUSPENDED and STACK_SIZE_PARAM_IS_A_RESERVATION are accepted; any other flag bit
    // is rejected.
    if (!startAddress ||
        (creationFlags & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>(startAddress, parameter,
                                                 (creationFlags & CREATE_SUSPENDED) != 0);
    // The thread's own reference to the object, passed through pthread_create's void* argument.
    auto argument = std::make_unique<std::shared_ptr<ThreadObject>>(thread);
    HANDLE handle = insert_handle(thread, THREAD_ALL_ACCESS);
    if (!handle) return nullptr;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A stack size of 0 keeps the pthread default. Any other size is raised to at least
    // kSmallestStack, so a 16 KiB request becomes 1 MiB.
    if (stackSize) pthread_attr_setstacksize(&attr, std::max(stackSize, kSmallestStack));
    pthread_t id;
    int rc = pthread_create(&id, &attr, thread_main, argument.get());
    pthread_attr_destroy(&attr);
    if (rc == 0) argument.release();  // the thread owns it now
    // On failure, the handle already inserted is removed again. EAGAIN, pthread_create's error for
    // a lack of resources, maps to ERROR_NOT_ENOUGH_MEMORY.
    if (rc != 0) {
      remove_handle(handle);
      SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : win32_error_from_errno(rc));
      return nullptr;
    }
    // This does not hang for a suspended thread, because run stores the id before it waits on
    // suspended_.
    if (threadId) *threadId = thread->wait_for_id();
    SetLastError(ERROR_SUCCESS);
    return handle;
  });
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = find_handle_of<ThreadObject>(handle, Kind::thread);
  // Returns -1 for a handle that is unknown or is not a thread.
  return thread ? thread->resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = find_handle_of<ThreadObject>(handle, Kind::thread);
  if (!thread || !exitCode) {
    // The error is set here only for a null exitCode; a failed handle lookup returns FALSE without
    // setting it here.
    if (thread) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = thread->exit_code();
  return TRUE;
}

DWORD GetCurrentThreadId() { return current_thread_id(); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void Sleep(DWORD milliseconds) {
  // Splits the milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time still left back into left. After a signal interrupts it, the loop
  // sleeps only for the remainder instead of the full delay again.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
