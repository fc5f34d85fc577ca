// The USB installation end to end: the search waits, a virtual card printer is
// switched on (its device appears), the installation resets the real spooler, adds
// the queue named after the 1284 model on the lowest free USBnnn port as the default
// printer, and a card prints on it. No printer within the wait: nothing is made.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/install.h"
#include "installer/tests/queue-port.h"
#include "installer/usb-search.h"
#include "netport/tests/kpx-lab.h"
#include "platform/spooler/winspool.h"
#include "platform/spooler/winsvc.h"
#include "trace/trace.h"

namespace {

using namespace std::chrono_literals;
using namespace orvena::kpx::testing;

class UsbInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<PrivateRoot>();
    usb_dir_ = root_->path() + "/usb";
    std::filesystem::create_directories(usb_dir_);
    setenv("ORVENA_USB_DIR", usb_dir_.c_str(), 1);
    daemon_ = std::make_unique<Daemon>(*root_);
    dbg_init("Orvena Installer", 1);
  }
  void TearDown() override {
    orvena::testing::stop_program(vprinter_);
    if (HasFailure()) std::printf("--- installer trace ---\n%s\n", trace_.text().c_str());
    // A spooler the installation restarted is no child of this test: stopped through service control.
    kastelin::ChangeServiceStatus(SERVICE_CONTROL_STOP);
    daemon_.reset();
    root_.reset();
  }
  std::unique_ptr<PrivateRoot> root_;
  std::unique_ptr<Daemon> daemon_;
  std::string usb_dir_;
  pid_t vprinter_ = -1;
  TraceText trace_{"Orvena Installer"};
};

TEST_F(UsbInstall, AWaitWithoutAPrinterMakesNothingThenASwitchedOnPrinterIsInstalledAndPrints) {
  // Nothing switched on within the wait: no printer, no queue.
  {
    kastelin::UsbSearchThread worker(1500);
    ASSERT_TRUE(worker.start());
    worker.wait();
    EXPECT_FALSE(worker.printer_found());
    EXPECT_EQ(queue_port(u"Solvanta"), u"");
  }
  add_queue(u"Office", u"USB001", u"Raw Card");  // another printer's queue takes USB001
  kastelin::UsbSearchThread worker(60000);
  ASSERT_TRUE(worker.start());
  const std::string out = root_->path() + "/printer";
  vprinter_ = orvena::testing::spawn_program(
      {KPX_VPRINTER, "--usb", "--usb-dir", usb_dir_, "--out", out, "--serial", "1234567"});
  worker.wait();
  ASSERT_TRUE(worker.printer_found());
  EXPECT_EQ(queue_port(u"Solvanta"), u"USB002");
  WCHAR name[256] = {};
  DWORD chars = 256;
  ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(std::u16string(name), u"Solvanta");

  DWORD job = print_raw(u"Solvanta", sample_card_job(*root_));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Solvanta", job); }, 60s)) << "the job did not finish";
  ASSERT_TRUE(wait_until([&] { return read_file(out + "/log.jsonl").find("\"ENDJOB\"") != std::string::npos; }, 10s))
      << read_file(out + "/log.jsonl");
}

}  // namespace
