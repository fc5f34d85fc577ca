// The manager against the real spooler, language monitor and virtual USB printer: the
// card printer list, the status page's LED, text and ribbon for the printer's states,
// and the direct USB channel with its command exchange.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "langmon/tests/langmon-rig.h"
#include "manager/manager-resources.h"
#include "manager/osd-pretty.h"
#include "manager/popups.h"
#include "manager/preferences-page.h"
#include "manager/printer-channel.h"
#include "manager/printer-slots.h"
#include "manager/selected-printer.h"
#include "manager/status-page.h"
#include "manager/tests/printer-stack-test.h"
#include "platform/base/tests/qt-test-app.h"
#include "platform/spooler/winspool.h"
#include "render/ui/card-settings-dialog.h"

namespace {

class ManagerPrinter : public PrinterStackTest {
 protected:
  static void SetUpTestSuite() {
    start_stack("orvenamgr-printer-test", {"--ribbon-capacity", "1000", "--ribbon-remaining", "150"});
  }

  // The status page's view of the selected printer after one update.
  struct Shown {
    std::string text, ribbon;
    bool movie = false, gauge_enabled = false;
    int gauge = -1;
    QImage picture;
  };
  static Shown update(StatusPage& page) {
    page.updateStatus();
    Shown shown;
    auto* led = page.findChild<QLabel*>("led");
    shown.text = page.findChild<QLabel*>("led_text")->text().toStdString();
    shown.ribbon = page.findChild<QLabel*>("ribb")->text().toStdString();
    shown.movie = led->movie() != nullptr;
    if (!shown.movie) shown.picture = led->pixmap(Qt::ReturnByValue).toImage();
    auto* gauge = page.findChild<QProgressBar*>("ribbstatus");
    shown.gauge = gauge->value();
    shown.gauge_enabled = gauge->isEnabled();
    return shown;
  }
};

QImage picture(const char* name) { return QPixmap(QString(":/images/") + name).toImage(); }

TEST_F(ManagerPrinter, CardPrintersAreListedWithTheirState) {
  PRINTER_ENTRY* list = nullptr;
  ASSERT_EQ(enum_card_printers(&list), 1);
  EXPECT_EQ(std::u16string(list[0].printer_name), u"Card");
  EXPECT_EQ(std::u16string(list[0].port_name), u"USB001");
  EXPECT_EQ(list[0].state, kPrinterReady);
  EXPECT_EQ(list[0].led_status, 0);
  EXPECT_STREQ(list[0].serial, "A000001");
  EXPECT_EQ(list[1].printer_name[0], 0) << "the list ends with an empty entry";
  std::free(list);
}

TEST_F(ManagerPrinter, StatusPageShowsThePrintersStates) {
  StatusPage page;
  page.show();
  const struct {
    const char* directive;
    const char* text;
    const char* led;  // nullptr: the blinking animation
  } cases[] = {
      {"clear all", "Printer ready", "led_green.png"},
      {"set cover-open", "Printhead cover open", nullptr},
      {"set no-ribbon", "No Ribbon", nullptr},
      {"set input-empty", "Input Hopper Empty", nullptr},
      {"set output-full", "Output hopper open or full", nullptr},
      {"set ribbon-out", "End of ribbon", "led_yellow.png"},
  };
  for (const auto& c : cases) {
    rig_->ctl("clear all");
    rig_->ctl(c.directive);
    const Shown shown = update(page);
    EXPECT_EQ(shown.text, c.text) << c.directive;
    EXPECT_EQ(shown.movie, c.led == nullptr) << c.directive;
    if (c.led) {
      EXPECT_EQ(shown.picture, picture(c.led)) << c.directive;
    }
  }
  // The tagged YMCKO ribbon with 150 of 1000 sides left: 15 %, the yellow gauge.
  rig_->ctl("clear all");
  const Shown ready = update(page);
  EXPECT_EQ(ready.ribbon, "YMCKO");
  EXPECT_EQ(ready.gauge, 15);
  EXPECT_TRUE(page.styleSheet().contains("#ffe365"));
  page.hide();
}

TEST_F(ManagerPrinter, SwitchedOffPrinterIsOfflineAndTheRibbonUnknown) {
  StatusPage page;
  page.show();
  rig_->ctl("power off");
  const Shown shown = update(page);
  rig_->ctl("power on");
  EXPECT_EQ(shown.text, "Printer offline");
  EXPECT_EQ(shown.picture, picture("led_gray.png"));
  EXPECT_EQ(shown.ribbon, "RFID ???");
  EXPECT_EQ(shown.gauge, 0);
  EXPECT_FALSE(shown.gauge_enabled);
  ASSERT_TRUE(orvena::testing::wait_until([&] { return update(page).text == "Printer ready"; }))
      << "the printer did not come back after power on";
  page.hide();
}

TEST_F(ManagerPrinter, CommandExchangeReachesThePrinterOverUsb) {
  BYTE reply[kUsbReplySize];
  DWORD count = 0;
  ASSERT_EQ(Fendrano("\x1bpGSO\r", reply, &count), 1);
  EXPECT_GT(count, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), count).substr(0, 12), "Outbin Full:");
  bool seen = false;
  for (const auto& command : rig_->commands()) seen = seen || command.mnemonic == "pGSO";
  EXPECT_TRUE(seen) << "the printer saw no pGSO";

  // A closed channel stays closed.
  EXPECT_FALSE(usb_close(INVALID_HANDLE_VALUE));
  HANDLE device = usb_open(u"Card");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(usb_close(device));
  EXPECT_FALSE(usb_close(device)) << "closed twice";
}

// The spooler watcher in this process, on its own threads: it selects the queue when
// its job starts, turns the job's changes into the job list and pop-ups, and the error
// pop-up's RETRY restarts the job. Run under the sanitizers, the records that cross from
// the watcher's threads are seen freed.
TEST_F(ManagerPrinter, WatcherFollowsAJobThroughItsErrorAndRetry) {
  if (!status_pages[0]) create_status_pages();
  auto controller = std::make_unique<PopUps>(true);
  popups = controller.get();
  const std::string alert = std::string("/dev/shm/") + std::getenv("ORVENA_NS") + ".Global.Card_eve_alert";
  ASSERT_TRUE(process_until([&] { return std::filesystem::exists(alert); })) << "no alert event for Card";
  rig_->ctl("fail 13 1 Prp 0 0");
  const unsigned id = rig_->print(langmon_test::sample_card_job(rig_->root()));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(process_until([] { return error_popup != nullptr; })) << "no error pop-up";
  EXPECT_EQ(error_popup->code(), 13u);
  EXPECT_EQ(error_popup->job(), static_cast<std::int32_t>(id));
  ASSERT_TRUE(process_until([&] { return rig_->trace().text().find("wait_user_event():</> in") != std::string::npos; }))
      << "the monitor never saw the pop-up's ack";
  error_popup->findChild<QToolButton*>("RETRY")->click();
  ASSERT_TRUE(process_until([&] { return rig_->job_gone(id); })) << "the retried job did not end";
  EXPECT_TRUE(rig_->job_succeeded(id));
  ASSERT_TRUE(process_until([] { return job_popup == nullptr; })) << "the job pop-up outlived its job";

  QStandardItemModel* jobs = status_pages[printer_slot(u"Card")]->jobs();
  const QString job_id = QString::number(id);
  ASSERT_TRUE(process_until([&] {
    return jobs->rowCount() > 0 && jobs->item(0, 0)->text() == job_id && jobs->item(0, 3)->text() == "done";
  })) << "the job's row did not end as done";
  EXPECT_EQ(jobs->item(0, 1)->text(), QStringLiteral("card job"));
  EXPECT_EQ(jobs->item(0, 2)->text(), QStringLiteral("100"));
  EXPECT_EQ(jobs->item(0, 5)->text(), QStringLiteral("card printed without errors"));
  EXPECT_EQ(jobs->item(0, 0)->foreground().color(), QColor(Qt::lightGray));
  EXPECT_EQ(rig_->trace().count("retry selected by user"), 1);
  controller.reset();  // stops the watcher and its threads
  popups = nullptr;
}

// The value shown for a setting in the preferences dialog's table, and its row.
int setting_row(QTableWidget* table, const QString& name) {
  for (int row = 0; row < table->rowCount(); ++row) {
    if (table->item(row, 0)->text() == name) return row;
  }
  return -1;
}

// The page asks the platform for the queue's document properties with a prompt; the
// queue's driver shows its dialog (modal: it is answered from inside its own loop).
TEST_F(ManagerPrinter, PreferencesEditTheQueuesCardSettingsThroughTheDriversDialog) {
  PreferencesPage page;
  // Runs inside the dialog's loop: checks it, edits a value and answers; the shown
  // value of luminosity_front goes to seen.
  auto answer_dialog = [](const QString& value, bool accept, QString* seen) {
    QTimer::singleShot(0, [=] {
      auto* dialog = qobject_cast<CardSettingsDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "the preferences dialog did not open";
        if (QWidget* other = QApplication::activeModalWidget()) other->close();
        return;
      }
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Card Printing Preferences"));
      const int row = setting_row(dialog->table(), "luminosity_front");
      ASSERT_GE(row, 0);
      *seen = dialog->table()->item(row, 1)->text();
      dialog->table()->item(row, 1)->setText(value);
      if (accept)
        dialog->accept();
      else
        dialog->reject();
    });
  };
  QString seen;
  answer_dialog("7", true, &seen);
  page.Activate();
  orvena::render::CardSettings stored;
  std::string error;
  auto stored_luminosity = [&] {
    EXPECT_TRUE(orvena::render::read_card_settings(u"Card", stored, error)) << error;
    for (const auto& field : orvena::render::describe_settings(stored))
      if (field.name == "luminosity_front") return field.value;
    return std::string();
  };
  EXPECT_EQ(stored_luminosity(), "7");
  // Opened again, it shows the stored value; cancelled, it keeps it.
  answer_dialog("3", false, &seen);
  page.Activate();
  EXPECT_EQ(seen, QStringLiteral("7"));
  EXPECT_EQ(stored_luminosity(), "7");
  // Any program gets the same dialog from the platform.
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Card", &printer, nullptr));
  answer_dialog("5", true, &seen);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT), IDOK);
  ClosePrinter(printer);
  EXPECT_EQ(stored_luminosity(), "5");
}

}  // namespace
