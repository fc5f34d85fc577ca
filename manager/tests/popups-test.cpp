// The pop-up controller and the pop-up window on the offscreen platform, fed records
// as the spooler watcher makes them: which pop-up each message makes, its texts,
// icon and buttons, the answer events the buttons set, the two menu flags, a question
// answered elsewhere, the status pages' job lists; and the watcher's progress arithmetic.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/error-info.h"
#include "manager/jobinfo.h"
#include "manager/manager-resources.h"
#include "manager/osd-pretty.h"
#include "manager/popups.h"
#include "manager/printer-slots.h"
#include "manager/spooler-thread.h"
#include "manager/status-page.h"
#include "platform/base/tests/qt-test-app.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"

namespace {

// Tests the pop-up controller and its windows on the offscreen platform by feeding hand-built job
// records to set_popup and set_job, then reading the results back through shared state. That state
// is the globals popups, job_popup and error_popup, plus the status pages' job models. The fixture
// gives the controller four answer events of its own, so each test can poll which answers a
// message or a click produced. Qt and the status pages are made once per process, while each test
// gets a fresh controller. The last test checks the watcher's step and percentage arithmetic
// without any window.
void app() {
  static const bool made = [] {
    register_manager_resources();
    qt_test_app("orvenamgr-popups-test");
    create_status_pages();
    return true;
  }();
  (void)made;
}

// Only deferred deletions are delivered, so pop-ups that closed themselves with deleteLater are
// really destroyed before the next check reads events or pointers.
void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A controller without a watcher, with answer events of its own to look at.
class PopupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    controller_ = new PopUps(false);
    popups = controller_;
    HANDLE events[kAnswerCount];
    // Auto-reset events that start unsignaled: a zero-timeout wait that finds one set also clears
    // it, which is what set_events relies on.
    for (HANDLE& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::copy(std::begin(events), std::end(events), events_);
    controller_->replace_answer_events(events);
  }
  // Pop-ups go before the controller, and the globals are reset to null so the next test's null
  // checks start clean.
  void TearDown() override {
    delete job_popup;
    job_popup = nullptr;
    delete error_popup;
    error_popup = nullptr;
    settle();
    delete controller_;  // closes the events
    popups = nullptr;
  }

  // Which answer events are set, in the order ack, retry, abort, continue ("" none).
  std::string set_events() {
    // Each call reports only the events set since the previous call, because polling consumes
    // them: a shown error reads "ack ", and its close later reads just "abort ".
    std::string set;
    const char* names[] = {"ack ", "retry ", "abort ", "continue "};
    for (int i = 0; i < kAnswerCount; ++i)
      if (WaitForSingleObject(events_[i], 0) == WAIT_OBJECT_0) set += names[i];
    return set;
  }

  // The job number doubles as the message kind: tests pass kErrorEnd or kJobEnd here to close the
  // error pop-up or end the job.
  void send(std::int32_t job, std::uint32_t error, const char16_t* text = u"", std::int32_t pages = 1) {
    JobRecord r = new_job_record(job, u"Card");
    r->error = error;
    copy_record_text(r->status_string, text);
    copy_record_text(r->document, u"badge");
    r->pages = pages;
    controller_->set_popup(r);
  }

  // isVisibleTo judges a button relative to the pop-up, so the check works even though the
  // offscreen pop-up is never really on a screen.
  std::vector<std::string> answer_buttons() {
    std::vector<std::string> names;
    for (QToolButton* b : error_popup->findChildren<QToolButton*>())
      if (b->isVisibleTo(error_popup)) names.push_back(b->text().toStdString());
    return names;
  }

  PopUps* controller_ = nullptr;
  // Copies of the handles handed to the controller, kept only for polling.
  HANDLE events_[kAnswerCount] = {};
};

// Every round ends by closing the pop-up with kErrorEnd, so the next code opens a fresh one and
// the events start empty.
TEST_F(PopupsTest, ErrorPopupsOfferTheAnswersTheirCodeAllows) {
  const struct {
    std::uint32_t code;
    std::vector<std::string> buttons;
    const char* message;
  } cases[] = {
      {13, {"ABORT", "RETRY"}, ""},
      {84, {"ABORT", "CONTINUE"}, ""},
      {1, {"ABORT"}, ""},
      {16, {}, "???errorname???"},  // not in the table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    send(5, c.code, u"error ...");
    ASSERT_NE(error_popup, nullptr);
    EXPECT_EQ(error_popup->windowTitle(), QStringLiteral("mondiso_error"));
    EXPECT_EQ(answer_buttons(), c.buttons);
    EXPECT_EQ(error_popup->message_label()->text().toStdString(), c.message);
    EXPECT_EQ(error_popup->close_button(), nullptr);
    EXPECT_EQ(set_events(), "ack ") << "showing an error tells the monitor";
    send(kErrorEnd, 0);  // the end of the error closes it: an abort
    EXPECT_EQ(error_popup, nullptr);
    EXPECT_EQ(set_events(), "abort ");
  }
  // The error table itself: code 13 has severity 2, and code 16 has no entry, which is why its
  // pop-up shows a placeholder message and no buttons.
  EXPECT_EQ(error_info(13)->severity, 2);
  EXPECT_EQ(error_info(16), nullptr);
}

TEST_F(PopupsTest, RibbonOutSummaryAndRetrySetsRetryThenAbort) {
  send(5, 13, u"error 13 at card 1: OUT OF RIBBON ERROR");
  ASSERT_NE(error_popup, nullptr);
  EXPECT_EQ(
      error_popup->summary_label()->text(),
      QStringLiteral("Card\nJob Id 5\nError 13 -  End of ribbon\nPlease replace the ribbon and press Retry/Abort"));
  EXPECT_EQ(set_events(), "ack ");
  // A second error while the first is shown changes nothing.
  OSDPretty* first = error_popup;
  send(6, 84, u"error 84");
  EXPECT_EQ(error_popup, first);
  EXPECT_EQ(error_popup->code(), 13u);

  // The button is found by its object name, and the click closes the pop-up at once. The
  // expectation below shows that an abort follows the retry once deletions have run.
  error_popup->findChild<QToolButton*>("RETRY")->click();
  EXPECT_EQ(error_popup, nullptr);
  settle();
  EXPECT_EQ(set_events(), "retry abort ");
}

TEST_F(PopupsTest, StatusPopupNamesThePrinterAndItsStatusAndClosesWithItsButton) {
  // kJobEnd carrying error 2 opens a status pop-up, with the code kStatusPopupCode and a close
  // button instead of answers.
  send(kJobEnd, 2);
  ASSERT_NE(error_popup, nullptr);
  EXPECT_EQ(error_popup->code(), kStatusPopupCode);
  EXPECT_EQ(error_popup->summary_label()->text(), QStringLiteral("Card\nPrinthead cover open"));
  EXPECT_TRUE(answer_buttons().empty());
  ASSERT_NE(error_popup->close_button(), nullptr);
  error_popup->close_button()->click();
  EXPECT_EQ(error_popup, nullptr);
  settle();
  EXPECT_EQ(set_events(), "ack abort ");
  // Status texts are looked up by code: 1000 has a text, 12 has none.
  EXPECT_STREQ(printer_status_text(1000), "Printer offline");
  EXPECT_EQ(printer_status_text(12), nullptr);
}

TEST_F(PopupsTest, JobPopupFollowsTheJobAndEndsWithIt) {
  send(7, 0, u"printing panel Cyan on front, card 1", 2);
  ASSERT_NE(job_popup, nullptr);
  EXPECT_EQ(job_popup->windowTitle(), QStringLiteral("mondiso_job"));
  // The record's pages value of 2 shows up as "page(s) 2" in the summary.
  EXPECT_EQ(job_popup->summary_label()->text(), QStringLiteral("Card\nJobId 7: \"badge\", page(s) 2\n"));
  OSDPretty* shown = job_popup;
  send(7, 0, u"card printed without errors", 2);
  EXPECT_EQ(job_popup, shown) << "one pop-up for the whole job";
  EXPECT_EQ(job_popup->message_label()->text(), QStringLiteral("card printed without errors"));
  send(kJobEnd, 0);
  EXPECT_EQ(job_popup, nullptr);
  EXPECT_EQ(set_events(), "") << "a job pop-up answers nothing";
}

TEST_F(PopupsTest, ClearedFlagsIgnoreTheirMessagesClosingOnesIncluded) {
  controller_->error_popups = false;
  controller_->job_popups = false;
  send(5, 13, u"error 13");
  send(5, 0, u"waiting for card 1");
  EXPECT_EQ(error_popup, nullptr);
  EXPECT_EQ(job_popup, nullptr);
  // With the flags cleared the error is never acknowledged, so no events are set.
  EXPECT_EQ(set_events(), "") << "no ack: the monitor treats the question as not shown";
  controller_->error_popups = true;
  controller_->job_popups = true;
  send(5, 13, u"error 13");
  // The error pop-up is already open here; this progress line for the same job marks it as
  // answered.
  send(5, 0, u"waiting for card 1");  // progress of the job asked about: answered elsewhere
  controller_->error_popups = false;
  send(kErrorEnd, 0);
  // The cleared error flag also drops the kErrorEnd message, so the open pop-up is not closed.
  ASSERT_NE(error_popup, nullptr) << "an open pop-up stays while its flag is cleared";
}

TEST_F(PopupsTest, QuestionAnsweredElsewhereLosesItsButtonsAndAnswersNothingWhenClosed) {
  send(5, 13, u"error 13 at card 1: OUT OF RIBBON ERROR");
  ASSERT_NE(error_popup, nullptr);
  EXPECT_EQ(set_events(), "ack ");
  // Progress for the job that raised the question means it went on without this pop-up, so the
  // buttons are hidden and the text becomes "answered".
  send(5, 0, u"waiting for card 1 in front feed");  // the job goes on: someone answered
  EXPECT_TRUE(error_popup->answered());
  EXPECT_TRUE(answer_buttons().empty());
  EXPECT_EQ(error_popup->message_label()->text(), QStringLiteral("answered"));
  send(kErrorEnd, 0);
  EXPECT_EQ(error_popup, nullptr);
  EXPECT_EQ(set_events(), "") << "closing an answered question must not answer it again";
}

TEST_F(PopupsTest, JobListRowsAreAddedOnTopUpdatedAndGrayed) {
  auto job = [](std::int32_t id) {
    JobRecord r = new_job_record(id, u"Card Jobs");
    return r;
  };
  JobRecord first = job(11);
  copy_record_text(first->document, u"badge");
  // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds, so
  // this one shows as "15-12-2026 9:05:07".
  first->submitted = SYSTEMTIME{2026, 12, 2, 15, 9, 5, 7, 0};
  controller_->set_job(first);
  JobRecord second = job(12);  // its name comes later
  second->font = kFontBold;
  second->status = status_enum_class::working;
  controller_->set_job(second);
  // A second record for job 12 updates its row in place: the model still has two rows, with the
  // newest job on top.
  JobRecord named = job(12);
  copy_record_text(named->document, u"visitor");
  named->font = kFontBold;
  controller_->set_job(named);
  JobRecord progress = job(11);
  progress->percent = 27;
  copy_record_text(progress->status_string, u"printing panel Cyan");
  controller_->set_job(progress);

  QStandardItemModel* rows = status_pages[printer_slot(u"Card Jobs")]->jobs();
  ASSERT_EQ(rows->rowCount(), 2);
  auto row = [&](int r) {
    std::vector<std::string> texts;
    for (int c = 0; c < 6; ++c) texts.push_back(rows->item(r, c)->text().toStdString());
    return texts;
  };
  EXPECT_EQ(row(0), (std::vector<std::string>{"12", "visitor", "0%", "working", "", ""}));
  EXPECT_EQ(row(1),
            (std::vector<std::string>{"11", "badge", "27", "waiting", "15-12-2026 9:05:07", "printing panel Cyan"}));
  EXPECT_TRUE(rows->item(0, 0)->font().bold());
  EXPECT_EQ(rows->item(0, 0)->font().pointSize(), 12);
  EXPECT_FALSE(rows->item(0, 0)->isEditable());

  JobRecord ended = job(12);
  ended->font = kFontGrayed;
  ended->status = status_enum_class::done;
  controller_->set_job(ended);
  // Grayed rows use light gray in every column; the other job keeps its own color.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(rows->item(0, c)->foreground().color(), QColor(Qt::lightGray)) << c;
  EXPECT_EQ(rows->item(0, 3)->text(), QStringLiteral("done"));
  EXPECT_EQ(rows->item(1, 0)->foreground().color(), QColor(Qt::darkMagenta));
}

TEST_F(PopupsTest, PopupSitsAtTheBottomRightAndStaysWhereItIsDragged) {
  send(7, 0, u"waiting for card 1", 1);
  ASSERT_NE(job_popup, nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(job_popup->x() + job_popup->width(), area.x() + area.width());
  // A drag of (-300, -200) from a point inside the pop-up; its new place must survive the next
  // text update.
  QTest::mousePress(job_popup, Qt::LeftButton, {}, QPoint(40, 40));
  QTest::mouseMove(job_popup, QPoint(40 - 300, 40 - 200));
  QTest::mouseRelease(job_popup, Qt::LeftButton, {}, QPoint(40 - 300, 40 - 200));
  const QPoint dragged = job_popup->pos();
  send(7, 0, u"printing panel Yellow on front, card 1", 1);
  EXPECT_EQ(job_popup->pos(), dragged) << "a new text moved the pop-up the user placed";
}

// Each progress text maps to a step, and the step plus the card counts give a percentage. For
// example, "printing panel Cyan" is step 5, and with 2 cards, 0 printed, it gives 27. "card
// printed without errors" is step 8 and gives 100 even with zero counts, while step 7 with zero
// counts gives 0. An error text has no step (-1) and gives 0.
TEST(SpoolerWatcherProgress, CardStepsAndPercentages) {
  const struct {
    const char16_t* text;
    int total, printed;
    int step;
    unsigned percent;
  } cases[] = {
      {u"printing panel Cyan on front, card 1", 2, 0, 5, 27},    {u"card printed without errors", 0, 0, 8, 100},
      {u"waiting for card 2 in front feed", 1, 1, 0, 50},        {u"encoding track(s) 1 2 on card 1", 1, 0, 2, 22},
      {u"printing panel Overlay on back, card 1", 0, 0, 7, 0},  // no counts: 0
      {u"error 13 at card 1: OUT OF RIBBON ERROR", 2, 0, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(card_step(c.text), c.step) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(step_percentage(c.step, c.total, c.printed), c.percent);
  }
  // Set status bits are named and joined with " + ": all fifteen low bits make a 79-character
  // string, and no bits make an empty one.
  EXPECT_EQ(job_status_names(0x10 | 0x80), "JOB_STATUS_PRINTING + JOB_STATUS_PRINTED");
  EXPECT_EQ(job_status_names(0x7FFF).size(), 79u);
  EXPECT_EQ(job_status_names(0), "");
}

}  // namespace
