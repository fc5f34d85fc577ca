// Interface paths and virtual device names: the exact Windows form, the character
// positions callers read, and what is refused.
#include "platform/usb/usb-interface.h"
#include "platform/usb/usb-private.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Keeps only the low byte of each UTF-16 unit, upper-cased, so the ASCII paths here can be indexed
// by character and printed in failure messages.
std::string upper_narrow(const std::u16string& path) {
  std::string out;
  for (char16_t c : path) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c & 0xFF)));
  return out;
}

TEST(UsbInterfacePath, HasTheWindowsFormAndFieldPositions) {
  std::u16string path = usb_interface_path({0xD4E7, 0x0001, "1234567"});
  EXPECT_EQ(path, u"\\\\?\\USB#VID_D4E7&PID_0001#1234567#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  std::string upper = upper_narrow(path);
  // The offsets follow from the fixed text: the four-character prefix, "USB#" and "VID_" put the
  // vendor at 12, "&PID_" puts the product at 21, and the '#' at 25 starts the serial at 26.
  EXPECT_EQ(upper.substr(12, 4), "D4E7");
  EXPECT_EQ(upper.substr(21, 4), "0001");
  EXPECT_EQ(upper.substr(26, 7), "1234567");
}

TEST(UsbInterfacePath, ParsesWhatItBuildsInAnyCase) {
  // The ids cover a plain serial, one with '.', '_', '-' and lower case that must come back
  // unchanged, and the extreme vendor and product values with a 64-character serial.
  for (const UsbInterfaceId& id : {UsbInterfaceId{0xD4E7, 0x0001, "1234567"}, UsbInterfaceId{0xD5F8, 0xABCD, "a.b_c-9"},
                                   UsbInterfaceId{0x0000, 0xFFFF, std::string(64, 'Z')}}) {
    std::u16string path = usb_interface_path(id);
    auto parsed = parse_usb_interface_path(path);
    ASSERT_TRUE(parsed) << upper_narrow(path);
    EXPECT_EQ(parsed->vendor, id.vendor);
    EXPECT_EQ(parsed->product, id.product);
    EXPECT_EQ(parsed->serial, id.serial);
  }
  // A lower-case prefix and hex digits with an upper-case class GUID still parse, and the vendor
  // reads as 0xD4E7.
  auto lower = parse_usb_interface_path(u"\\\\?\\usb#vid_d4e7&pid_0001#1234567#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->vendor, 0xD4E7);
}

TEST(UsbInterfacePath, RefusesOtherPaths) {
  // Each path differs from a valid one only in the part its comment names.
  const char16_t* refused[] = {
      u"",
      u"\\\\?\\USB#VID_D4E7&PID_0001#1234567",                                        // no class
      u"\\\\?\\USB#VID_D4E7&PID_0001#1234567#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",  // another class
      u"\\\\?\\USB#VID_D4G7&PID_0001#1234567#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",  // not hex
      u"\\\\?\\USB#VID_D4E&PID_0001#1234567#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",   // short vendor
      u"\\\\?\\USB#VID_D4E7&PID_0001##{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",         // empty serial
      u"\\\\?\\USB#VID_D4E7&PID_0001#12#45#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",    // '#' in serial
      u"\\\\?\\USB#VID_D4E7&PID_0001#12/45#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",    // '/' in serial
      u"\\\\.\\USB#VID_D4E7&PID_0001#1234567#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",  // other prefix
      u"/dev/usb/lp0",
  };
  for (const char16_t* path : refused) EXPECT_FALSE(parse_usb_interface_path(path)) << upper_narrow(path);
  // A 65-character serial, one more than the longest round-tripped above, is refused even in a
  // path the builder made.
  EXPECT_FALSE(parse_usb_interface_path(usb_interface_path({1, 2, std::string(65, 'A')})));
}

TEST(UsbDeviceSocketName, FollowsTheFolderConvention) {
  // The name is "usb-", vendor and product as four upper-case hex digits each followed by '-', the
  // serial, then ".sock".
  auto id = orvena::usb::parse_device_socket_name("usb-D4E7-0001-1234567.sock");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->vendor, 0xD4E7);
  EXPECT_EQ(id->product, 0x0001);
  EXPECT_EQ(id->serial, "1234567");
  // Unlike interface paths, lower-case hex is refused here, as are the ".1284" suffix, an empty
  // serial, a three-digit product, a wrong separator or prefix, and '#' in the serial.
  for (const char* name : {"usb-d4e7-0001-1234567.sock", "usb-D4E7-0001-1234567.1284", "usb-D4E7-0001-.sock",
                           "usb-D4E7-001-1234567.sock", "usb-D4E7_0001-1234567.sock", "plugging-1234567",
                           "usb-D4E7-0001-12#4567.sock", ".sock", "usb-"})
    EXPECT_FALSE(orvena::usb::parse_device_socket_name(name)) << name;
}

TEST(UsbDeviceIdAnswer, CarriesItsBigEndianLengthAndIsCutToTheBuffer) {
  std::string id = "MFG:Orvena;MDL:Solvanta;";
  std::string full = orvena::usb::device_id_answer(id, 512);
  ASSERT_EQ(full.size(), id.size() + 2);
  EXPECT_EQ(static_cast<unsigned char>(full[0]), 0);
  // The 24-character id gives a length of 26, so the high byte is 0 and the low byte 26.
  EXPECT_EQ(static_cast<unsigned char>(full[1]), id.size() + 2);
  EXPECT_EQ(full.substr(2), id);
  // A capacity of 5 keeps the two length bytes and three id characters, while the length field
  // still says 26.
  EXPECT_EQ(orvena::usb::device_id_answer(id, 5), full.substr(0, 5));
  EXPECT_EQ(orvena::usb::device_id_answer("", 512), std::string("\0\2", 2));
  std::string long_id(300, 'x');
  std::string answer = orvena::usb::device_id_answer(long_id, 1024);
  EXPECT_EQ(static_cast<unsigned char>(answer[0]), 0x01);  // 302 = 0x012E
  EXPECT_EQ(static_cast<unsigned char>(answer[1]), 0x2E);
}

}  // namespace
