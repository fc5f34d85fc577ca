// The pop-up window: frameless, translucent and always on top, it slides up at the
// bottom right of the screen as it fades in, can be dragged anywhere, and for an error
// offers the answers the monitor accepts (ABORT, RETRY, CONTINUE).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QTimeLine>
#include <QWidget>

#include <cstdint>

class QLabel;
class QToolButton;
class QPushButton;

constexpr std::uint32_t kJobPopupCode = 0;
constexpr std::uint32_t kStatusPopupCode = 7777;

class OSDPretty : public QWidget {
  Q_OBJECT

 public:
  // code: 0 a job pop-up, 7777 a printer status pop-up, else the job's error number.
  OSDPretty(QWidget* parent, std::uint32_t code);
  ~OSDPretty() override;

  void set_message(const QString& summary, const QString& message);

  std::uint32_t code() const { return code_; }
  // The job an error pop-up asks about (0 for the others).
  std::int32_t job() const { return job_; }
  void set_job(std::int32_t job) { job_ = job; }
  // The question was answered elsewhere (another program, or the monitor gave up): the
  // answers go, the pop-up says so and closing it answers nothing.
  void show_answered();
  bool answered() const { return answered_; }

  QLabel* summary_label() const { return summary_; }
  QLabel* message_label() const { return message_; }
  QPushButton* close_button() const { return close_; }

 private slots:
  void FaderValueChanged(qreal value);
  void FaderFinished();
  void user_action_retry();
  void user_action_abort();
  void user_action_continue();
  void user_action_close_pushed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QToolButton* add_answer(const char* icon, const char* tip, const char* text, void (OSDPretty::*answer)());
  void reposition();
  void record_custom_position();
  void answer_and_close(int which);

  std::uint32_t code_ = 0;
  std::int32_t job_ = 0;
  bool answered_ = false;
  QColor text_colour_ = Qt::black;
  QColor fill_colour_;
  qreal base_opacity_ = 0.8;
  int custom_x_ = -1, custom_y_ = -1;
  qreal fade_value_ = 0;
  QPoint drag_window_, drag_mouse_;
  QTimeLine timeline_;
  QImage background_;
  QImage shadow_corner_[4], shadow_edge_[4];
  QLabel* icon_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* close_ = nullptr;
  QWidget* button_column_ = nullptr;
};
