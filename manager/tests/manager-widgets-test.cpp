// The manager's widgets on the offscreen platform, without a spooler: the tray menu, the
// selection table, the USB rule, the printer slots, the main window's pages and the
// status page's tables.
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>

#include "manager/manager-resources.h"
#include "manager/popups.h"
#include "manager/printer-manager.h"
#include "manager/printer-selection.h"
#include "manager/printer-slots.h"
#include "manager/selected-printer.h"
#include "manager/status-display.h"
#include "manager/status-page.h"
#include "manager/tray.h"
#include "platform/base/tests/qt-test-app.h"
#include "platform/base/wide-string.h"

namespace {

// One tray for the test process, as in the program (it makes the status pages).
Tray& tray() {
  // The lambda runs once, on the first call from any test. It sets the environment, registers the
  // resources and makes the Qt application before the Tray, which needs that application. The Tray
  // is never deleted, so it and the status pages it makes stay alive for every later test in the
  // process.
  static Tray* made = [] {
    setenv("ORVENA_ROOT", "/nonexistent-orvena-root", 1);  // no spooler: every query fails at once
    register_manager_resources();
    qt_test_app("orvenamgr-test");
    return new Tray;
  }();
  return *made;
}

// The entry is value-initialised, so every field not set here is zero. An all-zero PRINTER_ENTRY{}
// marks the end of a list given to build_printer_table. The names are copied with a limit of 64
// characters.
PRINTER_ENTRY entry(const char16_t* name, const char16_t* port, int state) {
  PRINTER_ENTRY e{};
  e.state = state;
  wide_copy(e.printer_name, 64, name);
  wide_copy(e.port_name, 64, port);
  return e;
}

// The page button shows its highlighted (coloured) picture rather than the grey one.
bool shows_highlighted(QToolButton* button) {
  // Grey pictures have HSV saturation near 0 (Qt range 0 to 255), while the coloured picture's
  // fill at (8, 30) goes above 60. This threshold tells the two apart without comparing whole
  // images.
  const QImage image = button->icon().pixmap(60, 60, QIcon::Normal).toImage();
  const QColor fill = image.pixelColor(8, 30);
  return fill.hsvSaturation() > 60;
}

TEST(ManagerTray, MenuHasTheFiveEntriesTheirStatesAndSeparators) {
  const auto actions = tray().menu()->actions();
  // There are seven actions: five entries and two separators. The separators are the ones whose
  // expected text is empty, at indexes 2 and 5.
  ASSERT_EQ(actions.size(), 7);
  const char* texts[] = {
      "&Printer Manager", "&Where To Buy", "", "Popup Print Errors", "Popup Jobs Status", "", "&Quit"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(actions[i]->text().toStdString(), texts[i]) << i;
    EXPECT_EQ(actions[i]->isSeparator(), texts[i][0] == 0) << i;
  }
  EXPECT_TRUE(actions[0]->isEnabled());
  EXPECT_FALSE(actions[1]->isEnabled());
  EXPECT_TRUE(actions[3]->isCheckable() && actions[3]->isChecked());
  EXPECT_TRUE(actions[4]->isCheckable() && actions[4]->isChecked());
  EXPECT_EQ(tray().toolTip(), QStringLiteral("Orvena Tray Icon"));

  // The switches reach the pop-up controller at once, both ways.
  actions[3]->trigger();
  EXPECT_FALSE(popups->error_popups);
  EXPECT_TRUE(popups->job_popups);
  actions[4]->trigger();
  EXPECT_FALSE(popups->job_popups);
  actions[3]->trigger();
  actions[4]->trigger();
  EXPECT_TRUE(popups->error_popups && popups->job_popups);
}

TEST(ManagerSelection, PortsBeginningWithUsbInCapitalsAreUsb) {
  const struct {
    const char16_t* port;
    bool usb;
  } cases[] = {{u"USB001", true},       {u"USB", true}, {u"usb001", false}, {u"Usb001", false},
               {u"KPX_A000001", false}, {u"US", false}, {u"", false}};
  for (const auto& c : cases) EXPECT_EQ(port_is_usb(c.port), c.usb) << QString::fromUtf16(c.port).toStdString();
}

TEST(ManagerSelection, TableHasItsGeometryRowsAndChoosesARow) {
  tray();
  const PRINTER_ENTRY list[] = {entry(u"Card A", u"USB001", 2), entry(u"Card B", u"KPX_B000002", 1),
                                entry(u"Card C", u"USB002", 3), PRINTER_ENTRY{}};
  // The count is passed with the list, and the list ends with a zeroed entry. Its states show as 2
  // ready, 1 busy and 3 offline. The height is 40 per row plus 225, so 345 for three rows. The
  // width, 902, is fixed because the minimum size equals the maximum.
  build_printer_table(3, list);
  QTableWidget* table = printer_table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->windowTitle(), QStringLiteral("Printer Selection Table"));
  EXPECT_EQ(table->size(), QSize(902, 40 * 3 + 225));
  EXPECT_EQ(table->minimumSize(), table->maximumSize());
  EXPECT_FALSE(table->showGrid());
  EXPECT_TRUE(table->verticalHeader()->isHidden());
  EXPECT_EQ(table->columnWidth(0), 400);
  EXPECT_EQ(table->columnWidth(1), 200);
  EXPECT_EQ(table->columnWidth(2), 300);
  EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("Status"));
  const char* expected[3][3] = {
      {"Card A", "USB001", "ready"}, {"Card B", "KPX_B000002", "busy"}, {"Card C", "USB002", "offline"}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      QTableWidgetItem* item = table->item(row, column);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->text().toStdString(), expected[row][column]);
      EXPECT_EQ(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled) << "cells are not editable";
      EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
    }
  }
  EXPECT_TRUE(table->isVisible());

  // Shown again for two printers: cleared and refilled, its size kept.
  const PRINTER_ENTRY two[] = {entry(u"Card D", u"usb003", 0), entry(u"Card E", u"USB004", 2), PRINTER_ENTRY{}};
  build_printer_table(2, two);
  // Two printers give the same 345 as three, so the size is not worked out again. Item (2, 0)
  // being null shows the old rows were removed and not just overwritten.
  EXPECT_EQ(table->size(), QSize(902, 345));
  EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Card D"));
  EXPECT_EQ(table->item(2, 0), nullptr);

  // A double click on the lower-case usb port: selected, not USB, main window opened
  // with the direct channel's pages disabled.
  emit table->cellDoubleClicked(0, 2);
  EXPECT_EQ(std::u16string(selected_printer.name), u"Card D");
  EXPECT_FALSE(selected_printer.is_usb);
  EXPECT_FALSE(table->isVisible());
  PrinterManager* window = main_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->current_page(), kStatusPage);
  // Pages are numbered from 1, while the stacked widget's indexes start at 0, hence page - 1.
  for (int page = 1; page <= kPageCount; ++page) {
    const bool direct = page == kEncodingPage || page == kSettingsPage;
    EXPECT_EQ(window->page_button(page)->isEnabled(), !direct) << page;
    EXPECT_EQ(window->pages()->widget(page - 1)->isEnabled(), !direct) << page;
  }
}

TEST(ManagerWindow, PagesSwitchTheirButtonsPicturesAndTheStatusPagePolls) {
  tray();
  // The printer is selected before the window opens, and its USB port leaves every page enabled.
  select_printer(u"Card Window", u"USB009");
  open_manager();
  PrinterManager* window = main_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(1000, 600));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvena Printer Manager - ver 1.11 (03sep14)"));
  for (int page = 1; page <= kPageCount; ++page)
    EXPECT_EQ(window->page_button(page)->text().toStdString(), page_table[page - 1].title);

  EXPECT_TRUE(shows_highlighted(window->page_button(kStatusPage)));
  EXPECT_FALSE(shows_highlighted(window->page_button(kMaintenancePage)));
  // Index 0 holds the Status page, page number kStatusPage.
  auto* status = static_cast<StatusPage*>(window->pages()->widget(0));
  // No spooler here: the unreachable printer is offline.
  EXPECT_EQ(status->findChild<QLabel*>("led_text")->text(), QStringLiteral("Printer offline"));
  EXPECT_EQ(status->findChild<QLabel*>("ribb")->text(), QStringLiteral("RFID ???"));
  EXPECT_FALSE(status->findChild<QProgressBar*>("ribbstatus")->isEnabled());
  // Every group (and the gauge in its group) ends inside the page, whose width the window sets.
  for (const QGroupBox* group : status->findChildren<QGroupBox*>())
    EXPECT_LE(group->geometry().right(), status->width() - 1) << group->objectName().toStdString();
  const auto* gauge = status->findChild<QProgressBar*>("ribbstatus");
  EXPECT_LE(gauge->geometry().right(), gauge->parentWidget()->width() - 1);

  window->page_button(kMaintenancePage)->click();
  EXPECT_EQ(window->current_page(), kMaintenancePage);
  EXPECT_EQ(window->pages()->currentIndex(), kMaintenancePage - 1);
  EXPECT_FALSE(shows_highlighted(window->page_button(kStatusPage)));
  EXPECT_TRUE(shows_highlighted(window->page_button(kMaintenancePage)));
  // The stacked widget hides every widget but the current one. That is why leaving the Status page
  // hides it.
  EXPECT_TRUE(status->isHidden());

  window->page_button(kStatusPage)->click();
  EXPECT_FALSE(status->isHidden());
  // Closing hides the window and its status page (which ends the polling).
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(status->isHidden());
}

TEST(ManagerSlots, SlotsKeepNamesCaseSensitivelyAndRefuseTheEleventh) {
  tray();
  // Asking again for a tracked name returns its slot and does not take a new one.
  const int first = printer_slot(u"Slot Printer");
  EXPECT_EQ(printer_slot(u"Slot Printer"), first);
  const int other = printer_slot(u"slot printer");
  EXPECT_NE(other, first);
  EXPECT_EQ(status_pages[other]->printer_label()->text(), QStringLiteral("slot printer"));
  int last = other;
  // Slots taken by earlier tests and the two names above already count, so the loop reaches -1
  // before ORVENA_MAX fillers. The QString name keeps the utf16 buffer alive through the call.
  for (int i = 0; i < ORVENA_MAX && last >= 0; ++i) {
    const QString name = QString("Filler %1").arg(i);
    last = printer_slot(reinterpret_cast<const WCHAR*>(name.utf16()));
  }
  EXPECT_EQ(last, -1) << "an eleventh printer got a slot";
  EXPECT_EQ(printer_slot(u"Slot Printer"), first) << "a tracked printer keeps its slot";
}

TEST(ManagerStatusDisplay, LedPictureAndTextByStateAndStatus) {
  const QString green = ":/images/led_green.png", gray = ":/images/led_gray.png";
  const QString yellow = ":/images/led_yellow.png", red = ":/images/led_red.png", blink;
  const struct {
    int state, status;
    QString picture;
    const char* text;
  } cases[] = {{1, 1000, green, "Printer busy"},
               {2, 0, green, "Printer ready"},
               {2, 1, gray, "Printer sleeping\n(click on printer icon to wake up)"},
               {2, 2, blink, "Printhead cover open"},
               {2, 5, blink, "Output hopper open or full"},
               {2, 11, blink, "Advanced cleaning suggested"},
               {2, 6, yellow, "Near end of ribbon"},
               {2, 10, yellow, "End of ribbon"},
               {2, 7, red, "Standard cleaning required"},
               {2, 9, red, "Not allowed ribbon"},
               {0, 1000, gray, "Printer offline"},
               {3, 1000, gray, "Printer offline"}};
  for (const auto& c : cases) {
    const StatusLook look = status_look(c.state, c.status);
    EXPECT_TRUE(look.has_picture && look.has_text) << c.status;
    EXPECT_EQ(look.picture, c.picture) << c.state << " " << c.status;
    EXPECT_EQ(look.text.toStdString(), c.text);
  }
  // An unknown status such as 12 gets no picture, and a negative one gets no text. The page then
  // has to keep what it showed before.
  EXPECT_FALSE(status_look(2, 12).has_picture);
  EXPECT_FALSE(status_look(2, -1).has_text);
}

TEST(ManagerStatusDisplay, RibbonNamesAndGauge) {
  const struct {
    int ribbon, type;
    const char* name;
  } ribbons[] = {{1, 1, "YMCKO"}, {1, 0, "YMCKO_HalfPanels"}, {0, 6, "WHITE"},  {0, 4, "UNKNOWN"}, {0, 5, "BLACK"},
                 {0, 13, "HOLO"}, {0, 14, "UNKNOWN"},         {2, 7, "YMCKOK"}, {8, 0, "KO"},      {3, 1, "UNKNOWN"}};
  for (const auto& r : ribbons) EXPECT_EQ(ribbon_name(r.ribbon, r.type).toStdString(), r.name);

  const struct {
    std::uint32_t first, second;
    unsigned value;
    const char* colour;
  } gauges[] = {{1000, 150, 15, "#ffe365"},
                {1000, 100, 10, "#fe0002"},
                {1000, 210, 21, "#9df6b2"},
                {1000, 200, 20, "#ffe365"},
                {1000, 110, 11, "#ffe365"},
                {0, 5, 0, "#fe0002"},
                {3000000000u, 3000000000u, 100, "#9df6b2"}};
  for (const auto& g : gauges) {
    EXPECT_EQ(ribbon_gauge(g.first, g.second), g.value) << g.first << " " << g.second;
    EXPECT_TRUE(ribbon_gauge_style(g.value).contains(g.colour)) << g.value;
  }
  // The whole sheet is compared here, border and alignment included, not just the chunk colour
  // checked above.
  EXPECT_EQ(ribbon_gauge_style(15).toStdString(),
            "#ribbstatus::chunk { background-color: #ffe365; }#ribbstatus {border: 2px solid grey;border-radius: "
            "5px;text-align: center;}");
}

}  // namespace
