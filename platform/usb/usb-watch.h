// Watching USB printer interfaces come and go: the source of the device notifications
// that reach hidden windows as WM_DEVICECHANGE.
#pragma once

#include "platform/base/win32-types.h"

#include <functional>
#include <memory>
#include <string>

enum class UsbChange { arrival, removal };

// Runs on the watch's own thread, one change at a time, with the interface path.
using UsbChangeHandler = std::function<void(UsbChange change, const std::u16string& path)>;

// A running watch; destroying it stops it, and once the destructor has returned the
// handler is never called again. Only changes after the start are reported.
class UsbWatch {
 public:
  virtual ~UsbWatch() = default;
};

// Starts watching the current backend (the $ORVENA_USB_DIR folder, or udev); nullptr
// with the last error set when it cannot (ERROR_PATH_NOT_FOUND for a missing folder).
std::unique_ptr<UsbWatch> usb_watch_start(UsbChangeHandler handler);
