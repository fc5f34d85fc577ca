// The wizard framework: a dialog with a page area in which child pages are swapped,
// the page list, the history of pages shown, and the Back/Next/Finish/Cancel rules.
#pragma once

#include <QDialog>
#include <QList>
#include <QPushButton>

class QFrame;

namespace kastelin {

class CNewWizDialog;

// Dialog units to pixels with the base units of the dialog font.
int dlu_x(const QFont& font, int units);
int dlu_y(const QFont& font, int units);
QRect dlu_rect(const QFont& font, int x, int y, int w, int h);

class CNewWizPage : public QWidget {
  Q_OBJECT
 public:
  CNewWizPage(CNewWizDialog* wizard, int dialog_id);
  int dialog_id() const { return dialog_id_; }
  CNewWizDialog* wizard() const { return wizard_; }
  bool created = false;
  bool active = false;

  // Page operations and their defaults. Back and Next answer 0 for the default
  // neighbour, -1 for staying, or the dialog number of the page to go to.
  virtual bool OnCreatePage() { return true; }
  virtual void OnDestroyPage() {}
  virtual bool OnKillActive() { return true; }
  virtual void OnSetActive() {}
  virtual bool OnQueryCancel() { return true; }
  virtual int OnWizardBack() { return 0; }
  virtual int OnWizardNext() { return 0; }
  virtual bool OnWizardFinish() { return true; }

 protected:
  // A control of the page at dialog-unit coordinates, named by its control number.
  template <typename Widget>
  Widget* control(Widget* widget, int number, int x, int y, int w, int h);

 private:
  CNewWizDialog* wizard_;
  int dialog_id_;
};

class CNewWizDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kBack = 12323, kNext = 12324, kFinish = 12325, kCancel = 2;
  static constexpr int kPlaceholder = 1010;

  explicit CNewWizDialog(QWidget* parent = nullptr);
  ~CNewWizDialog() override;
  void AddPage(CNewWizPage* page) { pages_.append(page); }
  CNewWizPage* active_page() const { return active_; }
  CNewWizPage* page_of(int dialog_id) const;
  const QList<CNewWizPage*>& history() const { return history_; }
  void EnableNext(bool enabled) { next_->setEnabled(enabled); }
  // Shows the first page of the list (the wizard's opening).
  void open_first_page();
  QPushButton* button(int number) const;

  void OnWizardBack();
  void OnWizardNext();
  void OnWizardFinish();
  void OnCancel();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override { OnCancel(); }
  QFrame* placeholder_ = nullptr;

 private:
  bool ActivatePage(CNewWizPage* page);
  void SetButtons();
  QList<CNewWizPage*> pages_;
  QList<CNewWizPage*> history_;
  CNewWizPage* active_ = nullptr;
  QPushButton *back_, *next_, *cancel_, *finish_;
};

template <typename Widget>
Widget* CNewWizPage::control(Widget* widget, int number, int x, int y, int w, int h) {
  widget->setParent(this);
  widget->setObjectName(QString::number(number));
  widget->setGeometry(dlu_rect(font(), x, y, w, h));
  return widget;
}

}  // namespace kastelin
