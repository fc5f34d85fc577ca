// The main window: a column of page buttons beside the page stack (Status,
// Preferences, Maintenance, Encoding, Settings) and a "Back" button. Closing it hides it.
#pragma once

#include <QDialog>

class QPushButton;
class QStackedWidget;
class QToolButton;
class StatusPage;

class PrinterManager : public QDialog {
  Q_OBJECT

 public:
  PrinterManager(int width, int height);

  int current_page() const { return current_page_; }
  QToolButton* page_button(int page) const { return buttons_[page - 1]; }
  QStackedWidget* pages() const { return stack_; }

 public slots:
  void changePage(int index);
  void back();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* button_panel_ = nullptr;
  QToolButton* buttons_[5] = {};
  QStackedWidget* stack_ = nullptr;
  QPushButton* back_ = nullptr;
  StatusPage* status_page_ = nullptr;
  int current_page_ = 0;
};
