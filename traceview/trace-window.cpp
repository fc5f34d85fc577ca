// The channel and file windows: layout, toolbar, timers, and the toolbar's commands.
#include "traceview/trace-window.h"

#include "trace/trace-file.h"
#include "trace/trace-reader.h"
#include "traceview/text-search.h"
#include "traceview/viewer-pictures.h"
#include "traceview/window-save.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

// The first tick is a single shot after 100 ms, separate from the 250 ms repeating timer.
constexpr int kFirstTickMs = 100;   // the first read, once the window shows
constexpr int kAutoRefreshMs = 250;
// The window fills the primary screen's work area less 50 px on each side, e.g. a 1920x1040 area
// gives a 1820x940 window at (50, 50).
constexpr int kWorkAreaMargin = 50;

}  // namespace

TraceWindow::TraceWindow(int slot, const QString& title, QWidget* parent)
    : QDialog(parent), slot_(slot), render_(nullptr) {
  setWindowTitle(title);
  setObjectName(QStringLiteral("notepad"));
  setSizeGripEnabled(true);
  setMinimumSize(600, 150);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(screen->availableGeometry().adjusted(kWorkAreaMargin, kWorkAreaMargin, -kWorkAreaMargin,
                                                     -kWorkAreaMargin));
  }

  group_ = new QGroupBox(this);
  edit_ = new QPlainTextEdit(this);
  edit_->setReadOnly(true);
  edit_->setUndoRedoEnabled(false);
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: rgb(248, 232, 216); }"));
  // The control starts in the character format of a default MarkupFormat, the same format the
  // renderer starts from.
  edit_->setCurrentCharFormat(TraceRender::char_format(MarkupFormat{}));
  // render_ was built with a null control in the initialiser list because edit_ did not exist yet;
  // it is replaced here once the control is made.
  render_ = TraceRender(edit_);
  toolbar_ = make_toolbar();

  // Only a channel window drains into a buffer; a file window's buffer stays empty and is never
  // read.
  if (is_channel()) drain_buffer_.resize(kTraceDrainBufferSize);
  connect(&auto_timer_, &QTimer::timeout, this, &TraceWindow::tick);
  // The slot number goes out before the deferred delete, so the viewer frees the slot; the
  // destructor then closes a channel's map.
  connect(this, &QDialog::finished, this, [this] {
    emit window_closed(slot_);
    deleteLater();
  });
  lay_out();
  // trigger() flips the unchecked action to checked, and its toggled(true) starts the 250 ms timer
  // through set_auto_refresh.
  auto_refresh_->trigger();  // Auto Refresh starts switched on
  QTimer::singleShot(kFirstTickMs, this, &TraceWindow::tick);
}

TraceWindow::~TraceWindow() {
  if (is_channel()) map_close(slot_);
}

QToolBar* TraceWindow::make_toolbar() {
  auto* bar = new QToolBar(this);
  QFont font = bar->font();
  font.setBold(true);
  font.setPixelSize(13);
  bar->setFont(font);
  bar->setIconSize(QSize(16, 16));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  QAction* save = bar->addAction(toolbar_icon(ToolbarImage::Save), QStringLiteral("Save"), this, &TraceWindow::save);
  save->setShortcut(QKeySequence::Save);
  bar->addAction(toolbar_icon(ToolbarImage::Refresh), QStringLiteral("Refresh"), this, &TraceWindow::refresh);
  bar->addAction(toolbar_icon(ToolbarImage::Clear), QStringLiteral("Clear"), this, &TraceWindow::clear);

  auto* options = new QMenu(this);
  on_top_ = options->addAction(QStringLiteral("Always On Top"));
  on_top_->setCheckable(true);
  connect(on_top_, &QAction::toggled, this, &TraceWindow::set_always_on_top);
  auto_refresh_ = options->addAction(QStringLiteral("Auto Refresh"));
  auto_refresh_->setCheckable(true);
  connect(auto_refresh_, &QAction::toggled, this, &TraceWindow::set_auto_refresh);
  QAction* options_action = bar->addAction(toolbar_icon(ToolbarImage::Options), QStringLiteral("Options"));
  options_action->setMenu(options);
  // InstantPopup makes a click on Options open its menu at once, as that action has no slot of its
  // own.
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(options_action))) {
    button->setPopupMode(QToolButton::InstantPopup);
  }
  bar->addAction(toolbar_icon(ToolbarImage::Search), QStringLiteral("Search"), this, &TraceWindow::search);

  search_ = new QLineEdit(bar);
  search_->setMaxLength(79);
  search_->setFont(QWidget::font());
  search_->setFixedSize(300, 22);
  search_->setToolTip(QStringLiteral("Search: press Enter to find the text"));
  bar->addWidget(search_);  // after the buttons, however wide their labels
  connect(search_, &QLineEdit::returnPressed, this, &TraceWindow::search);
  return bar;
}

void TraceWindow::lay_out() {
  // Fixed offsets: a 36 px toolbar, the group box 8 px in from the sides and bottom below it, the
  // text 8 px further in; an 800x600 window gives a 784x554 group at (8, 38) and a 768x530 text at
  // (16, 54).
  const int w = width(), h = height();
  toolbar_->setGeometry(0, 0, w, 36);
  group_->setGeometry(8, 38, w - 16, h - 46);
  edit_->setGeometry(16, 54, w - 32, h - 70);
  edit_->ensureCursorVisible();
}

void TraceWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  lay_out();
}

void TraceWindow::tick() {
  if (is_channel()) {
    refresh();
  } else {
    read_file();
    auto_timer_.stop();  // a file shows once; its check mark stays
  }
}

void TraceWindow::show_trace(std::string_view text) {
  render_.render(text);
  // Moving the cursor to the end keeps the newest lines in view after each piece.
  edit_->moveCursor(QTextCursor::End);
  edit_->ensureCursorVisible();
  edit_->setFocus();
}

void TraceWindow::refresh() {
  if (!is_channel()) return;
  // length goes in as the buffer's capacity; map_get's return value and the length it leaves
  // decide what is shown.
  DWORD length = static_cast<DWORD>(drain_buffer_.size());
  const int result = map_get(slot_, drain_buffer_.data(), &length);
  if (result < 0 || length == 0) return;  // a channel gone shows nothing new
  // A positive result puts an overflow marker line before the drained text.
  if (result > 0) show_trace("... overflow ...\n");
  show_trace(std::string_view(drain_buffer_.data(), length));
}

void TraceWindow::read_file() {
  // A file window's title is the path of its file.
  QFile file(windowTitle());
  if (!file.open(QIODevice::ReadOnly)) return;  // the window stays empty
  QByteArray bytes = file.read(kTraceFileLimit);  // one ring's worth at most
  // The bytes pass through trace_file_scramble in place before they are rendered; a short or empty
  // file renders whatever was read.
  trace_file_scramble(bytes.data(), static_cast<std::size_t>(bytes.size()));
  show_trace(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TraceWindow::clear() {
  // The channel is cleared as well as the control, and the renderer's carried-over format is
  // dropped so the next text starts from the default.
  if (is_channel()) map_clear(slot_);
  edit_->clear();
  render_.reset();
}

bool TraceWindow::search() {
  return search_text(edit_, search_->text());
}

void TraceWindow::save() {
  save_window(this, *edit_);
}

void TraceWindow::set_auto_refresh(bool on) {
  if (on) {
    auto_timer_.start(kAutoRefreshMs);
  } else {
    auto_timer_.stop();
  }
}

void TraceWindow::set_always_on_top(bool on) {
  // Visibility is read before the flag changes, so only a window that was showing is shown again.
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (shown) show();  // changing the flag hides the window
}
