// The Preferences page: on activation, the selected queue's printing preferences, shown
// by the queue's driver through DocumentPropertiesW as for any program.
#include "manager/preferences-page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "manager/selected-printer.h"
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
  if (DocumentPropertiesW(nullptr, printer, selected_printer.name, nullptr, nullptr, DM_IN_PROMPT) < 0)
    dbg_error("DocumentProperties", 0);
  ClosePrinter(printer);
}
