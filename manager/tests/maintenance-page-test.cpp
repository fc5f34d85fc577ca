// The Maintenance page against the real spooler, language monitor and virtual USB
// printer: the counters of cards printed since each cleaning, the two cleaning cycles
// with the message of each outcome (done, ribbon inside, another printer error, no
// answer), a network printer without cleaning, and the colour test card
// printed through the spooler and pictured by the printer.
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "langmon/tests/langmon-rig.h"
#include "manager/maintenance-page.h"
#include "manager/manager-resources.h"
#include "manager/selected-printer.h"
#include "manager/tests/message-boxes.h"
#include "manager/tests/printer-stack-test.h"
#include "platform/base/tests/qt-test-app.h"

namespace {

using namespace std::chrono_literals;

class MaintenancePageTest : public PrinterStackTest {
 protected:
  static void SetUpTestSuite() {
    start_stack("maintenance-page-test", {"--since-standard-cleaning", "120", "--since-advanced-cleaning", "4500"});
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

  MaintenancePage page_;
  BoxAnswerer boxes_;
};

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
    const Box box = boxes_.take();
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

// A printer that does not answer (switched off: its device is gone) ends the cleaning in
// "KO: timeout" and leaves the counters empty.
TEST_F(MaintenancePageTest, APrinterThatDoesNotAnswerEndsInTimeout) {
  page_.Activate();
  ASSERT_EQ(counters(), "00000120/00004500");
  rig_->ctl("power off");
  click("advclean");
  rig_->ctl("power on");
  EXPECT_EQ(boxes_.take().text, "KO: timeout");
  EXPECT_EQ(counters(), "/");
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
  click("GraphicCard");
  EXPECT_TRUE(boxes_.boxes().empty()) << "the test card shows no message";
  std::vector<std::string> pictures;
  const auto front_picture = [&] {
    pictures = rig_->pictures();
    return std::find_if(pictures.begin(), pictures.end(),
                        [](const std::string& p) { return p.ends_with("-front.png"); });
  };
  ASSERT_TRUE(orvena::testing::wait_until([&] { return front_picture() != pictures.end(); }, 90s))
      << "the printer pictured no card";
  const auto front = front_picture();
  ASSERT_TRUE(orvena::testing::wait_until([&] {
    const auto commands = rig_->commands();
    return !commands.empty() && commands.back().mnemonic == "ENDJOB";
  })) << "the job did not end";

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
  EXPECT_TRUE(near(10, 320, Qt::black)) << "no black frame";
}

}  // namespace
