// Status queries through the spooler: every value out of a job, the answers inside
// a job, and the off-line answers with the USB presence watcher following the
// printer's power.
#include <gtest/gtest.h>

#include <cstring>

#include "langmon/tests/langmon-rig.h"

namespace langmon_test {
namespace {

// Copies 4 bytes at `at` into a uint32 in host byte order. Callers assert the string's size first,
// so the read stays inside it.
std::uint32_t dword_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Out of a job every value is fetched from the printer. RFID_supplies reads all zeros until an
// RFID query has filled it, which is why the order of these queries matters.
TEST(LangmonQueries, EveryValueOutOfAJob) {
  Rig rig;
  std::string bytes;
  ASSERT_EQ(rig.printer_data("RFID_supplies", bytes), 0u);
  EXPECT_EQ(bytes, std::string(8, '\0')) << "no supplies before any RFID query";

  ASSERT_EQ(rig.printer_data("RFID", bytes), 0u);
  EXPECT_EQ(bytes, std::string("\x01\x01\x01", 3)) << "tagged YMCKO ribbon, type 1";
  ASSERT_EQ(rig.printer_data("RFID_supplies", bytes), 0u);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(dword_at(bytes, 0), 300u) << "remaining sides of the ribbon";

  ASSERT_EQ(rig.printer_data("Version", bytes), 0u);
  EXPECT_EQ(bytes.size(), 8u) << "Version reports 8 whatever the text's length";
  EXPECT_NE(bytes[0], '\0');

  ASSERT_EQ(rig.printer_data("Configuration", bytes), 0u);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(dword_at(bytes, 0), 0x06u | 0x10u | 0x80u | 0x08u) << "magnetic, chip and flip-over, no manual feeder";

  ASSERT_EQ(rig.printer_data("Status", bytes), 0u);
  EXPECT_EQ(bytes.size(), 4u);

  ASSERT_EQ(rig.printer_data("SerialNumber", bytes), 0u);
  EXPECT_EQ(bytes, std::string("A000001\0", 8));
}

// printer_data copies the whole 64-byte buffer into `whole` before trimming. The full firmware
// text is therefore visible even though the reported size stays 8.
TEST(LangmonQueries, VersionReportsEightBytesAndDeliversTheWholeText) {
  Rig rig({.vprinter_args = {"--firmware", "2.1.4-extended-build"}});
  std::string bytes, whole;
  ASSERT_EQ(rig.printer_data("Version", bytes, 64, "Card", &whole), 0u);
  EXPECT_EQ(bytes.size(), 8u);
  EXPECT_GT(std::strlen(whole.c_str()), 8u);
  EXPECT_NE(std::string(whole.c_str()).find("2.1.4-extended-build"), std::string::npos) << whole.c_str();
}

// Each size is one byte short of its answer: RFID 3 tested with 2, RFID_supplies 8 with 7,
// Configuration and Status 4 with 3, SerialNumber 8 with 7. 87 is ERROR_INVALID_PARAMETER.
TEST(LangmonQueries, BuffersTooSmallForTheAnswerAreRefused) {
  Rig rig;
  const struct {
    const char* name;
    unsigned size;
  } cases[] = {{"RFID", 2}, {"RFID_supplies", 7}, {"Configuration", 3}, {"Status", 3}, {"SerialNumber", 7}};
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(rig.printer_data(c.name, bytes, c.size), 87u) << c.name << " with " << c.size << " bytes";
  }
  // commands() already leaves out GUsb entries, so any other command sent would make this
  // non-zero.
  EXPECT_EQ(rig.commands().size(), 0u) << "nothing is asked for a buffer that cannot hold the answer";
}

// With the three options off, only 0x06 is left of the full word checked in EveryValueOutOfAJob;
// the 0x10, 0x80 and 0x08 bits are gone.
TEST(LangmonQueries, AConfigurationWithoutOptionsIsTheBareFlagWord) {
  Rig rig({.vprinter_args = {"--no-magnetic", "--no-chip", "--no-flip-over"}});
  std::string bytes;
  ASSERT_EQ(rig.printer_data("Configuration", bytes), 0u);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(dword_at(bytes, 0), 0x06u);
}

// The 150 ms delay keeps the job running long enough to query inside it. Version is read first so
// the cached answer can be compared.
TEST(LangmonQueries, InsideAJobThePrinterIsNotAsked) {
  Rig rig({.scenario = "delay 150"});
  std::string bytes;
  ASSERT_EQ(rig.printer_data("Version", bytes), 0u);
  const std::string version = bytes;
  unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_TRUE(rig.trace().wait_for("MOVE_CARD(mCM): 1 2")) << "the job did not start";
  const int sent_before = static_cast<int>(rig.commands().size());

  // Inside a job, SerialNumber answers a fixed placeholder, while Status and Configuration answer
  // zero bytes.
  ASSERT_EQ(rig.printer_data("SerialNumber", bytes), 0u);
  EXPECT_EQ(bytes, std::string("FFFFFFE\0", 8));
  ASSERT_EQ(rig.printer_data("Status", bytes), 0u);
  EXPECT_EQ(bytes.size(), 0u);
  ASSERT_EQ(rig.printer_data("Configuration", bytes), 0u);
  EXPECT_EQ(bytes.size(), 0u);
  ASSERT_EQ(rig.printer_data("Version", bytes), 0u);
  EXPECT_EQ(bytes, version) << "the cached version answers inside a job";
  EXPECT_TRUE(rig.trace().wait_for("ask_led_status(): skipping request"));

  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); }, 60s)) << "the job did not end";
  // After the job, neither a status request (pLSt) nor a version request appears in the printer's
  // log. The job's own commands did arrive, as the count check shows.
  for (const auto& c : rig.commands()) {
    EXPECT_NE(c.mnemonic, "pLSt");
    EXPECT_NE(c.text(), "Vers 0");
  }
  EXPECT_GT(static_cast<int>(rig.commands().size()), sent_before);
}

// Queue Card uses USB001 and Card2 uses USB002. The first SerialNumber query binds USB001 to
// serial A000001, so the watcher can tell its own printer from the other one.
TEST(LangmonWatcher, UnpluggingThePortsPrinterTakesTheQueueOffLineUntilItReturns) {
  Rig rig({.second_printer = true});
  std::string bytes;
  ASSERT_EQ(rig.printer_data("SerialNumber", bytes), 0u);  // the port learns its printer
  EXPECT_EQ(bytes, std::string("A000001\0", 8));

  // Another printer of the family going away changes nothing for this port.
  rig.ctl("power off", 1);
  ASSERT_TRUE(rig.trace().wait_for("DBT_DEVICEREMOVECOMPLETE")) << "no removal notification";
  // 0x80 is PRINTER_STATUS_OFFLINE; the second printer's removal must leave it clear on this
  // queue.
  EXPECT_EQ(rig.printer_status() & 0x80u, 0u);

  rig.ctl("power off", 0);
  ASSERT_TRUE(wait_until([&] { return rig.printer_status() & 0x80u; })) << "the queue did not go off line";
  // One unplug is logged as exactly one switch-off.
  EXPECT_EQ(rig.trace().count("printer switched-off"), 1);
  ASSERT_EQ(rig.printer_data("SerialNumber", bytes), 0u);
  EXPECT_EQ(bytes, std::string("FFFFFFF\0", 8)) << "an off-line USB printer answers FFFFFFF";

  rig.ctl("power on", 0);
  ASSERT_TRUE(wait_until([&] { return (rig.printer_status() & 0x80u) == 0; })) << "the queue did not come back";
  // The device file appears a moment before it takes connections, so the first
  // exchange may still fail; once one succeeds the port is on line for good.
  EXPECT_TRUE(wait_until([&] { return rig.printer_data("Status", bytes) == 0 && bytes.size() == 4; }))
      << "the printer plugged in again never answered";
  ASSERT_EQ(rig.printer_data("SerialNumber", bytes), 0u);
  EXPECT_EQ(bytes, std::string("A000001\0", 8));
}

// The port's device handle dies with the unplug; the printer plugged in again is a new
// device, which the next job must use from its first byte (not fail once with 105).
TEST(LangmonWatcher, APrinterPluggedInAgainTakesTheNextJobAtOnce) {
  // Two rounds check that the replug path works more than once on one rig. Each round needs a job
  // to succeed both before the unplug and after the replug.
  Rig rig;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("unplug " + std::to_string(round));
    const unsigned before = rig.print(sample_card_job(rig.root()));
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(wait_until([&] { return rig.job_gone(before); }, 60s)) << "the job before the unplug did not end";
    ASSERT_TRUE(rig.job_succeeded(before));

    rig.ctl("power off");
    ASSERT_TRUE(wait_until([&] { return rig.printer_status() & 0x80u; })) << "the queue did not go off line";
    rig.ctl("power on");
    ASSERT_TRUE(wait_until([&] { return (rig.printer_status() & 0x80u) == 0; })) << "the queue did not come back";

    const unsigned after = rig.print(sample_card_job(rig.root()));
    ASSERT_NE(after, 0u);
    ASSERT_TRUE(wait_until([&] { return rig.job_gone(after); }, 60s)) << "the job after the replug did not end";
    EXPECT_TRUE(rig.job_succeeded(after)) << rig.trace().text();
  }
  // No answer during the rounds was the switched-off value, and no job status text begins with
  // "error".
  EXPECT_EQ(rig.trace().count("returning switched-off"), 0);
  for (const auto& text : rig.trace().status_texts()) EXPECT_NE(text.rfind("error", 0), 0u) << text;
}

}  // namespace
}  // namespace langmon_test
