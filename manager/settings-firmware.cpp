// The Settings page's firmware update: the file chosen and checked, the transfer run as
// a concurrent task while the page shows its busy animation and the window goes on
// processing events, then the outcome and the new version.
#include <QCoreApplication>
#include <QFileDialog>
#include <QFuture>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include "manager/firmware-update.h"
#include "manager/selected-printer.h"
#include "manager/settings-page.h"
#include "trace/trace.h"

namespace {

std::chrono::milliseconds restart_wait{7000};

const QString kTryAgain = QStringLiteral("then start the update again.");

// Why a file was refused, and what to do about it.
QString refusal_advice(const FirmwareFile& file) {
  switch (file.refusal) {
    case FirmwareRefusal::not_firmware:
      return QStringLiteral(
          "The file does not begin with \"DCODE \": it is not firmware for this printer. "
          "Choose the firmware file (.bin) made for the printer.");
    case FirmwareRefusal::too_short:
      return QStringLiteral(
                 "The file holds %1 bytes, fewer than the 16 of a firmware header: it was cut short. "
                 "Copy or download the firmware file again and choose the complete one.")
          .arg(file.size);
    case FirmwareRefusal::too_large:
      return QStringLiteral(
          "The file is too large to be firmware (more than 4 GB). Choose the firmware file (.bin) "
          "made for the printer.");
    default:
      return QStringLiteral(
                 "The file cannot be read (%1). Check that it exists and that you may read it, "
                 "then choose it again.")
          .arg(file.reason);
  }
}

// What went wrong with a transfer, and what to do about it.
QString failure_advice(TransferResult result) {
  switch (result) {
    case TransferResult::open_failed:
      return QStringLiteral("The printer was not found on USB. Check that it is switched on and connected, ") +
             kTryAgain;
    case TransferResult::write_failed:
      return QStringLiteral(
                 "The transfer to the printer broke off or the printer stopped taking data. Check the "
                 "USB cable, switch the printer off and on, ") +
             kTryAgain;
    default: return QStringLiteral("The printer did not take the whole firmware. Switch it off and on, ") + kTryAgain;
  }
}

}  // namespace

void SettingsPage::set_restart_wait(std::chrono::milliseconds wait) { restart_wait = wait; }

void SettingsPage::FwUpdate() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select FW File"), QString(),
                                                    QStringLiteral("Binary Files (*.bin)"));
  if (!path.isEmpty()) update_firmware(path);
}

void SettingsPage::update_firmware(const QString& path) {
  if (updating_) return;  // a second update cannot start from inside the first's event loop
  FirmwareFile file = load_firmware_file(path);
  if (file.refusal != FirmwareRefusal::none) {
    tell(QMessageBox::Critical,
         file.refusal == FirmwareRefusal::unreadable ? QStringLiteral("cannot read the file")
                                                     : QStringLiteral("bad file"),
         refusal_advice(file));
    return;
  }

  set_busy(true);
  const std::u16string printer = selected_printer.name;
  const std::chrono::milliseconds wait = restart_wait;
  QFuture<TransferResult> task = QtConcurrent::run(
      [block = std::move(file.block), printer, wait] { return transfer_firmware(block, printer, wait); });
  while (!task.isFinished()) {
    QThread::msleep(1);
    QCoreApplication::processEvents();
  }
  const TransferResult result = task.result();
  if (result == TransferResult::done) {
    tell(QMessageBox::Information, QStringLiteral("OK!"));
  } else {
    tell(QMessageBox::Critical, QStringLiteral("Firmware update failed"), failure_advice(result));
  }
  show_version();
  set_busy(false);
}

// The busy animation over the firmware group, and the page's buttons held while the
// transfer runs.
void SettingsPage::set_busy(bool busy) {
  updating_ = busy;
  fw_update_->setEnabled(!busy);
  standby_->setEnabled(!busy);
  sleep_->setEnabled(!busy);
  if (!busy) {
    delete busy_;  // and its animation with it
    busy_ = nullptr;
    return;
  }
  busy_ = new QLabel(this);
  busy_->setObjectName(QStringLiteral("busy"));
  busy_->setGeometry(620, 170, 98, 98);
  auto* animation = new QMovie(QStringLiteral(":/images/spiffygif_98x98.gif"), QByteArray(), busy_);
  busy_->setMovie(animation);
  busy_->show();
  animation->start();
}
