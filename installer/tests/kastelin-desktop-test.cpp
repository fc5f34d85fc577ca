// kastelin end to end on an X display, driven by the keys a user presses: the real
// spooler in a private root, a virtual USB printer switched on while the wizard waits
// (and no printer within a short wait: the error box), and the LAN search in the test's
// own network namespace, where vprinter answers node status as a card printer, the row
// is chosen, the port and queue are made and the spooler restarts through service
// control. Each path ends with a card printed on the queue the wizard made. Screenshots
// stay in the build tree (installer/tests/artefacts).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "installer/install.h"
#include "installer/tests/queue-port.h"
#include "netport/tests/kpx-lab.h"
#include "platform/base/tests/desktop-session.h"
#include "platform/net/tests/private-network.h"
#include "platform/spooler/winspool.h"
#include "platform/spooler/winsvc.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvena::kpx::testing;
using orvena::testing::DesktopSession;
using orvena::testing::find_window;
using orvena::testing::xdotool;

const int kEnvironment = (orvena::net::testing::register_private_network_environment(), 0);

const char kWizard[] = "^Solvanta / Qira / K42x Brondak$";

std::u16string default_printer() {
  WCHAR name[256] = {};
  DWORD chars = 256;
  return GetDefaultPrinterW(name, &chars) ? std::u16string(name) : std::u16string();
}

class KastelinDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = orvena::testing::missing_desktop_tool(); !tool.empty())
      GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
    root_ = std::make_unique<PrivateRoot>();
    artefacts_ = orvena::testing::artefacts_folder("installer");
    // The installer finds orvena-regedit beside the spooler and its port template in the
    // folder it runs in.
    setenv("ORVENA_BIN_DIR", fs::path(KPX_REGEDIT).parent_path().c_str(), 1);
    fs::copy_file(KASTELIN_PORT_TEMPLATE, root_->path() + "/kpx_port.reg");
    unsetenv("QT_QPA_PLATFORM");
  }

  void TearDown() override {
    if (HasFailure() && root_) {
      std::printf("--- installer trace ---\n%s\n", trace_.text().c_str());
      std::printf("--- kastelin log ---\n%s\n", read_file(root_->path() + "/kastelin.log").c_str());
      std::printf("--- spooler log ---\n%s\n", read_file(root_->path() + "/log/spoold.log").c_str());
    }
    desktop_.reset();
    printer_.reset();
    remove_lan();  // the printers' namespace and its holder process, when the test made them
    orvena::testing::stop_program(usb_printer_);
    // The spooler the wizard restarted is no child of this test: stopped through service control.
    if (root_) kastelin::ChangeServiceStatus(SERVICE_CONTROL_STOP);
    daemon_.reset();
    root_.reset();
  }

  // The display, the spooler, and the wizard on its first page, focused.
  void start_wizard() {
    desktop_ = std::make_unique<DesktopSession>(root_->path());
    if (!daemon_) daemon_ = std::make_unique<Daemon>(*root_);
    kastelin_ = desktop_->start("kastelin", {KASTELIN_PATH}, root_->path());
    ASSERT_TRUE(wait_until([&] {
      return !(wizard_ = find_window({"--name", kWizard})).empty();
    })) << "the wizard's window did not show";
    focus(wizard_);
  }

  // Without --sync, which waits without end for a focus change that may never come (the
  // window focused already): the server has set the focus before the next xdotool types.
  void focus(const std::string& window) { xdotool({"windowfocus", window}); }
  // Keys as a user types them (mnemonics: alt+n is Next). A radio button's mnemonic
  // checks it when its 100 ms animated click ends: the keys come slower than that.
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> argv{"key", "--delay", "250"};
    argv.insert(argv.end(), names.begin(), names.end());
    xdotool(argv);
  }
  std::string wait_window(const std::string& name, std::chrono::milliseconds timeout = 60s) {
    std::string id;
    wait_until([&] { return !(id = find_window({"--name", name})).empty(); }, timeout);
    return id;
  }
  bool window_gone(const std::string& name, std::chrono::milliseconds timeout = 60s) {
    return wait_until([&] { return find_window({"--name", name}).empty(); }, timeout);
  }
  // The list's first row, clicked: the window is 327 x 242 dialog units, the list's top
  // 59 units down, its header row less than 30 pixels high.
  void click_first_row() {
    const auto geometry = orvena::testing::run_program({"/usr/bin/xdotool", "getwindowgeometry", wizard_}).output;
    int width = 0, height = 0;
    const auto size = geometry.find("Geometry: ");
    ASSERT_NE(size, std::string::npos) << geometry;
    ASSERT_EQ(std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height), 2) << geometry;
    const int x = width * 60 / 327, y = height * 59 / 242 + 30;
    xdotool({"mousemove", "--window", wizard_, std::to_string(x), std::to_string(y), "click", "1"});
  }
  void screenshot(const std::string& name) {
    EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/" + name)) << "no screenshot " << name;
  }
  // Finish is shown (and its alt+f works) only on the finish page: the wizard ends.
  void finish() {
    focus(wizard_);
    keys({"alt+f"});
    EXPECT_TRUE(wait_until([&] { return waitpid(kastelin_, nullptr, WNOHANG) == kastelin_; }, 30s))
        << "Finish did not end the wizard: it is not on its finish page";
  }
  // A card job printed on the queue: the printer signs it off and draws the card.
  void print_card(const std::u16string& queue, const std::string& printer_out) {
    const DWORD job = print_raw(queue, sample_card_job(*root_));
    ASSERT_NE(job, 0u) << "the job was not accepted";
    ASSERT_TRUE(wait_until([&] { return job_gone(queue, job); }, 60s)) << "the job did not finish";
    ASSERT_TRUE(
        wait_until([&] { return read_file(printer_out + "/log.jsonl").find("\"ENDJOB\"") != std::string::npos; }, 10s))
        << read_file(printer_out + "/log.jsonl");
    EXPECT_TRUE(fs::exists(printer_out + "/card-0001-front.png")) << "the printer drew no card";
  }

  std::unique_ptr<PrivateRoot> root_;
  std::unique_ptr<Daemon> daemon_;
  std::unique_ptr<DesktopSession> desktop_;
  std::unique_ptr<VirtualPrinter> printer_;
  pid_t usb_printer_ = -1;
  pid_t kastelin_ = -1;
  std::string wizard_;
  std::string artefacts_;
  TraceText trace_{"Orvena Installer"};
};

TEST_F(KastelinDesktop, UsbPrinterSwitchedOnWhileTheWizardWaitsIsInstalledAndPrints) {
  const std::string usb_dir = root_->path() + "/usb";
  fs::create_directories(usb_dir);
  setenv("ORVENA_USB_DIR", usb_dir.c_str(), 1);
  setenv("ORVENA_USB_WAIT_MS", "60000", 1);
  start_wizard();
  screenshot("kastelin-port-selection.png");
  keys({"alt+u", "alt+n"});  // USB
  screenshot("kastelin-usb-connection.png");
  keys({"alt+n"});  // the printer is on
  ASSERT_TRUE(wait_window("^Searching USB printers").size()) << "no USB search dialog after USB and Next";
  ASSERT_TRUE(trace_.wait_for("RegisterDeviceNotification() returns", 30s)) << "the wizard does not wait for a device";
  screenshot("kastelin-usb-search.png");
  const std::string out = root_->path() + "/usb-printer";
  fs::create_directories(out);
  usb_printer_ = orvena::testing::spawn_program(
      {KPX_VPRINTER, "--usb", "--usb-dir", usb_dir, "--out", out, "--serial", "1234567"});
  ASSERT_TRUE(window_gone("^Searching USB printers")) << "the search did not end after the printer came";
  ASSERT_TRUE(wait_until([] { return queue_port(u"Solvanta") == u"USB001"; }, 30s)) << "no queue Solvanta on USB001";
  EXPECT_EQ(default_printer(), u"Solvanta");
  print_card(u"Solvanta", out);
  screenshot("kastelin-finish.png");
  finish();
}

TEST_F(KastelinDesktop, NoUsbPrinterWithinTheWaitGivesTheErrorBox) {
  const std::string usb_dir = root_->path() + "/usb";
  fs::create_directories(usb_dir);
  setenv("ORVENA_USB_DIR", usb_dir.c_str(), 1);
  setenv("ORVENA_USB_WAIT_MS", "1500", 1);
  start_wizard();
  keys({"alt+u", "alt+n", "alt+n"});
  const std::string box = wait_window("^ERROR$");
  ASSERT_FALSE(box.empty()) << "no error box after a wait without a printer";
  EXPECT_TRUE(trace_.wait_for("...timed-out", 1s));
  screenshot("kastelin-no-usb-printer.png");
  focus(box);
  keys({"Return"});
  ASSERT_TRUE(window_gone("^ERROR$"));
  EXPECT_EQ(queue_port(u"Solvanta"), u"");
  // Still on the USB page: Finish is not there, the wizard goes on running.
  focus(wizard_);
  keys({"alt+f"});
  EXPECT_NE(waitpid(kastelin_, nullptr, WNOHANG), kastelin_);
}

TEST_F(KastelinDesktop, LanPrinterFoundBySearchIsChosenGetsItsPortAndQueueAndPrints) {
  if (!orvena::net::testing::private_network_failure().empty())
    GTEST_SKIP() << "needs a private network namespace: " << orvena::net::testing::private_network_failure();
  if (std::string failure = build_lan(); !failure.empty()) GTEST_SKIP() << "cannot build the test LAN: " << failure;
  ASSERT_EQ(orvena::net::testing::run_ip({"route", "add", "default", "via", "10.77.0.254"}), "");
  ASSERT_EQ(add_lan_address("10.77.0.21"), "");
  std::error_code error;
  setenv("ORVENA_SCAN_NETNS", fs::read_symlink("/proc/self/ns/net", error).c_str(), 1);
  root_->write_hosts("10.77.0.21 SOLVANTA0012345\n");
  printer_ = std::make_unique<VirtualPrinter>(*root_, "10.77.0.21", "lan-printer",
                                              std::vector<std::string>{"--netbios", "SOLVANTA0012345"});
  start_wizard();
  keys({"alt+l", "alt+n"});  // LAN
  keys({"alt+d", "alt+n"});  // DHCP
  keys({"alt+n"});           // the cable is in
  keys({"alt+s"});           // Start
  ASSERT_TRUE(wait_window("^Searching printers in network$").size()) << "no network search dialog after Start";
  ASSERT_TRUE(window_gone("^Searching printers in network$")) << "the search did not end";
  ASSERT_TRUE(trace_.wait_for("SOLVANTA0012345", 1s)) << "the search did not see the printer";
  focus(wizard_);
  keys({"alt+n"});  // no row chosen yet: refused
  screenshot("kastelin-network-list.png");
  click_first_row();
  screenshot("kastelin-network-row-chosen.png");
  keys({"alt+n"});
  ASSERT_TRUE(trace_.wait_for("selected item 0: IPAddress 10.77.0.21, prtname SOLVANTA, serial 0012345", 30s))
      << "the chosen row did not start the installation";
  EXPECT_EQ(trace_.count("selected item"), 1) << "Next was taken without a chosen row";
  ASSERT_TRUE(trace_.wait_for("Service started successfully", 60s)) << "the spooler was not started again";
  ASSERT_TRUE(wait_until([] { return queue_port(u"Solvanta ETH") == u"KPX_0012345"; }, 30s))
      << "no queue Solvanta ETH on KPX_0012345";
  EXPECT_EQ(default_printer(), u"Solvanta ETH");
  print_card(u"Solvanta ETH", printer_->out_dir());
  screenshot("kastelin-lan-finish.png");
  finish();
}

}  // namespace
