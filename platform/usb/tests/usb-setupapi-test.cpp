// Enumerating virtual printers through the SetupAPI shape: what is found, in which
// order, and the two-call size protocol of paths and properties.
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/usb/tests/fake-device.h"
#include "platform/usb/usb-setupapi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The set holds only interfaces of devices now present.
constexpr DWORD interface_flags = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;

// Every interface path of a fresh set, read the way callers do (size query, then the call).
std::vector<std::u16string> enumerate_paths() {
  std::vector<std::u16string> paths;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, interface_flags);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  // cbSize must carry the structure's size before the first enumeration call.
  SP_DEVICE_INTERFACE_DATA data{sizeof data};
  DWORD index = 0;
  // The index counts up until the call fails; past the last interface it fails with
  // ERROR_NO_MORE_ITEMS, checked after the loop.
  for (; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &data); ++index) {
    DWORD required = 0;
    // With no buffer the call only reports the needed size in required and must fail with
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<std::byte> buffer(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    // cbSize is the fixed structure size, not the buffer size; a wrong value is refused with
    // ERROR_INVALID_PARAMETER, as the size-protocol test shows.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr));
    paths.emplace_back(detail->DevicePath);
    // The needed size is the DevicePath offset plus the path and its terminator in 2-byte units:
    // the 72-character path of D4E7, 0001, 1234567 adds 146 bytes.
    EXPECT_EQ(required, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (paths.back().size() + 1) * 2);
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  return paths;
}

TEST(UsbSetupApi, FindsThePresentVirtualPrintersSortedByPath) {
  UsbFolder folder;
  EXPECT_TRUE(enumerate_paths().empty());
  // The D5F8 device is made first, so the expected order, D4E7 before D5F8, can only come from
  // sorting the paths.
  FakeDevice second(folder, 0xD5F8, 0x0001, "7654321");
  FakeDevice first(folder, 0xD4E7, 0x0001, "1234567");
  // Neither a regular file with a device name nor a stray file is a device.
  std::ofstream(folder.path() + "/usb-D4E7-0001-0000001.sock") << "not a socket";
  std::ofstream(folder.path() + "/notes.txt") << "x";
  EXPECT_EQ(enumerate_paths(), (std::vector<std::u16string>{first.path(), second.path()}));
  // Each call builds a fresh set, so the unplugged device is gone from the next one.
  second.unplug();
  EXPECT_EQ(enumerate_paths(), std::vector<std::u16string>{first.path()});
}

TEST(UsbSetupApi, OtherClassesGiveAnEmptySet) {
  UsbFolder folder;
  FakeDevice device(folder, 0xD4E7, 0x0001, "1234567");
  // The class the path parser refuses as another class; asking for it gives a valid but empty set.
  GUID usb_device_class = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
  HDEVINFO set = SetupDiGetClassDevsW(&usb_device_class, nullptr, nullptr, interface_flags);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA data{sizeof data};
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &usb_device_class, 0, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // After the first destroy the handle is invalid, so a second destroy fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(UsbSetupApi, DetailAndPropertiesFollowTheSizeProtocol) {
  UsbFolder folder;
  FakeDevice device(folder, 0xD4E7, 0x0001, "1234567");
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, interface_flags);
  SP_DEVICE_INTERFACE_DATA data{sizeof data};
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
  EXPECT_EQ(data.Flags, SPINT_ACTIVE);

  // Eight spare WCHARs after the header are fewer than the 72-character path needs, so the call
  // fails and required comes back larger than the whole struct.
  struct {
    SP_DEVICE_INTERFACE_DETAIL_DATA_W detail;
    WCHAR more[8];
  } small{};
  DWORD required = 0;
  small.detail.cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, &small.detail, sizeof small, &required, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(required, sizeof small);
  small.detail.cbSize = 6;  // a caller that set the wrong layout size
  // With cbSize wrong the call reports ERROR_INVALID_PARAMETER, not the short buffer, so the
  // layout size is checked first.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, &small.detail, sizeof small, &required, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  SP_DEVINFO_DATA device_data{sizeof device_data};
  std::vector<std::byte> buffer(required);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, &device_data));

  for (DWORD property : {SPDRP_DRIVER, SPDRP_LOCATION_INFORMATION}) {
    DWORD type = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &device_data, property, &type, nullptr, 0, &required));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // required is in bytes, so the element count is required divided by the WCHAR size.
    std::vector<WCHAR> text(required / sizeof(WCHAR));
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &device_data, property, &type,
                                                  reinterpret_cast<PBYTE>(text.data()), required, nullptr));
    // Type 1 is REG_SZ, a null-terminated string, so the last WCHAR must be the terminator and the
    // text before it non-empty.
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(text.back(), u'\0');
    EXPECT_GT(wide_length(text.data()), 0u);
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST(UsbSetupApi, RealBackendWithoutPrintersFindsNothing) {
  // Without ORVENA_USB_DIR the backend is the udev one, not the virtual folder.
  unsetenv("ORVENA_USB_DIR");
  std::error_code ignored;
  // The error_code keeps a missing /dev/usb from throwing; the loop then sees no entries and the
  // test runs.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/usb", ignored))
    if (entry.path().filename().string().starts_with("lp")) GTEST_SKIP() << "a usblp printer is attached";
  EXPECT_TRUE(enumerate_paths().empty());
}

}  // namespace
