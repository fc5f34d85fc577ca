// The USB search worker: waits for a card printer to be switched on (a device
// notification of its interface), then installs it.
#pragma once

#include <string>

#include "installer/observable.h"

namespace kastelin {

constexpr DWORD kUsbWaitMs = 120000;

// What the progress dialog shows while a worker runs.
struct StatusRecord {
  int progress = 0;
  std::string text;
};

class UsbSearchThread : public SimpleObservableThreadBase {
 public:
  explicit UsbSearchThread(DWORD wait_ms = kUsbWaitMs) : wait_ms_(wait_ms) {}
  ~UsbSearchThread() override { wait(); }
  bool printer_found() const { return printer_found_; }

 protected:
  void run() override;

 private:
  DWORD wait_ms_;
  StatusRecord status_{0, "Starting"};
  bool printer_found_ = false;
};

// Is this interface path (upper-cased) the one of a card printer: vendor D4E7 or
// D5F8 at characters 12-15 and product 0001 at 21-24.
bool is_card_printer_interface(const std::string& upper_path);

}  // namespace kastelin
