// The two progress dialogs a search shows while its worker runs: they observe the
// worker, show its status text, and close themselves when it reports the end.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>

#include "installer/observable.h"

namespace kastelin {

class CProgressDlg : public QDialog, public IObserving {
  Q_OBJECT
 public:
  // Dialog 159 (the network search): no range, cancellable by the close box.
  CProgressDlg(QWidget* parent, const QString& title, bool with_range, bool cancellable);
  ~CProgressDlg() override;
  void notify(int code, void* data) override;

 protected:
  CProgressDlg(QWidget* parent, const QString& title, bool with_range, bool cancellable, int dialog_id, int width,
               int height, int bar_y);
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private slots:
  void show_status();
  void accept() override;

 private:
  bool with_range_;
  bool cancellable_;
  bool wait_cursor_ = false;
  QProgressBar* bar_;
  QLabel* text_;
  QPushButton* cancel_;
  QMutex lock_;
  int progress_ = 0;
  QString status_;
  std::atomic<bool> ready_{false};
};

// Dialog 160 (the USB search): a picture above the bar, white, not cancellable.
class CUsbSearchProgressDlg : public CProgressDlg {
  Q_OBJECT
 public:
  CUsbSearchProgressDlg(QWidget* parent, const QString& title, bool with_range, bool cancellable);
};

}  // namespace kastelin
