// The common base of the main window's pages: Activate runs each time the page becomes
// the current one.
#pragma once

#include <QWidget>

class MyPage : public QWidget {
  Q_OBJECT

 public:
  explicit MyPage(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual void Activate() {}
};
