// For the page tests: answers every message box a page opens from inside the box's own
// loop, keeping its title, icon and texts, and runs a step on every tick while none is up
// (a page's own event loop runs it during a long exchange).
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A message box as the page showed it.
struct Box {
  std::string text, advice, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<void(const Box&)> on_box = {}, std::function<void()> on_tick = {})
      : on_box_(std::move(on_box)), on_tick_(std::move(on_tick)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(10);
  }
  const std::vector<Box>& boxes() const { return boxes_; }
  // The one box shown since the last call, and forgets them all; an empty text when there
  // was none, "N boxes" when there were more.
  Box take() {
    Box box = boxes_.size() == 1 ? boxes_.front() : Box{};
    if (boxes_.size() > 1) box.text = std::to_string(boxes_.size()) + " boxes";
    boxes_.clear();
    return box;
  }

 private:
  void tick() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (on_tick_) on_tick_();
      return;
    }
    Box shown{box->text().toStdString(), box->informativeText().toStdString(), box->windowTitle().toStdString(),
              box->icon()};
    boxes_.push_back(shown);
    if (on_box_) on_box_(shown);
    box->accept();
  }

  std::function<void(const Box&)> on_box_;
  std::function<void()> on_tick_;
  std::vector<Box> boxes_;
  QTimer timer_;
};
