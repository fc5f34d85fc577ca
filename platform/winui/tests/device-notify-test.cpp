// Device notifications on hidden windows: a watcher thread with a window that
// registers on WM_CREATE receives arrival and removal of virtual printers as
// WM_DEVICECHANGE, with the interface path in the broadcast record.
#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/usb/tests/fake-device.h"
#include "platform/usb/usb-file.h"
#include "platform/winui/dbt.h"
#include "platform/winui/tests/test-window-class.h"
#include "platform/winui/winuser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using orvena::winui::testing::ensure_class;

// One WM_DEVICECHANGE as the window saw it; defaulted equality lets whole sequences be compared.
struct Notice {
  WPARAM event;
  std::u16string path;
  bool operator==(const Notice&) const = default;
};

// What one watcher window saw; its window data points here.
struct Watcher {
  // flags and filter_class are read in WM_CREATE, so they must be set before start.
  DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE;
  GUID filter_class = GUID_DEVINTERFACE_USBPRINT;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Notice> notices;
  HDEVNOTIFY registration = nullptr;
  // Atomic so that start can wait on it; HWND_MESSAGE marks a failed creation.
  std::atomic<HWND> hwnd{nullptr};
  std::thread thread;

  ~Watcher() { stop(); }
  // Closes the window; its thread unregisters and ends.
  void stop() {
    // After a first stop the thread is no longer joinable, so the destructor's call does nothing
    // when a test has already stopped the watcher.
    if (!thread.joinable()) return;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    thread.join();
  }
  // Bounded at 10 seconds so a lost notification fails the test instead of hanging it; returns
  // false on timeout.
  bool wait_count(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return notices.size() >= count; });
  }
  // Returns a copy taken under the lock, since the window thread appends while the test reads.
  std::vector<Notice> seen() {
    std::lock_guard lock(mutex);
    return notices;
  }
};

LRESULT CALLBACK watcher_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Read before the switch; WM_CREATE is where the pointer is stored, so there it overwrites this
  // value.
  auto* watcher = reinterpret_cast<Watcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      watcher = static_cast<Watcher*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(watcher));
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = watcher->filter_class;
      watcher->registration = RegisterDeviceNotificationW(hwnd, &filter, watcher->flags);
      // Returning -1 asks, in the Win32 way, for the creation to fail when no registration was
      // made.
      return watcher->registration ? 0 : -1;
    }
    case WM_DESTROY:
      // Ending the registration stops its watch before the quit is posted.
      UnregisterDeviceNotification(watcher->registration);
      PostQuitMessage(0);
      return 0;
    case WM_DEVICECHANGE: {
      auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lparam);
      EXPECT_EQ(header->dbch_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
      auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lparam);
      EXPECT_TRUE(broadcast->dbcc_classguid == GUID_DEVINTERFACE_USBPRINT);
      std::u16string path = broadcast->dbcc_name;
      // The size must match interface_broadcast: the fields and GUID up to dbcc_name, then the
      // path and its terminator at 2 bytes per unit, so a 20-unit path adds 42 bytes.
      EXPECT_EQ(broadcast->dbcc_size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * 2);
      std::lock_guard lock(watcher->mutex);
      watcher->notices.push_back({wparam, path});
      watcher->changed.notify_all();
      return TRUE;
    }
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void start(Watcher& watcher) {
  ASSERT_TRUE(ensure_class(u"NotifyTestWindowClass", watcher_proc, 8));
  // The window is made on its own thread, so that thread's GetMessageW runs the sent notifications
  // while the test thread drives the devices.
  watcher.thread = std::thread([&watcher] {
    HWND hwnd = CreateWindowExW(0, u"NotifyTestWindowClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                &watcher);
    watcher.hwnd = hwnd ? hwnd : HWND_MESSAGE;  // HWND_MESSAGE: creation failed
    watcher.hwnd.notify_all();
    MSG msg;
    while (hwnd && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  // Blocks while hwnd is still null; an ASSERT failure in this helper returns only from start, not
  // from the test.
  watcher.hwnd.wait(nullptr);
  ASSERT_NE(watcher.hwnd.load(), HWND_MESSAGE) << "the watcher window was not created";
}

TEST(DeviceNotify, WindowSeesUnplugAndReplugWhileAPendingReadFails) {
  UsbFolder folder;
  FakeDevice device(folder, 0xD4E7, 0x0001, "1234567");
  Watcher watcher;
  start(watcher);
  // Opened overlapped, so the read below can stay pending while the device is unplugged.
  HANDLE file = CreateFileW(device.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  OVERLAPPED read{};
  read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char buffer[16];
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, nullptr, &read));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

  // The unplug must both notify the window and complete the pending read with
  // ERROR_DEVICE_NOT_CONNECTED.
  device.unplug();
  ASSERT_TRUE(watcher.wait_count(1)) << "no WM_DEVICECHANGE for the unplug";
  ASSERT_EQ(WaitForSingleObject(read.hEvent, 10000), WAIT_OBJECT_0);
  DWORD count;
  EXPECT_FALSE(GetOverlappedResult(file, &read, &count, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  device.plug();
  ASSERT_TRUE(watcher.wait_count(2)) << "no WM_DEVICECHANGE for the replug";
  // Removal comes first, then arrival, both with the same interface path.
  EXPECT_EQ(watcher.seen(), (std::vector<Notice>{{DBT_DEVICEREMOVECOMPLETE, device.path()},
                                                 {DBT_DEVICEARRIVAL, device.path()}}));
  CloseHandle(file);
  CloseHandle(read.hEvent);
  watcher.stop();
}

// other_class names a class other than USB printers, so its registration starts no watch and must
// see nothing.
TEST(DeviceNotify, EachWindowKeepsItsOwnRegistration) {
  UsbFolder folder;
  Watcher usb_printers, all_classes, other_class;
  all_classes.flags = DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES;
  other_class.filter_class = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
  start(usb_printers);
  start(all_classes);
  start(other_class);
  FakeDevice first(folder, 0xD5F8, 0x0001, "0000001");
  ASSERT_TRUE(usb_printers.wait_count(1));
  ASSERT_TRUE(all_classes.wait_count(1));
  usb_printers.stop();  // closing one watcher leaves the others working
  // This device arrives after usb_printers has unregistered, so only all_classes may report it.
  FakeDevice second(folder, 0xD4E7, 0x0002, "0000002");
  ASSERT_TRUE(all_classes.wait_count(2));
  EXPECT_EQ(usb_printers.seen(), (std::vector<Notice>{{DBT_DEVICEARRIVAL, first.path()}}));
  EXPECT_EQ(all_classes.seen(), (std::vector<Notice>{{DBT_DEVICEARRIVAL, first.path()},
                                                     {DBT_DEVICEARRIVAL, second.path()}}));
  all_classes.stop();
  other_class.stop();
  // Checked after every watcher thread has ended, so no late notice can still arrive.
  EXPECT_TRUE(other_class.seen().empty());
}

// The installer's waiter: the window destroys itself from inside WM_DEVICECHANGE on the
// first arrival, unregistering (which stops the watch) while the notification is running.
LRESULT CALLBACK self_destroying_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Static, so only one window of this class may be registered at a time.
  static HDEVNOTIFY registration;
  switch (message) {
    case WM_CREATE: {
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
      registration = RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
      return registration ? 0 : -1;
    }
    case WM_DEVICECHANGE:
      // Destroying here unregisters inside WM_DESTROY, which stops the watch while its
      // notification is being handled; send_notify_message does not wait for the window, so the
      // watch thread is not blocked on this thread when it is stopped.
      if (wparam == DBT_DEVICEARRIVAL) DestroyWindow(hwnd);
      return TRUE;
    case WM_DESTROY:
      EXPECT_TRUE(UnregisterDeviceNotification(registration));
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

TEST(DeviceNotify, WindowMayEndItselfOnArrival) {
  UsbFolder folder;
  ASSERT_TRUE(ensure_class(u"SelfDestroyingWaiterClass", self_destroying_proc));
  std::atomic<int> stage{0};
  BOOL last = 1;
  std::thread waiter([&] {
    HWND hwnd = CreateWindowExW(0, u"SelfDestroyingWaiterClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr);
    stage = hwnd ? 1 : -1;
    stage.notify_all();
    MSG msg;
    // A loop on the window itself ends with -1 once the window is gone.
    while (hwnd && (last = GetMessageW(&msg, hwnd, 0, 0)) > 0) DispatchMessageW(&msg);
    stage = 2;
    stage.notify_all();
  });
  stage.wait(0);
  ASSERT_EQ(stage.load(), 1) << "the waiter window was not created";
  FakeDevice device(folder, 0xD5F8, 0x0001, "1234567");
  waiter.join();  // a deadlock between the window and its watch would hang here
  // -1 rather than 0 shows the loop ended because the window was gone, since WM_QUIT never passes
  // a window filter.
  EXPECT_EQ(last, -1);
}

TEST(DeviceNotify, RefusesWhatItCannotDeliver) {
  UsbFolder folder;
  ASSERT_TRUE(ensure_class(u"NotifyRefusalClass", DefWindowProcW));
  HWND hwnd = CreateWindowExW(0, u"NotifyRefusalClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  DEV_BROADCAST_DEVICEINTERFACE_W good{};
  good.dbcc_size = sizeof good;
  good.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  good.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
  // A header whose device type is not the interface type; it must be refused just as a null filter
  // is.
  DEV_BROADCAST_DEVICEINTERFACE_W volume = good;
  volume.dbcc_devicetype = 2;
  struct Case {
    HANDLE recipient;
    void* filter;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {hwnd, &good, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_NOT_SUPPORTED},
      {hwnd, &good, 0x10, ERROR_INVALID_FLAGS},
      {reinterpret_cast<HANDLE>(0x1234), &good, 0, ERROR_INVALID_WINDOW_HANDLE},
      {hwnd, nullptr, 0, ERROR_INVALID_DATA},
      {hwnd, &volume, 0, ERROR_INVALID_DATA},
  };
  // Each case breaks one check; the checks run on flags first, then the window, then the filter,
  // so each case has exactly one fault and one expected error.
  for (const auto& c : cases) {
    EXPECT_EQ(RegisterDeviceNotificationW(c.recipient, c.filter, c.flags), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Flags 0 with the printer class start a real watch, so unregistering goes through the stop
  // path.
  HDEVNOTIFY registration = RegisterDeviceNotificationW(hwnd, &good, 0);
  ASSERT_NE(registration, nullptr);
  EXPECT_TRUE(UnregisterDeviceNotification(registration));
  // The first call erased the entry, so the second finds nothing.
  EXPECT_FALSE(UnregisterDeviceNotification(registration));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DestroyWindow(hwnd);
}

}  // namespace
