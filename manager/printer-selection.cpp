// The printer list shown to the user, the selection table and opening the main window.
#include "manager/printer-selection.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include <cstdlib>

#include "manager/printer-manager.h"
#include "manager/printer-slots.h"
#include "manager/selected-printer.h"
#include "manager/tray.h"
#include "trace/trace.h"

namespace {

// The selection table and the main window, each made on first use and handed out by printer_table
// and main_window; nothing here deletes either, so later calls reuse them.
QTableWidget* table = nullptr;
PrinterManager* manager = nullptr;

// Indexed by a printer's state after build_printer_table clamps it to 0..3, so any state outside
// that range shows the last entry.
const char* const kStateTexts[] = {"offline", "busy", "ready", "offline"};

// The height grows 40 pixels per row over a base of 225, so 3 printers give 40 * 3 + 225 = 345.
// The row count is fixed here for the table's life. A double-click on any cell sends its row and
// column to the printer_selected slot of tray_instance, through a string-based connect that is
// checked only at run time.
QTableWidget* make_table(int count) {
  auto* made = new QTableWidget(count, 3);
  made->setWindowTitle(QStringLiteral("Printer Selection Table"));
  made->setFixedSize(902, 40 * count + 225);
  made->setShowGrid(false);
  made->setSelectionBehavior(QAbstractItemView::SelectRows);
  made->setColumnWidth(0, 400);
  made->setColumnWidth(1, 200);
  made->setColumnWidth(2, 300);
  made->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  made->verticalHeader()->setDefaultSectionSize(25);
  made->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  made->verticalHeader()->hide();
  QObject::connect(made, SIGNAL(cellDoubleClicked(int, int)), tray_instance, SLOT(printer_selected(int, int)));
  return made;
}

// Selectable and enabled but without Qt::ItemIsEditable, so the user cannot change the text.
QTableWidgetItem* cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

}  // namespace

QTableWidget* printer_table() { return table; }
PrinterManager* main_window() { return manager; }

// With exactly one printer the table is skipped: that printer is selected and the main window
// opens on it. With two or more, the choice is left to a double-click in the table.
bool select_prt() {
  dbg_print("select_prt\n");
  PRINTER_ENTRY* list = nullptr;
  const int count = enum_card_printers(&list);
  if (count == 0) {
    QMessageBox::warning(nullptr, QStringLiteral("WARNING"), QStringLiteral("No Orvena printers found"),
                         QMessageBox::Ok);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    dbg_print("<DD0099>{table building} found Orvena printer \"%ws\" on \"%ws\": st %d\n", list[i].printer_name,
              list[i].port_name, list[i].state);
  }
  if (count >= 2) {
    build_printer_table(count, list);
  } else {
    select_printer(list[0].printer_name, list[0].port_name);
    open_manager();
  }
  std::free(list);
  return true;
}

void build_printer_table(int count, const PRINTER_ENTRY* list) {
  // On a rebuild the existing table is reused: clearContents drops the old items but keeps the row
  // count, and the header labels are set again below.
  if (table) {
    table->clearContents();
  } else {
    table = make_table(count);
  }
  table->setHorizontalHeaderLabels({QStringLiteral("Printer Name"), QStringLiteral("Port"), QStringLiteral("Status")});
  // The table keeps the rows it was made with; a longer list is cut to them.
  const int rows = count < table->rowCount() ? count : table->rowCount();
  for (int i = 0; i < rows; ++i) {
    // A state outside 0..3, such as 7 or -1, is shown with entry 3.
    const int state = list[i].state >= 0 && list[i].state <= 3 ? list[i].state : 3;
    table->setItem(i, 0, cell(QString::fromUtf16(list[i].printer_name)));
    table->setItem(i, 1, cell(QString::fromUtf16(list[i].port_name)));
    table->setItem(i, 2, cell(QLatin1String(kStateTexts[state])));
  }
  // Raising and activating the table brings it to the front even when it was already open behind
  // other windows.
  table->show();
  table->raise();
  table->activateWindow();
}

void open_manager() {
  // Made once at 1000 x 600; later calls only show it again and return it to the Status page.
  if (!manager) manager = new PrinterManager(1000, 600);
  manager->showNormal();
  manager->changePage(kStatusPage);
  manager->raise();
  manager->activateWindow();
  // These pages talk to the printer over the direct USB channel.
  if (!selected_printer.is_usb) {
    // Pages are counted from 1 and stack widgets from 0, hence page - 1; both the page's button
    // and the page itself are disabled.
    for (int page : {kEncodingPage, kSettingsPage}) {
      manager->page_button(page)->setEnabled(false);
      manager->pages()->widget(page - 1)->setEnabled(false);
    }
  }
}
