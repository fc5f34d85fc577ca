// The tray icon: its menu, states and slots.
#include "manager/tray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableWidget>

#include "manager/popups.h"
#include "manager/printer-selection.h"
#include "manager/printer-slots.h"
#include "manager/selected-printer.h"
#include "trace/trace.h"

// The constructor sets both and the destructor clears them. The two pop-up toggles write to
// popups.
Tray* tray_instance = nullptr;
PopUps* popups = nullptr;

// The two pop-up actions start checked and pass only later toggles on to popups. Where To Buy is
// shown but disabled.
Tray::Tray() {
  create_status_pages();
  auto* manager_action = new QAction(QStringLiteral("&Printer Manager"), this);
  connect(manager_action, &QAction::triggered, this, &Tray::open);
  auto* where_action = new QAction(QStringLiteral("&Where To Buy"), this);
  where_action->setEnabled(false);
  auto* errors_action = new QAction(QStringLiteral("Popup Print Errors"), this);
  errors_action->setCheckable(true);
  errors_action->setChecked(true);
  connect(errors_action, &QAction::toggled, this, &Tray::pop1toggled);
  auto* jobs_action = new QAction(QStringLiteral("Popup Jobs Status"), this);
  jobs_action->setCheckable(true);
  jobs_action->setChecked(true);
  connect(jobs_action, &QAction::toggled, this, &Tray::pop2toggled);
  auto* quit_action = new QAction(QStringLiteral("&Quit"), this);
  connect(quit_action, &QAction::triggered, this, &Tray::myquit);

  // The menu has no parent, so the destructor deletes it itself.
  menu_ = new QMenu;
  menu_->addAction(manager_action);
  menu_->addAction(where_action);
  menu_->addSeparator();
  menu_->addAction(errors_action);
  menu_->addAction(jobs_action);
  menu_->addSeparator();
  menu_->addAction(quit_action);

  setIcon(QIcon(QStringLiteral(":/images/heart.png")));
  setToolTip(QStringLiteral("Orvena Tray Icon"));
  setContextMenu(menu_);
  connect(this, &QSystemTrayIcon::activated, this, &Tray::iconActivated);

  // tray_instance is set last, once the tray is fully built.
  popups = new PopUps;
  tray_instance = this;
}

// tray_instance is cleared first, so nothing reaches a tray that is being torn down.
Tray::~Tray() {
  tray_instance = nullptr;
  delete popups;  // stops the spooler watcher and its threads
  popups = nullptr;
  delete menu_;
}

void Tray::open() {
  if (!select_prt()) dbg_print("<FF0000>No action: select_prt() failed!\n");
}

void Tray::pop1toggled(bool checked) { popups->error_popups = checked; }

void Tray::pop2toggled(bool checked) { popups->job_popups = checked; }

// Only a double click opens; every other activation is ignored.
void Tray::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) open();
}

// Takes the selection table's chosen row. Column 0 holds the printer name, cut to 127 characters,
// and column 1 the port. Both are passed to select_printer as UTF-16 WCHAR text, then the table
// closes and the main window opens.
void Tray::printer_selected(int row, int) {
  QTableWidget* table = printer_table();
  const QString name = table->item(row, 0)->text().left(127);
  const QString port = table->item(row, 1)->text();
  select_printer(reinterpret_cast<const WCHAR*>(name.utf16()), reinterpret_cast<const WCHAR*>(port.utf16()));
  dbg_print("<158015>user selected printer: %ws, is_usb: %s\n", selected_printer.name,
            selected_printer.is_usb ? "TRUE" : "FALSE");
  table->close();
  open_manager();
}

void Tray::myquit() {
  dbg_print("quitting\n");
  QApplication::quit();
}
