// A "Debug Window": the trace of one channel (slots 0-9), drained every 250 ms while
// Auto Refresh is checked, or of one trace file (slots 10-19), read once. Its toolbar
// saves, refreshes, clears, sets the options (Always On Top, Auto Refresh) and
// searches the text for what the search field holds when Enter is pressed there.
#pragma once

#include "traceview/trace-render.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <vector>

class QAction;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;

inline constexpr int kChannelSlots = 10;  // slots 0-9: the channels
inline constexpr int kWindowSlots = 20;   // slots 10-19: trace files

class TraceWindow : public QDialog {
  Q_OBJECT

 public:
  // A channel window (slot 0-9, the title its module name) or a file window (slot
  // 10-19, the title the file's path).
  TraceWindow(int slot, const QString& title, QWidget* parent = nullptr);
  ~TraceWindow() override;

  int slot() const { return slot_; }
  bool is_channel() const { return slot_ < kChannelSlots; }
  QPlainTextEdit* text() const { return edit_; }
  QLineEdit* search_field() const { return search_; }
  QAction* always_on_top_action() const { return on_top_; }
  QAction* auto_refresh_action() const { return auto_refresh_; }

  // The toolbar's commands.
  void save();
  void refresh();  // a channel window drains its channel; nothing for a file window
  void clear();
  bool search();

  // Renders trace text at the end of the window (what a refresh or file read does).
  void show_trace(std::string_view text);

 signals:
  void window_closed(int slot);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void tick();
  void read_file();
  void set_auto_refresh(bool on);
  void set_always_on_top(bool on);
  void lay_out();
  QToolBar* make_toolbar();

  int slot_;
  QGroupBox* group_ = nullptr;
  QPlainTextEdit* edit_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QLineEdit* search_ = nullptr;
  QAction* on_top_ = nullptr;
  QAction* auto_refresh_ = nullptr;
  QTimer auto_timer_;
  TraceRender render_;
  std::vector<char> drain_buffer_;
};
