// Observers under a critical section and the worker thread that runs `run`.
#include "installer/observable.h"

#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "trace/trace.h"

namespace kastelin {

Observable::Observable() { InitializeCriticalSection(&lock_); }

Observable::~Observable() { DeleteCriticalSection(&lock_); }

void Observable::add_observer(IObserving* observer) {
  EnterCriticalSection(&lock_);
  observers_.insert(observer);
  LeaveCriticalSection(&lock_);
}

void Observable::remove_observer(IObserving* observer) {
  EnterCriticalSection(&lock_);
  observers_.erase(observer);
  LeaveCriticalSection(&lock_);
}

void Observable::notify_all(int code, void* data) {
  EnterCriticalSection(&lock_);
  for (IObserving* observer : observers_) observer->notify(code, data);
  LeaveCriticalSection(&lock_);
}

SimpleObservableThreadBase::~SimpleObservableThreadBase() {
  wait();
  if (thread_ != INVALID_HANDLE_VALUE) CloseHandle(thread_);
}

bool SimpleObservableThreadBase::start() {
  thread_ = CreateThread(nullptr, 0, thread_main, this, 0, nullptr);
  if (!thread_) {
    thread_ = INVALID_HANDLE_VALUE;
    dbg_error("CreateThread", 0);
    return false;
  }
  return true;
}

void SimpleObservableThreadBase::wait() {
  if (thread_ != INVALID_HANDLE_VALUE) WaitForSingleObject(thread_, INFINITE);
}

// A worker's exception must not end the program: it is swallowed here, and the
// worker's observers are told it finished so that no dialog waits for ever.
DWORD SimpleObservableThreadBase::thread_main(LPVOID self) {
  auto* worker = static_cast<SimpleObservableThreadBase*>(self);
  try {
    worker->run();
  } catch (...) {
    dbg_print("<FF0000>worker thread ended by an exception\n");
    worker->notify_all(kNotifyFinished, nullptr);
  }
  return 0;
}

}  // namespace kastelin
