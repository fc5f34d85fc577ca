// Progress dialogs: a marquee bar while the worker runs, its status text, and the
// end of the modal loop when the worker has finished.
#include "installer/progress-dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QThread>

#include "installer/new-wiz.h"
#include "installer/pictures.h"
#include "installer/usb-search.h"

namespace kastelin {

// Dialog 159 is 215 by 58 dialog units, with the bar at y 8.
CProgressDlg::CProgressDlg(QWidget* parent, const QString& title, bool with_range, bool cancellable)
    : CProgressDlg(parent, title, with_range, cancellable, 159, 215, 58, 8) {}

// The label and button are placed relative to bar_y, so a subclass that moves the bar moves them
// too.
CProgressDlg::CProgressDlg(QWidget* parent, const QString& title, bool with_range, bool cancellable, int dialog_id,
                           int width, int height, int bar_y)
    : QDialog(parent), with_range_(with_range), cancellable_(cancellable) {
  setObjectName(QString::number(dialog_id));
  setFont(QFont("MS Shell Dlg", 8));
  setFixedSize(dlu_x(font(), width), dlu_y(font(), height));
  bar_ = new QProgressBar(this);
  bar_->setObjectName("1038");
  bar_->setGeometry(dlu_rect(font(), 7, bar_y, 201, 12));
  text_ = new QLabel(this);
  text_->setObjectName("1037");
  text_->setGeometry(dlu_rect(font(), 7, bar_y + 16, 140, 18));
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName("1039");
  cancel_->setGeometry(dlu_rect(font(), 158, bar_y + 18, 50, 14));
  // Without a range the bar is a marquee; the button has no action of its own.
  if (!with_range_) bar_->setRange(0, 0);
  // A non-cancellable dialog disables the button, loses its close button and shows the wait cursor
  // until accept or destruction. wait_cursor_ makes sure the cursor is restored only once.
  if (!cancellable_) {
    cancel_->setEnabled(false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    wait_cursor_ = true;
  }
  setWindowTitle(title);
  // Queued, so the first status text appears once exec runs the event loop.
  QMetaObject::invokeMethod(this, "show_status", Qt::QueuedConnection);
  // Set last: notify waits for it before queueing accept, so a worker that finishes early cannot
  // reach a half-built dialog.
  ready_ = true;
}

CProgressDlg::~CProgressDlg() {
  if (wait_cursor_) QApplication::restoreOverrideCursor();
}

// Runs on the worker's thread. The values are copied under lock_, and the widgets are touched only
// in show_status, which is queued to the dialog's thread.
void CProgressDlg::notify(int code, void* payload) {
  if (code == kNotifyStatus && payload) {
    auto* status = static_cast<StatusRecord*>(payload);
    {
      QMutexLocker hold(&lock_);
      progress_ = status->progress;
      status_ = QString::fromStdString(status->text);
    }
    if (ready_) QMetaObject::invokeMethod(this, "show_status", Qt::QueuedConnection);
  } else if (code == kNotifyFinished) {
    while (!ready_) QThread::msleep(1);
    // Queued so that accept runs inside exec's loop; if it is posted before exec starts, it is
    // delivered once exec begins.
    QMetaObject::invokeMethod(this, "accept", Qt::QueuedConnection);
  }
}

void CProgressDlg::show_status() {
  QMutexLocker hold(&lock_);
  text_->setText(status_);
  // A marquee bar takes no value.
  if (with_range_) bar_->setValue(progress_);
}

// Restores the cursor before the loop ends, so the page has the normal cursor when exec returns.
void CProgressDlg::accept() {
  if (wait_cursor_) {
    QApplication::restoreOverrideCursor();
    wait_cursor_ = false;
  }
  QDialog::accept();
}

// A cancellable dialog ends its loop early; the page then waits for the worker.
void CProgressDlg::reject() {
  // A non-cancellable dialog ignores Escape.
  if (cancellable_) QDialog::reject();
}

// The title-bar close works only on a cancellable dialog.
void CProgressDlg::closeEvent(QCloseEvent* event) {
  if (!cancellable_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

// Dialog 160 is 178 units high and white. The magnifier fills the top, ending at 7 + 112 = 119,
// above the bar at 128.
CUsbSearchProgressDlg::CUsbSearchProgressDlg(QWidget* parent, const QString& title, bool with_range, bool cancellable)
    : CProgressDlg(parent, title, with_range, cancellable, 160, 215, 178, 128) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  auto* search = new QLabel(this);
  search->setObjectName("146");
  search->setGeometry(dlu_rect(font(), 7, 7, 201, 112));
  search->setPixmap(picture(146, search->size()));
  search->setAlignment(Qt::AlignCenter);
}

}  // namespace kastelin
