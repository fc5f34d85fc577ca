// For the page tests: closes every message box a page opens from inside the box's own
// loop, keeping its title, icon and text.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

struct ShownBox {
  std::string title;
  std::string text;
  QMessageBox::Icon icon;
};

class MessageBoxes {
 public:
  MessageBoxes() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
        box->accept();
      }
    });
    timer_.start();
  }
  // The one box shown since the last call, and forgets it; an empty text when there
  // was none or more than one.
  ShownBox take() {
    ShownBox box = shown.size() == 1 ? shown.front() : ShownBox{"", "", QMessageBox::NoIcon};
    if (shown.size() > 1) box.text = std::to_string(shown.size()) + " boxes";
    shown.clear();
    return box;
  }

  std::vector<ShownBox> shown;

 private:
  QTimer timer_;
};
