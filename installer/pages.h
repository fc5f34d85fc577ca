// The wizard's pages and the wizard itself.
#pragma once

#include <QButtonGroup>
#include <QTableWidget>

#include "installer/network-search.h"
#include "installer/new-wiz.h"
#include "installer/usb-search.h"

namespace kastelin {

// Page 131, where USB or LAN is chosen.
class CPagePortSelection : public CNewWizPage {
  Q_OBJECT
 public:
  explicit CPagePortSelection(CNewWizDialog* wizard);
  int OnWizardNext() override;

 private:
  // Holds the radio buttons under ids 1012 to 1014, which OnWizardNext reads with checkedId.
  QButtonGroup group_;
};

class CPageUsbConnection : public CNewWizPage {
  Q_OBJECT
 public:
  CPageUsbConnection(CNewWizDialog* wizard, DWORD usb_wait_ms);
  int OnWizardNext() override;

 private:
  // Passed to search_usb_printer each time Next is pressed.
  DWORD usb_wait_ms_;
};

class CPageLanType : public CNewWizPage {
  Q_OBJECT
 public:
  explicit CPageLanType(CNewWizDialog* wizard);
  int OnWizardNext() override;

 private:
  QButtonGroup group_;
};

class CPageDhcpConnection : public CNewWizPage {
  Q_OBJECT
 public:
  explicit CPageDhcpConnection(CNewWizDialog* wizard);
};

// Observes the network search worker; notify runs on the worker's thread and hands each printer to
// add_printer.
class CPageNetworkSearch : public CNewWizPage, public IObserving {
  Q_OBJECT
 public:
  explicit CPageNetworkSearch(CNewWizDialog* wizard);
  bool OnCreatePage() override;
  void OnSetActive() override;
  bool OnKillActive() override;
  int OnWizardNext() override;
  void notify(int code, void* data) override;
  // Runs one whole search modally and reports when nothing was found.
  void OnStart();

 private slots:
  // A slot, so that notify can queue it by name with invokeMethod.
  void add_printer(const QString& address, const QString& name, const QString& mac);

 private:
  QTableWidget* list_;
};

// The three LAN pages no transition leads to.
class CPagePlaceholder : public CNewWizPage {
  Q_OBJECT
 public:
  CPagePlaceholder(CNewWizDialog* wizard, int dialog_id);
};

class CPageFinish : public CNewWizPage {
  Q_OBJECT
 public:
  explicit CPageFinish(CNewWizDialog* wizard);
};

class CKastelinBaseDlg : public CNewWizDialog {
  Q_OBJECT
 public:
  // Uses kUsbWaitMs unless another wait is given.
  explicit CKastelinBaseDlg(DWORD usb_wait_ms = kUsbWaitMs);
};

// Runs the USB search with its progress dialog: whether a printer was found.
bool search_usb_printer(QWidget* page, DWORD wait_ms);

}  // namespace kastelin
