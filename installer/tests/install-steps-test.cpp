// The installation steps that need no spooler: the hardware identifier and its
// checksum, the serial numbers accepted into registry text, and the template fill.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "installer/install.h"
#include "installer/usb-search.h"
#include "platform/base/tests/test-process.h"
#include "platform/base/wide-string.h"

namespace {

using orvena::testing::read_file;
using orvena::testing::write_file;

// CRC-16 with the reflected polynomial 0xA001 and initial value 0, bit by bit.
std::uint16_t crc16(const std::string& text) {
  // Traced for the single byte 0x01, each of the eight steps shifts out a 1 bit and applies the
  // polynomial, ending at 0xC0C1. An empty string stays 0.
  std::uint16_t c = 0;
  for (unsigned char b : text) {
    c ^= b;
    for (int i = 0; i < 8; ++i) c = static_cast<std::uint16_t>(c & 1 ? (c >> 1) ^ 0xA001 : c >> 1);
  }
  return c;
}

TEST(HardwareId, ManufacturerAndModelWithTheirChecksum) {
  // Bytes whose table index never has a high nibble of 0xF: the checksum is CRC-16.
  char expected[8];
  // "%04X" pads to four upper-case hex digits, so 0x00AB gives "00AB"; the buffer holds those four
  // digits and the terminator.
  std::snprintf(expected, sizeof expected, "%04X", crc16("ORVENAK42X"));
  // The identifier is the MFG value followed by the MDL value, here ORVENA then K42X, with the CMD
  // field left out and the checksum after them.
  EXPECT_EQ(kastelin::make_hardware_id("MFG:ORVENA;MDL:K42X;CMD:ORV;"), std::string("ORVENAK42X") + expected);
  // "OrvenaK42X" does reach the entry: its identifier differs from the plain CRC.
  EXPECT_EQ(kastelin::make_hardware_id("MFG:Orvena;MDL:K42X;"), "OrvenaK42X7872");
  // 25 characters: the first 20 with blanks as "_", the checksum of all 25.
  const std::string id = kastelin::make_hardware_id("MDL:Solvanta SOM Duo;MFG:Orvena Card;");
  // MFG comes first in the identifier even though it comes last in the input. The 27 characters of
  // the two values are cut to 20, so the size is 20 plus 4 checksum digits, which is 24.
  EXPECT_EQ(id.substr(0, 20), "Orvena_CardSolvanta_");
  EXPECT_EQ(id.size(), 24u);
  // Without an MDL field there is no identifier at all.
  EXPECT_EQ(kastelin::make_hardware_id("MFG:Orvena;"), "");
  // A last field without its closing ";" still ends at the end of the text.
  EXPECT_EQ(kastelin::make_hardware_id("MFG:Orvena;MDL:Qira"), kastelin::make_hardware_id("MFG:Orvena;MDL:Qira;"));
}

// A path is accepted only with vendor D4E7 or D5F8 together with product 0001 and the interface
// class suffix. Product 0002, another vendor, or a path cut off after the vendor id is refused.
TEST(UsbArrival, OnlyCardPrinterInterfacesEndTheWait) {
  struct Case {
    const char* path;
    bool printer;
  };
  const Case cases[] = {
      {"\\\\?\\USB#VID_D4E7&PID_0001#1234567#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", true},
      {"\\\\?\\USB#VID_D5F8&PID_0001#1234567#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", true},
      {"\\\\?\\USB#VID_D4E7&PID_0002#1234567#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", false},
      {"\\\\?\\USB#VID_046D&PID_0001#1234567#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", false},
      {"\\\\?\\USB#VID_D4E7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kastelin::is_card_printer_interface(c.path), c.printer) << c.path;
}

// Exactly seven letters or digits, in either case, pass. Six or eight characters are refused, as
// are any bracket, line break, quote, equals sign, dot or blank, and the empty string.
TEST(LanSerial, OnlySevenLettersOrDigitsGoIntoRegistryText) {
  struct Case {
    std::u16string serial;
    bool accepted;
  };
  const Case cases[] = {{u"0012345", true},   {u"AB12cd9", true},    {u"001234", false},
                        {u"00123456", false}, {u"12]\r\n[H", false}, {u"12\"=\"34", false},
                        {u"12.4567", false},  {u"1234 67", false},   {u"", false}};
  for (const Case& c : cases) EXPECT_EQ(kastelin::is_valid_serial(c.serial), c.accepted);
}

class InFolder : public ::testing::Test {
 protected:
  // Each test runs with a fresh folder as its working directory, because the template kpx_port.reg
  // and its result kpx.reg are found relative to it. mkdtemp fills in the XXXXXX.
  void SetUp() override {
    char name[] = "/tmp/kastelin-fart-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    // The old folder is made current again before the temporary one is removed.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
  std::filesystem::path old_;
};

TEST_F(InFolder, TheTemplateIsFilledWhereverItNamesTheSerial) {
  write_file("kpx_port.reg", "[HKEY\\Ports\\KPX_%SERIAL%]\r\n\"Serial\"=\"%SERIAL%%SERIAL%\"\r\n%serial% stays\r\n");
  // There are three replacements: one in the key and two back to back in the value. The lower-case
  // %serial% is left as it is, so the match is case-sensitive.
  EXPECT_EQ(kastelin::fart(u"0012345"), 3);
  EXPECT_EQ(read_file("kpx.reg"), "[HKEY\\Ports\\KPX_0012345]\r\n\"Serial\"=\"00123450012345\"\r\n%serial% stays\r\n");
  write_file("kpx_port.reg", "no place for it\n");
  // A template without the placeholder and a missing template both give 0.
  EXPECT_EQ(kastelin::fart(u"0012345"), 0);
  std::filesystem::remove("kpx_port.reg");
  EXPECT_EQ(kastelin::fart(u"0012345"), 0);
}

TEST_F(InFolder, ASerialThatWouldInjectRegistryTextIsRefusedBeforeAnythingChanges) {
  write_file("kpx_port.reg", "[HKEY\\Ports\\KPX_%SERIAL%]\n");
  // A serial with a bracket and line break, a six-character serial with no model, and a valid
  // serial whose model has no driver all return 0. kpx.reg never appears, so these checks come
  // before the template is filled.
  EXPECT_EQ(kastelin::install_lan_printer(u"1]\n[HKE", u"K42X"), 0);
  EXPECT_EQ(kastelin::install_lan_printer(u"123456", u""), 0);
  EXPECT_EQ(kastelin::install_lan_printer(u"0012345", u"ACME"), 0) << "a model the package has no driver for";
  EXPECT_FALSE(std::filesystem::exists("kpx.reg"));
}

TEST(ModelDriver, TheCapitalsOfAPrintersNameFindThePackagesDriver) {
  // Upper-case names map to the driver's mixed-case name, and a mixed-case name maps to itself. An
  // unknown or empty model gives an empty name.
  const std::pair<std::u16string, std::u16string> cases[] = {{u"QIRA", u"Qira"}, {u"SOLVANTA", u"Solvanta"},
                                                             {u"K42X", u"K42X"}, {u"Qira", u"Qira"},
                                                             {u"ACME", u""},     {u"", u""}};
  for (const auto& [model, driver] : cases) EXPECT_EQ(kastelin::model_driver(model), driver) << utf16_to_utf8(model);
}

}  // namespace
