// The tray icon, its menu, and opening windows into their slots.
#include "traceview/trace-viewer.h"

#include "trace/trace-reader.h"
#include "traceview/about-box.h"
#include "traceview/viewer-pictures.h"

#include <QApplication>
#include <QFileDialog>

TraceViewer::TraceViewer() {
  tray_.setIcon(tray_icon());
  tray_.setToolTip(QStringLiteral("trace logger"));
  tray_.setContextMenu(&menu_);
  // The menu is rebuilt each time it is about to open, so the channel names come from dir_name at
  // that moment and not at start-up.
  connect(&menu_, &QMenu::aboutToShow, this, [this] { fill_menu(menu_); });
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a double click reacts here, by showing the about box.
    if (reason == QSystemTrayIcon::DoubleClick) about();
  });
  // The first fill, so the menu has entries before it is first shown.
  fill_menu(menu_);
}

TraceViewer::~TraceViewer() {
  // Entries of windows already closed are null QPointers, and deleting null does nothing.
  for (auto& window : windows_) delete window;
}

void TraceViewer::show_icon() {
  tray_.show();
}

void TraceViewer::fill_menu(QMenu& menu) {
  menu.clear();
  // Channel entries appear only when dir_get() returns true; the file, About and Exit entries are
  // added either way.
  if (dir_get()) {
    // Slots 1 to 9 in order, then slot 0.
    for (int i = 1; i <= kChannelSlots; ++i) {
      // i % 10 keeps 1 to 9 as they are and turns 10 into 0, so channel 0 comes last.
      const int channel = i % kChannelSlots;
      const QString name = QString::fromLatin1(dir_name(channel));
      // A slot with no name gets no menu entry.
      if (name.isEmpty()) continue;
      menu.addAction(name, this, [this, channel] { open_channel(channel); });
    }
  }
  menu.addSeparator();
  menu.addAction(QStringLiteral("Open trace file"), this, &TraceViewer::ask_for_file);
  menu.addAction(QStringLiteral("About"), this, &TraceViewer::about);
  menu.addAction(QStringLiteral("Exit"), qApp, &QCoreApplication::quit);
}

TraceWindow* TraceViewer::open_window(int slot, const QString& title) {
  auto* window = new TraceWindow(slot, title);
  windows_[static_cast<std::size_t>(slot)] = window;
  // The slot is free again as soon as the window closes.
  connect(window, &TraceWindow::window_closed, this,
          [this](int closed) { windows_[static_cast<std::size_t>(closed)] = nullptr; });
  window->show();
  return window;
}

TraceWindow* TraceViewer::open_channel(int channel) {
  if (channel < 0 || channel >= kChannelSlots) return nullptr;
  const QString name = QString::fromLatin1(dir_name(channel));
  for (int slot = 0; slot < kChannelSlots; ++slot) {
    TraceWindow* open = windows_[static_cast<std::size_t>(slot)];
    // A window is raised instead of opening a second one when it sits in the channel's slot or its
    // title equals the channel's name; file slots are searched as well.
    if (open != nullptr && (slot == channel || open->windowTitle() == name)) {
      open->raise();
      open->activateWindow();
      return open;
    }
  }
  return open_window(channel, name);
}

TraceWindow* TraceViewer::open_file(const QString& path) {
  // A file window takes the first free slot from 10 upward; with 10 to 19 all open, the request is
  // dropped and nullptr comes back.
  for (int slot = kChannelSlots; slot < kWindowSlots; ++slot) {
    if (windows_[static_cast<std::size_t>(slot)] == nullptr) return open_window(slot, path);
  }
  return nullptr;
}

void TraceViewer::ask_for_file() {
  const QString path = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Please, select a file..."));
  if (!path.isEmpty()) open_file(path);
}

void TraceViewer::about() {
  AboutBox box;
  box.exec();
}
