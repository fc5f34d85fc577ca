// The Preferences page: on activation, the selected queue's printing preferences.
#include "manager/preferences-page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "manager/card-settings-dialog.h"
#include "manager/selected-printer.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

PreferencesPage::PreferencesPage(QWidget* parent) : MyPage(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Preferences")));
}

void PreferencesPage::Activate() {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(selected_printer.name, &printer, nullptr)) {
    dbg_error("OpenPrinter", 0);
    return;
  }
  auto* dialog = new CardSettingsDialog(selected_printer.name, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (!dialog->loaded()) {
    dbg_print("<FF0000>%s\n", dialog->error().c_str());
    dbg_error("PrinterProperties", ERROR_INVALID_PARAMETER);
    delete dialog;
  } else {
    dialog->open();  // modal to the main window, without blocking the page switch
  }
  ClosePrinter(printer);
}
