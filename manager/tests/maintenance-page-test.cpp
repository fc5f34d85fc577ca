// The Maintenance page against the real spooler, language monitor and virtual USB
// printer: the counters of cards printed since each cleaning, the two cleaning cycles
// with the message of each outcome (done, ribbon inside, another printer error, no
// answer within 20 s), a network printer without cleaning, and the colour test card
// printed through the spooler and pictured by the printer.
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "langmon/tests/langmon-rig.h"
#include "manager/maintenance-page.h"
#include "manager/manager-resources.h"
#include "manager/selected-printer.h"
#include "manager/tests/message-boxes.h"
#include "platform/base/tests/qt-test-app.h"
#include "trace/trace.h"

namespace {

using langmon_test::Rig;
using langmon_test::RigOptions;
using namespace std::chrono_literals;

class MaintenancePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    register_manager_resources();
    qt_test_app("maintenance-page-test");
    RigOptions options;
    options.vprinter_args = {"--since-standard-cleaning", "120", "--since-advanced-cleaning", "4500"};
    rig_ = new Rig(options);
    dbg_init("Printer Manager", 0);
    manager_trace_ = new langmon_test::TraceLog("Printer Manager");
  }
  static void TearDownTestSuite() {
    delete manager_trace_;
    delete rig_;
    rig_ = nullptr;
  }
  void SetUp() override {
    rig_->ctl("clear all");
    select_printer(u"Card", u"USB001");
  }

  std::string counters() const {
    return page_.findChild<QLineEdit*>("lineEdit")->text().toStdString() + "/" +
           page_.findChild<QLineEdit*>("lineEdit_2")->text().toStdString();
  }
  void click(const char* button) { page_.findChild<QPushButton*>(button)->click(); }
  // How often the printer has seen the command ("Clean 0").
  static int seen(const std::string& command) {
    const auto commands = rig_->commands();
    return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                          [&](const langmon_test::PrinterCommand& c) { return c.text() == command; }));
  }

  static Rig* rig_;
  static langmon_test::TraceLog* manager_trace_;
  MaintenancePage page_;
  MessageBoxes boxes_;
};

Rig* MaintenancePageTest::rig_ = nullptr;
langmon_test::TraceLog* MaintenancePageTest::manager_trace_ = nullptr;

TEST_F(MaintenancePageTest, CleaningsTellTheirOutcomeAndRestartTheirCounter) {
  page_.Activate();
  EXPECT_TRUE(page_.findChild<QGroupBox*>("cleaning")->isEnabled());
  EXPECT_EQ(counters(), "00000120/00004500") << "the counters are read when the page shows";

  const struct {
    const char* directive;  // on a printer without ribbon
    const char* button;
    const char* message;
    QMessageBox::Icon icon;
    const char* counters;
  } cases[] = {
      {"set cover-open", "advclean", "KO! FW error 57\n", QMessageBox::Critical, "00000120/00004500"},
      {"fail 23 1 Clean 0", "stdclean", "KO! FW error 23\n", QMessageBox::Critical, "00000120/00004500"},
      {"", "advclean", "OK!", QMessageBox::Information, "00000120/00000000"},
      {"", "stdclean", "OK!", QMessageBox::Information, "00000000/00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " with " + c.directive);
    rig_->ctl("clear all");
    rig_->ctl("set no-ribbon");
    if (*c.directive) rig_->ctl(c.directive);
    click(c.button);
    const ShownBox box = boxes_.take();
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.title, "Orvena Printer Manager");
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(counters(), c.counters) << "the counters are read again after the cleaning";
  }
  EXPECT_EQ(seen("Clean 0"), 2);
  EXPECT_EQ(seen("Clean 1"), 2);

  // With the ribbon inside, the printer refuses with error 14.
  rig_->ctl("clear all");
  click("stdclean");
  EXPECT_EQ(boxes_.take().text, "Please remove the ribbon before performing the cleaning");
}

// The printer takes the cleaning but never answers: the page gives it the cleaning's 20 s,
// then says so; the counters are read again once the printer answers again.
TEST_F(MaintenancePageTest, ASilentPrinterEndsInTimeoutAfterTwentySeconds) {
  rig_->ctl("set no-ribbon");
  rig_->ctl("silence on");
  std::thread speaker([] {
    EXPECT_TRUE(orvena::testing::wait_until([] { return seen("Clean 1") == 1; }, 30s)) << "no Clean 1 came";
    rig_->ctl("silence off");
  });
  const auto start = std::chrono::steady_clock::now();
  click("advclean");
  const auto waited = std::chrono::steady_clock::now() - start;
  speaker.join();
  EXPECT_EQ(boxes_.take().text, "KO: timeout");
  EXPECT_GE(waited, 19500ms) << "the cleaning's reply is awaited 20 s";
  EXPECT_LT(waited, 29s);
  EXPECT_EQ(counters(), "00000120/00000000") << "the silent printer did clean";
}

TEST_F(MaintenancePageTest, ANetworkPrinterHasNoCleaning) {
  const int asked = seen("pGCP");
  select_printer(u"Card", u"KPX_A000001");
  page_.Activate();
  EXPECT_FALSE(page_.findChild<QGroupBox*>("cleaning")->isEnabled());
  EXPECT_TRUE(page_.findChild<QGroupBox*>("testcard")->isEnabled());
  EXPECT_EQ(seen("pGCP"), asked) << "nothing goes over USB for a network printer";
  select_printer(u"Card", u"USB001");
  page_.Activate();
  EXPECT_TRUE(page_.findChild<QGroupBox*>("cleaning")->isEnabled()) << "a USB printer has it again";
}

// The compiled-in job goes through the spooler and the monitor like any job; the printer
// takes every command of it and pictures the card.
TEST_F(MaintenancePageTest, TheTestCardPrintsThroughTheSpooler) {
  const std::size_t before = rig_->pictures().size();
  click("GraphicCard");
  EXPECT_TRUE(boxes_.shown.empty()) << "the test card shows no message";
  std::string text;
  ASSERT_TRUE(orvena::testing::wait_until([&] {
    text = manager_trace_->text();
    return text.find("created document ") != std::string::npos;
  })) << "no document was created: "
      << text;
  const unsigned job = static_cast<unsigned>(std::stoul(text.substr(text.find("created document ") + 17)));
  ASSERT_TRUE(orvena::testing::wait_until([&] { return rig_->job_gone(job); }, 60s)) << "the test card job did not end";
  EXPECT_TRUE(rig_->job_succeeded(job));
  const auto pictures = rig_->pictures();
  ASSERT_GT(pictures.size(), before) << "the printer made no picture of the card";
  const auto front =
      std::find_if(pictures.begin(), pictures.end(), [](const std::string& p) { return p.ends_with("-front.png"); });
  ASSERT_NE(front, pictures.end());

  // The card's moves and prints in their order, every panel downloaded once, no errors.
  std::vector<std::string> flow;
  int downloads = 0;
  for (const auto& c : rig_->commands()) {
    if (c.error) ADD_FAILURE() << c.text() << " got error " << c.error;
    if (c.mnemonic == "mCM" || c.mnemonic == "Prp") flow.push_back(c.text());
    downloads += c.mnemonic == "bGc" || c.mnemonic == "bGm";
  }
  const std::vector<std::string> expected = {"mCM 1 2", "mCM 2 5", "Prp 0 0", "Prp 0 1", "Prp 0 2",
                                             "Prp 0 3", "Prp 0 4", "mCM 5 2", "mCM 2 7"};
  EXPECT_EQ(flow, expected);
  EXPECT_EQ(downloads, 4) << "three colour panels and the black one";

  // The picture carries the test card: the yellow bar, the cyan bar and the black title.
  const QImage card(QString::fromStdString(*front));
  ASSERT_FALSE(card.isNull());
  const auto near = [&](int x, int y, QColor want) {
    const QColor got = card.pixelColor(x * card.width() / 1004, y * card.height() / 640);
    return std::abs(got.red() - want.red()) < 60 && std::abs(got.green() - want.green()) < 60 &&
           std::abs(got.blue() - want.blue()) < 60;
  };
  EXPECT_TRUE(near(94, 215, QColor(255, 255, 0))) << "no yellow bar";
  EXPECT_TRUE(near(310, 215, QColor(0, 255, 255))) << "no cyan bar";
  EXPECT_TRUE(near(14, 320, Qt::black)) << "no black frame";
}

}  // namespace
