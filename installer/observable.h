// The installer's background workers: observers notified with a code and a data
// pointer, and a thread base that runs a worker's `run` with a stop request.
#pragma once

#include <atomic>
#include <set>

#include "platform/kernel/threads.h"

namespace kastelin {

// Notification codes.
constexpr int kNotifyStatus = 0;          // data: the worker's status record
constexpr int kNotifyFinished = 1;        // no data
constexpr int kNotifyPrinterFound = 100;  // data: a PrinterItem (network search)

class IObserving {
 public:
  virtual ~IObserving() = default;
  virtual void notify(int code, void* data) = 0;
};

class Observable {
 public:
  Observable();
  virtual ~Observable();
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;
  void add_observer(IObserving* observer);
  void remove_observer(IObserving* observer);
  // Calls notify on every observer while holding the lock.
  void notify_all(int code, void* data);

 private:
  CRITICAL_SECTION lock_;
  std::set<IObserving*> observers_;
};

class SimpleObservableThreadBase : public Observable {
 public:
  ~SimpleObservableThreadBase() override;
  // Creates the worker thread; false when it could not be made (traced).
  bool start();
  void request_stop() { stop_requested_ = true; }
  bool stop_requested() const { return stop_requested_; }
  // Waits until the worker thread has ended (at once when it never started).
  void wait();

 protected:
  virtual void run() = 0;

 private:
  static DWORD thread_main(LPVOID self);
  HANDLE thread_ = INVALID_HANDLE_VALUE;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace kastelin
