// Watching the virtual device folder: plugging in and unplugging are reported with the
// interface path, other files are not, and a stopped watch stays silent.
#include "platform/base/win32-errors.h"
#include "platform/usb/tests/fake-device.h"
#include "platform/usb/usb-interface.h"
#include "platform/usb/usb-watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<UsbChange, std::u16string>> seen;

  UsbChangeHandler handler() {
    return [this](UsbChange change, const std::u16string& path) {
      std::lock_guard lock(mutex);
      seen.emplace_back(change, path);
      changed.notify_all();
    };
  }
  bool wait_count(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= count; });
  }
};

TEST(UsbWatch, ReportsArrivalAndRemovalOfDevicesOnly) {
  UsbFolder folder;
  Recorder recorder;
  auto watch = usb_watch_start(recorder.handler());
  ASSERT_TRUE(watch) << GetLastError();
  std::ofstream(folder.path() + "/usb-D4E7-0001-0000001.sock") << "a regular file is no device";
  std::ofstream(folder.path() + "/usb-D4E7-0001-1234567.1284") << "MFG:Orvena;";
  {
    FakeDevice device(folder, 0xD4E7, 0x0001, "1234567");
    ASSERT_TRUE(recorder.wait_count(1)) << "no arrival reported";
    device.unplug();
    ASSERT_TRUE(recorder.wait_count(2)) << "no removal reported";
    device.plug();
    ASSERT_TRUE(recorder.wait_count(3)) << "no second arrival reported";
  }
  ASSERT_TRUE(recorder.wait_count(4));
  std::u16string path = usb_interface_path({0xD4E7, 0x0001, "1234567"});
  std::lock_guard lock(recorder.mutex);
  using Seen = std::vector<std::pair<UsbChange, std::u16string>>;
  // The regular file's own removal is not reported either: it never was a device.
  EXPECT_EQ(recorder.seen, (Seen{{UsbChange::arrival, path},
                                 {UsbChange::removal, path},
                                 {UsbChange::arrival, path},
                                 {UsbChange::removal, path}}));
}

TEST(UsbWatch, StoppedWatchReportsNothingMore) {
  UsbFolder folder;
  Recorder recorder;
  auto watch = usb_watch_start(recorder.handler());
  ASSERT_TRUE(watch);
  watch.reset();
  FakeDevice device(folder, 0xD4E7, 0x0001, "1234567");
  // A second watch sees this one's change; by then the stopped one would have too.
  Recorder witness;
  auto second = usb_watch_start(witness.handler());
  device.unplug();
  ASSERT_TRUE(witness.wait_count(1));
  std::lock_guard lock(recorder.mutex);
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(UsbWatch, MissingFolderIsReported) {
  setenv("ORVENA_USB_DIR", "/nonexistent/orvena-usb", 1);
  Recorder recorder;
  EXPECT_FALSE(usb_watch_start(recorder.handler()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  unsetenv("ORVENA_USB_DIR");
}

}  // namespace
