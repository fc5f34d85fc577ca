// The Encoding page against the real spooler, language monitor and virtual USB printer:
// the groups the printer's options enable, a card loaded, its three tracks written and
// read back equal, ejected; only the filled tracks sent; track data a stripe cannot hold
// refused with the reason before anything is sent; and the failure messages of a printer
// that answers with an error and of one that does not answer (switched off).
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "langmon/tests/langmon-rig.h"
#include "manager/encoding-page.h"
#include "manager/manager-resources.h"
#include "manager/printer-channel.h"
#include "manager/selected-printer.h"
#include "manager/tests/message-boxes.h"
#include "manager/tests/printer-stack-test.h"
#include "platform/base/tests/qt-test-app.h"

namespace {

using namespace std::chrono_literals;

const std::string kTrack1 = "%B4970123456789^ORVENA/TESTCARD^2512?";
const std::string kTrack2 = ";4970123456789=2512101?";
const std::string kTrack3 = ";011234567890123445=724724100000000000030300?";

class EncodingPageTest : public PrinterStackTest {
 protected:
  static void SetUpTestSuite() { start_stack("encoding-page-test"); }
  void SetUp() override {
    PrinterStackTest::SetUp();
    seen_ = rig_->commands().size();
  }
  void TearDown() override {
    // No card stays inside for the next test, wherever it stopped.
    rig_->ctl("clear all");
    BYTE reply[kUsbReplySize];
    DWORD count = 0;
    EXPECT_TRUE(orvena::testing::wait_until([&] { return Fendrano("\x1bpGSO\r", reply, &count) == 1; }))
        << "the printer did not come back";
    Fendrano("\x1bmCM 5 2\r", reply, &count);
    Fendrano("\x1bmCM 2 7\r", reply, &count);
  }

  QLineEdit* edit(const QString& name) const { return page_.findChild<QLineEdit*>(name); }
  QLineEdit* track(int n) const { return edit(QStringLiteral("eTrack%1").arg(n)); }
  QLineEdit* result(int n) const { return edit(QStringLiteral("res%1").arg(n)); }
  std::string results() const {
    return result(1)->text().toStdString() + "/" + result(2)->text().toStdString() + "/" +
           result(3)->text().toStdString();
  }
  std::string click(const char* button) {
    page_.findChild<QPushButton*>(button)->click();
    return boxes_.take().text;
  }
  // The commands the printer got since the test began (or the last call).
  std::vector<std::string> sent() {
    const auto all = rig_->commands();
    std::vector<std::string> texts;
    // The serial number query is the channel's own, made by each exchange to find the device.
    for (std::size_t i = seen_; i < all.size(); ++i)
      if (all[i].mnemonic != "pGSN") texts.push_back(all[i].text());
    seen_ = all.size();
    return texts;
  }

  EncodingPage page_;
  BoxAnswerer boxes_;
  std::size_t seen_ = 0;
};

TEST_F(EncodingPageTest, ThePrintersOptionsEnableTheGroups) {
  page_.Activate();
  for (const char* group : {"Magnetic", "Contact", "Contactless"})
    EXPECT_TRUE(page_.findChild<QGroupBox*>(group)->isEnabled()) << group;
  EXPECT_EQ(sent(), std::vector<std::string>{"Vers 0"});
  rig_->ctl("power off");
  page_.Activate();
  rig_->ctl("power on");
  for (const char* group : {"Magnetic", "Contact", "Contactless"})
    EXPECT_FALSE(page_.findChild<QGroupBox*>(group)->isEnabled()) << group << " without an answer";
}

TEST_F(EncodingPageTest, TracksWrittenAreReadBackEqual) {
  EXPECT_EQ(click("mLoad"), "OK!");
  EXPECT_EQ(sent(), (std::vector<std::string>{"mCM 1 2", "mCM 2 5"}));
  track(1)->setText(QString::fromStdString(kTrack1));
  track(2)->setText(QString::fromStdString(kTrack2));
  track(3)->setText(QString::fromStdString(kTrack3));
  EXPECT_EQ(click("mEncode"), "Write Tracks OK!");
  EXPECT_EQ(results(), "OK/OK/OK");
  EXPECT_EQ(result(1)->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::darkGreen));
  EXPECT_EQ(result(1)->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::darkGreen));
  EXPECT_EQ(sent(), (std::vector<std::string>{"eMb 1 " + kTrack1, "eMb 2 " + kTrack2, "eMb 3 " + kTrack3, "eMw 0"}));

  for (int n = 1; n <= 3; ++n) track(n)->setText(QStringLiteral("stale"));
  EXPECT_EQ(click("mRead"), "Read OK");
  EXPECT_EQ(track(1)->text().toStdString(), kTrack1);
  EXPECT_EQ(track(2)->text().toStdString(), kTrack2);
  EXPECT_EQ(track(3)->text().toStdString(), kTrack3);
  EXPECT_EQ(results(), "OK/OK/OK");
  EXPECT_EQ(sent(), (std::vector<std::string>{"eMr 1", "eMr 2", "eMr 3"}));

  EXPECT_EQ(click("mEject"), "OK!");
  EXPECT_EQ(sent(), (std::vector<std::string>{"mCM 5 2", "mCM 2 7"}));
  EXPECT_NE(orvena::testing::read_file(rig_->out_dir() + "/log.jsonl").find(kTrack3), std::string::npos)
      << "the card that left carries its tracks";
}

TEST_F(EncodingPageTest, OnlyTheFilledTracksAreSentAndTheOthersKeepTheirMarks) {
  ASSERT_EQ(click("mLoad"), "OK!");
  result(1)->setText(QStringLiteral("KO"));
  result(3)->setText(QStringLiteral("OK"));
  track(2)->setText(QStringLiteral("1234567890"));
  sent();
  EXPECT_EQ(click("mEncode"), "Write Tracks OK!");
  EXPECT_EQ(sent(), (std::vector<std::string>{"eMb 2 1234567890", "eMw 0"}));
  EXPECT_EQ(results(), "KO/OK/OK");
}

// What a track cannot hold is named to the user, and nothing at all goes to the printer.
TEST_F(EncodingPageTest, TrackDataTheStripeCannotHoldIsRefusedWithItsReason) {
  const struct {
    int track;
    std::string data;
    std::string reason;
  } cases[] = {
      {1, "ORVENA TEST", "track 1 cannot take a blank (character 7)"},
      {1, "Orvena", "track 1 cannot take 'r' (character 2); it takes only capital letters"},
      {2, "12345A", "track 2 cannot take 'A' (character 6); it takes only digits and the signs : ; < = > ?"},
      {3, std::string(108, '5'), "track 3 holds at most 107 characters, not 108"},
      {2, std::string(41, '5'), "track 2 holds at most 40 characters, not 41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    for (int n = 1; n <= 3; ++n) track(n)->setText(n == c.track ? QString::fromStdString(c.data) : QString("1234"));
    for (int n = 1; n <= 3; ++n) result(n)->setText(QStringLiteral("OK"));
    page_.findChild<QPushButton*>("mEncode")->click();
    const Box box = boxes_.take();
    EXPECT_NE(box.text.find(c.reason), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Nothing was written"), std::string::npos) << box.text;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(result(c.track)->text(), QStringLiteral("KO"));
    EXPECT_EQ(sent(), std::vector<std::string>{}) << "bad data is never sent";
  }
}

TEST_F(EncodingPageTest, PrinterErrorsFailTheirStep) {
  rig_->ctl("set input-empty");
  EXPECT_EQ(click("mLoad"), "KO!");
  EXPECT_EQ(sent(), std::vector<std::string>{"mCM 1 2"}) << "the second move is not tried";
  rig_->ctl("clear all");
  ASSERT_EQ(click("mLoad"), "OK!");

  rig_->ctl("fail 83 1 eMw");
  for (int n = 1; n <= 3; ++n) track(n)->setText(QStringLiteral("%1").arg(n * 111));
  EXPECT_EQ(click("mEncode"), "Write Tracks KO!");
  EXPECT_EQ(results(), "OK/OK/OK") << "the downloads themselves were taken";
  EXPECT_EQ(click("mEncode"), "Write Tracks OK!");

  rig_->ctl("fail 82 1 eMr 2");
  EXPECT_EQ(click("mRead"), "Read with errors");
  EXPECT_EQ(results(), "OK/KO/OK");
  EXPECT_EQ(track(1)->text(), QStringLiteral("111"));
  EXPECT_EQ(track(2)->text(), QString());
  EXPECT_EQ(result(2)->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::darkRed));
}

// A read that gets no answer at all is a failed read, never an empty track read well.
TEST_F(EncodingPageTest, APrinterThatDoesNotAnswerFailsEveryStep) {
  ASSERT_EQ(click("mLoad"), "OK!");
  rig_->ctl("power off");
  EXPECT_EQ(click("mRead"), "Read with errors");
  EXPECT_EQ(results(), "KO/KO/KO");
  track(2)->setText(QStringLiteral("42"));
  EXPECT_EQ(click("mEncode"), "Write Tracks KO!");
  EXPECT_EQ(click("mEject"), "KO!");
  rig_->ctl("power on");
}

}  // namespace
