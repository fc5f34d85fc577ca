// What the Settings page's tests share: answering the page's message boxes from inside
// its modal loops, and firmware files.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

// A message box as the page showed it.
struct Box {
  std::string text, advice, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the page's message boxes from inside its modal loops, and runs a step on every
// tick while none is up (the page's own event loop runs it during an update).
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<void(const Box&)> on_box = {}, std::function<void()> on_tick = {})
      : on_box_(std::move(on_box)), on_tick_(std::move(on_tick)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(10);
  }
  const std::vector<Box>& boxes() const { return boxes_; }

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

// A firmware file: "DCODE ", 10 unused bytes, the image naming its version, padding.
inline std::string firmware_file(const std::string& folder, const std::string& version, std::size_t image_size = 4096) {
  std::string image = version + std::string(1, '\0');
  image.resize(image_size, '\x5A');
  const std::string path = folder + "/fw-" + version + "-" + std::to_string(image_size) + ".bin";
  std::ofstream(path, std::ios::binary) << "DCODE " << std::string(10, '\x01') << image;
  return path;
}
