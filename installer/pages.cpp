// The pages: port choice, USB connection and search, LAN type, cable, network
// search with its list, and the finish page; and the wizard that holds them.
#include "installer/pages.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "installer/install.h"
#include "installer/pictures.h"
#include "installer/progress-dlg.h"
#include "platform/base/wide-string.h"
#include "trace/trace.h"

namespace kastelin {

namespace {

// The object name is the picture number, and the pixmap is painted at the label's own size, so it
// fills the given rectangle.
QLabel* picture_label(CNewWizPage* page, int number, const QRect& where) {
  auto* label = new QLabel(page);
  label->setObjectName(QString::number(number));
  label->setGeometry(where);
  label->setPixmap(picture(number, where.size()));
  return label;
}

QLabel* text_label(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

void error_box(QWidget* parent, const QString& text) { QMessageBox::critical(parent, "ERROR", text); }

}  // namespace

// Page 131. The radio ids 1012 to 1014 are both control ids and button-group ids, and OnWizardNext
// reads them back.
CPagePortSelection::CPagePortSelection(CNewWizDialog* wizard) : CNewWizPage(wizard, 131) {
  const char* texts[] = {"&USB", "&LAN", "&WI-FI"};
  const int pictures[] = {152, 149, 153};
  for (int i = 0; i < 3; ++i) {
    auto* radio = control(new QRadioButton(tr(texts[i])), 1012 + i, 40 + 95 * i, 100, 60, 12);
    group_.addButton(radio, 1012 + i);
    // Each picture sits above its radio button; both step 95 units to the right.
    picture_label(this, pictures[i], dlu_rect(font(), 40 + 95 * i, 40, 50, 50));
  }
  // WI-FI (1014) is shown but cannot be chosen.
  group_.button(1014)->setEnabled(false);
  control(text_label(tr("Select the printer communication and click Next.")), 1017, 20, 10, 290, 20);
  control(text_label(tr("Port Selection")), 1016, 20, 0, 100, 10)->hide();
}

// Gives the next page's id: USB goes to 132 and LAN to 134, while no checked radio gives -1.
int CPagePortSelection::OnWizardNext() {
  switch (group_.checkedId()) {
    case 1012: return 132;
    case 1013: return 134;
    default: return -1;
  }
}

CPageUsbConnection::CPageUsbConnection(CNewWizDialog* wizard, DWORD usb_wait_ms)
    : CNewWizPage(wizard, 132), usb_wait_ms_(usb_wait_ms) {
  control(text_label(tr("Make sure that the printer is switched-on,then press Next")), 1015, 20, 10, 290, 20);
  // Picture 0 is the printer with its power light lit. The object name set here replaces the "0"
  // set by picture_label.
  picture_label(this, 0, dlu_rect(font(), 110, 40, 100, 100))->setObjectName("IDB_BITMAP_DARNED");
}

// Next runs the whole USB search. On failure it shows an error and returns -1; on success it jumps
// to the finish page 133.
int CPageUsbConnection::OnWizardNext() {
  if (!search_usb_printer(this, usb_wait_ms_)) {
    error_box(this, "NO USB PRINTERS FOUND");
    return -1;
  }
  return 133;
}

// The dialog observes before the thread starts, so the finished notice cannot be lost. exec
// returns when the dialog accepts on that notice. request_stop and wait then make sure the thread
// has ended before the worker and dialog on this stack are destroyed. If start fails, exec is
// skipped and wait returns at once.
bool search_usb_printer(QWidget* page, DWORD wait_ms) {
  UsbSearchThread worker(wait_ms);
  CUsbSearchProgressDlg dialog(page, QObject::tr("Searching USB printers (may take up to 2 minutes)"), false, false);
  worker.add_observer(&dialog);
  if (worker.start()) dialog.exec();
  worker.request_stop();
  worker.wait();
  worker.remove_observer(&dialog);
  return worker.printer_found();
}

CPageLanType::CPageLanType(CNewWizDialog* wizard) : CNewWizPage(wizard, 134) {
  control(text_label(tr("Setup printer LAN connection")), 1019, 20, 10, 290, 12);
  group_.addButton(control(new QRadioButton(tr("&DHCP Network installation")), 1020, 40, 50, 200, 12), 1020);
  auto* fixed = control(new QRadioButton(tr("Fi&xed IP Network installation")), 1021, 40, 70, 200, 12);
  group_.addButton(fixed, 1021);
  fixed->setEnabled(false);
}

// Only DHCP, the one enabled choice, leads on to 135.
int CPageLanType::OnWizardNext() { return group_.checkedId() == 1020 ? 135 : -1; }

CPageDhcpConnection::CPageDhcpConnection(CNewWizDialog* wizard) : CNewWizPage(wizard, 135) {
  control(text_label(tr("Connect the Ethernet cable from\r\nthe LAN socket to the printer\r\nEthernet connector and "
                        "click Next.")),
          1018, 20, 10, 200, 40);
  // Picture 155 is drawn the same way as 149, a plug and its cable.
  picture_label(this, 155, dlu_rect(font(), 200, 50, 100, 80));
}

// Page 136. Next is enabled only by the itemSelectionChanged connection, once a row is selected.
CPageNetworkSearch::CPageNetworkSearch(CNewWizDialog* wizard) : CNewWizPage(wizard, 136) {
  control(text_label(tr("Search Network Printers")), 1035, 20, 4, 200, 12);
  auto* start = control(new QPushButton(tr("&Start")), 1021, 260, 4, 50, 14);
  list_ = control(new QTableWidget(0, 3), 1033, 20, 22, 290, 110);
  control(text_label(tr("Select the printer and click Next.\r\nNo printer found? Be sure that the printer is on, then "
                        "click Start or click Back\r\nto change the LAN setup.")),
          1034, 20, 136, 290, 36);
  connect(start, &QPushButton::clicked, this, &CPageNetworkSearch::OnStart);
  connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { this->wizard()->EnableNext(true); });
}

bool CPageNetworkSearch::OnCreatePage() {
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->setHorizontalHeaderLabels({"IP Address", "Printer name", "MAC Address"});
  // Divides the width left after the scroll bar and both frame edges into three columns, for
  // example (580 - 17 - 2 + 1) / 3 = 187.
  const int column =
      (list_->width() - list_->verticalScrollBar()->sizeHint().width() - 2 * list_->frameWidth() + 1) / 3;
  for (int i = 0; i < 3; ++i) list_->setColumnWidth(i, column);
  return true;
}

// Each visit starts with no selection and Next off, so a row must be chosen again.
void CPageNetworkSearch::OnSetActive() {
  list_->clearSelection();
  wizard()->EnableNext(false);
}

// Turns Next back on as the page is left, so later pages do not inherit a disabled button.
bool CPageNetworkSearch::OnKillActive() {
  wizard()->EnableNext(true);
  return true;
}

// Runs on the worker's thread. Only printer-found notices with data are used; status and finish
// notices are for the dialog.
void CPageNetworkSearch::notify(int code, void* payload) {
  if (code != kNotifyPrinterFound || !payload) return;
  // Each printer travels as its own copy with its queued call.
  auto* item = static_cast<PrinterItem*>(payload);
  // The strings are copied into QString arguments here, so add_printer later runs on the page's
  // thread without touching the worker's item.
  QMetaObject::invokeMethod(
      this, "add_printer", Qt::QueuedConnection, Q_ARG(QString, QString::fromUtf8(item->address.c_str())),
      Q_ARG(QString, QString::fromUtf8(item->name.c_str())), Q_ARG(QString, QString::fromUtf8(item->mac.c_str())));
}

void CPageNetworkSearch::add_printer(const QString& address, const QString& name, const QString& mac) {
  const int row = list_->rowCount();
  list_->insertRow(row);
  list_->setItem(row, 0, new QTableWidgetItem(address));
  list_->setItem(row, 1, new QTableWidgetItem(name));
  list_->setItem(row, 2, new QTableWidgetItem(mac));
}

// Clears earlier rows and disables Next. The dialog is cancellable, so the user can end exec
// early, after which request_stop and wait end the worker before it leaves scope.
void CPageNetworkSearch::OnStart() {
  list_->setRowCount(0);
  wizard()->EnableNext(false);
  NetworkSearchThread worker;
  worker.add_observer(this);
  CProgressDlg dialog(this, tr("Searching printers in network"), false, true);
  worker.add_observer(&dialog);
  if (worker.start()) dialog.exec();
  worker.request_stop();
  worker.wait();
  worker.remove_observer(&dialog);
  worker.remove_observer(this);
  // Delivers the add_printer calls still queued, so the rowCount test below sees every printer
  // found.
  QCoreApplication::sendPostedEvents(this);  // the rows of the last printers found
  // A non-empty refusal means the worker declined to search; its text is shown inside the message.
  if (!worker.refusal().empty()) {
    error_box(this, tr("The network search runs only inside a private network namespace made for tests or "
                       "demonstrations: this installer never scans the machine's own network (%1).\nInstall the "
                       "printer by USB, or run the installer inside such a namespace.")
                        .arg(QString::fromStdString(worker.refusal())));
  } else if (list_->rowCount() == 0) {
    error_box(this, "NO NETWORK PRINTERS FOUND");
  }
}

int CPageNetworkSearch::OnWizardNext() {
  const QList<QTableWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return -1;  // no row chosen: nothing to install
  const int row = selected.first()->row();
  const std::u16string address = list_->item(row, 0)->text().left(127).toStdU16String();
  const std::u16string name = list_->item(row, 1)->text().left(127).toStdU16String();
  // The last 7 characters of the name are the serial and the rest is the model. For example,
  // "ABCDE1234567" (12 characters) splits at 5 into "ABCDE" and "1234567". A name of 7 characters
  // or fewer gives an empty model and the whole name as serial.
  const std::size_t split = name.size() > 7 ? name.size() - 7 : 0;
  const std::u16string model = name.substr(0, split), serial = name.substr(split);
  dbg_print("selected item %d: IPAddress %ws, prtname %ws, serial %ws\n", row, address.c_str(), model.c_str(),
            serial.c_str());
  // Installs with the selected row's serial and model; the address is only traced. The wizard then
  // moves to the finish page 133.
  install_lan_printer(serial, model);
  return 133;
}

CPagePlaceholder::CPagePlaceholder(CNewWizDialog* wizard, int dialog_id) : CNewWizPage(wizard, dialog_id) {
  // One button whose id is 1000 plus the page id, for example 1137 for page 137.
  control(new QPushButton("Button1"), 1000 + dialog_id, 20, 20, 50, 14);
}

CPageFinish::CPageFinish(CNewWizDialog* wizard) : CNewWizPage(wizard, 133) {
  auto* found = control(text_label(tr("Printer found!")), 1013, 20, 10, 200, 14);
  // The heading is drawn bold at 16 pixels.
  QFont bold("MS Sans Serif");
  bold.setPixelSize(16);
  bold.setBold(true);
  found->setFont(bold);
  picture_label(this, 150, dlu_rect(font(), 20, 40, 60, 60));
  control(
      text_label(tr("Brondak has finished to\r\ninstall the printer software in your computer.\r\n\r\nClick Finish to "
                    "exit Brondak")),
      1014, 100, 40, 210, 60);
}

// The banner spans the dialog's width and 36 dialog units of height. All nine pages are added
// before open_first_page is called.
CKastelinBaseDlg::CKastelinBaseDlg(DWORD usb_wait_ms) {
  setObjectName("129");
  setWindowTitle("Solvanta / Qira / K42x Brondak");
  const QPixmap icon = picture(128, {32, 32});
  setWindowIcon(icon);
  auto* banner = new QLabel(this);
  banner->setObjectName("142");
  banner->setGeometry(0, 0, width(), dlu_y(font(), 36));
  banner->setPixmap(picture(142, banner->size()));
  AddPage(new CPagePortSelection(this));
  AddPage(new CPageUsbConnection(this, usb_wait_ms));
  AddPage(new CPageLanType(this));
  AddPage(new CPageDhcpConnection(this));
  AddPage(new CPageNetworkSearch(this));
  AddPage(new CPagePlaceholder(this, 137));
  AddPage(new CPagePlaceholder(this, 138));
  AddPage(new CPagePlaceholder(this, 139));
  AddPage(new CPageFinish(this));
  open_first_page();
}

}  // namespace kastelin
