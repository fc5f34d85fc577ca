// The viewer's tray side: the "trace logger" icon, its menu of channels (slots 1-9 in
// order, then slot 0, then "Open trace file", "About", "Exit"), and the table of the
// 20 window slots (0-9 channel windows, 10-19 file windows).
#pragma once

#include "traceview/trace-window.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <array>

class TraceViewer : public QObject {
  Q_OBJECT

 public:
  TraceViewer();
  ~TraceViewer() override;

  // Shows the tray icon.
  void show_icon();
  // Fills the menu afresh from the channel directory.
  void fill_menu(QMenu& menu);
  // Opens the channel's window, or brings the open one to the front.
  TraceWindow* open_channel(int channel);
  // Opens a window on a trace file in a free file slot; nullptr when all ten are taken.
  TraceWindow* open_file(const QString& path);
  TraceWindow* window(int slot) const { return windows_[static_cast<std::size_t>(slot)]; }

 private:
  void ask_for_file();
  void about();
  TraceWindow* open_window(int slot, const QString& title);

  QSystemTrayIcon tray_;
  QMenu menu_;
  std::array<QPointer<TraceWindow>, kWindowSlots> windows_;
};
