// The pop-up window: its widgets by kind, the fade and slide, the place on screen and
// dragging, the painting, and the answer buttons.
#include "manager/osd-pretty.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

#include "manager/error-info.h"
#include "manager/popups.h"
#include "trace/trace.h"

namespace {

// The timeline runs from 0 to 1 over this time on an OutCubic curve, and its value drives both the
// opacity and the slide in reposition.
constexpr int kFadeMs = 2000;
constexpr int kShadowMargin = 20;  // added to the layout margin: room for the shadow
// paintEvent draws each shadow corner picture stretched to a square of this size; the pictures
// painted at build time are 16 × 16.
constexpr int kCornerSize = 23;
// The thickness of the shadow band. body_rect insets the coloured body by it, so the shadow shows
// around the body.
constexpr int kEdgeDepth = 13;
constexpr qreal kRadius = 10;
constexpr int kIconSize = 50;
// The answer buttons: all of one size (room for "CONTINUE" under its icon), stacked from
// the top of their column.
constexpr int kButtonWidth = 100, kButtonHeight = 80;
constexpr int kButtonSpacing = 6;
constexpr int kBottomGap = 50;

// For example, a 300 × 200 widget gives a body at (13, 13) of size 274 × 174.
QRectF body_rect(const QWidget* w) {
  return QRectF(w->rect()).adjusted(kEdgeDepth, kEdgeDepth, -kEdgeDepth, -kEdgeDepth);
}

// If the point lies off every screen, the primary screen is used. This happens while the pop-up
// starts low on the screen.
QScreen* screen_of(const QPoint& point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

OSDPretty::OSDPretty(QWidget* parent, std::uint32_t code) : QWidget(parent), code_(code) {
  // Frameless, on top and outside window-manager placement, so the position comes only from the
  // move() calls in reposition and dragging.
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  // A translucent background lets the shadow's alpha and the rounded mask show the desktop behind
  // the pop-up.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QLatin1String(code != kJobPopupCode ? "mondiso_error" : "mondiso_job"));
  fill_colour_ = QColor(code != kJobPopupCode ? "#FE9C43" : "#6696E3");
  setFont(QFont(QStringLiteral("Tahoma"), code != kJobPopupCode ? 11 : 9));
  setStyleSheet(QStringLiteral("#summary { font-weight: bold; font-size: 18; }"));

  // Job pop-ups have no icon label. icon_ stays null, and the layout code checks for that.
  if (code != kJobPopupCode) icon_ = new QLabel(this);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("summary"));
  message_ = new QLabel(this);
  for (QLabel* label : {summary_, message_}) {
    label->setMinimumWidth(250);
    label->setWordWrap(true);
  }
  // Only job and status pop-ups get a close button. An error pop-up goes away only through an
  // answer or its destruction.
  if (code == kJobPopupCode || code == kStatusPopupCode) {
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setFlat(true);
    close_->setIcon(QIcon(QStringLiteral(":/images/close_button.png")));
    connect(close_, &QPushButton::clicked, this, &OSDPretty::user_action_close_pushed);
  }

  QString icon_picture;
  auto* buttons = new QVBoxLayout;
  // A status pop-up shows the red picture and has no answers, so its button column holds only the
  // stretch.
  if (code == kStatusPopupCode) {
    icon_picture = QStringLiteral(":/images/red.png");
  } else if (code != kJobPopupCode) {
    // An unknown error code gets no picture and no answers, so the icon is hidden further down.
    // Destroying that pop-up still posts an abort.
    if (const ErrorInfo* info = error_info(code); !info) {
      dbg_print("<FF0000>ei == 0\n");
      message_->setText(QStringLiteral("???errorname???"));
    } else {
      icon_picture = QLatin1String(info->severity == 1 ? ":/images/red.png" : ":/images/yellow.png");
      // ABORT is offered for every known error, RETRY and CONTINUE only when the error allows
      // them. Adding them before the stretch keeps them at the top of the column.
      buttons->addWidget(add_answer(":/images/abort.png", "abort job", "ABORT", &OSDPretty::user_action_abort), 0,
                         Qt::AlignRight);
      if (info->can_retry)
        buttons->addWidget(
            add_answer(":/images/retry.png", "retry job from current page", "RETRY", &OSDPretty::user_action_retry), 0,
            Qt::AlignRight);
      if (info->can_continue)
        buttons->addWidget(add_answer(":/images/continue.png", "continue job from current page", "CONTINUE",
                                      &OSDPretty::user_action_continue),
                           0, Qt::AlignRight);
    }
  }

  auto* row = new QHBoxLayout(this);
  // For example, a style margin of 9 gives 29 on each side, which is room for the 13-pixel shadow
  // band and some space around it.
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin) + kShadowMargin;
  row->setContentsMargins(margin, margin, margin, margin);
  if (icon_ && !icon_picture.isEmpty()) {
    const QPixmap picture(icon_picture);
    if (!picture.isNull())
      icon_->setPixmap(picture.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(icon_, 0, Qt::AlignTop);
  } else if (icon_) {
    icon_->hide();
  }
  auto* texts = new QVBoxLayout;
  if (close_) texts->addWidget(close_, 0, Qt::AlignRight);
  texts->addWidget(summary_);
  texts->addWidget(message_);
  row->addLayout(texts, 1);
  // A job pop-up never hands the button layout to a widget, so nothing owns it and it is deleted
  // here.
  if (code != kJobPopupCode) {
    button_column_ = new QWidget(this);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    button_column_->setLayout(buttons);
    row->addWidget(button_column_);
  } else {
    delete buttons;
  }

  timeline_.setDuration(kFadeMs);
  timeline_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&timeline_, &QTimeLine::valueChanged, this, &OSDPretty::FaderValueChanged);
  connect(&timeline_, &QTimeLine::finished, this, &OSDPretty::FaderFinished);
  background_ = QImage(QStringLiteral(":/images/osd_background.png"));
  const QImage corner(QStringLiteral(":/images/osd_shadow_corner.png"));
  const QImage edge(QStringLiteral(":/images/osd_shadow_edge.png"));
  // One corner and one edge picture, rotated by 0, 90, 180 and 270 degrees, so that index i faces
  // the i-th corner or side in the clockwise order paintEvent uses.
  for (int i = 0; i < 4; ++i) {
    const QTransform turn = QTransform().rotate(90 * i);
    shadow_corner_[i] = corner.transformed(turn);
    shadow_edge_[i] = edge.transformed(turn);
  }

  // The colour is set for every palette group, so the text stays black whether or not the window
  // counts as active.
  for (QLabel* label : {summary_, message_}) {
    QPalette p = label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(group, QPalette::WindowText, text_colour_);
    label->setPalette(p);
  }
  // The monitor learns that the user has been shown the error.
  if (code != kJobPopupCode && popups) popups->acknowledge();
}

OSDPretty::~OSDPretty() {
  // Closing an error or status pop-up any other way than by an answer is an abort; the
  // monitor takes the first event that wakes it. A question answered elsewhere is not
  // answered again.
  if (code_ != kJobPopupCode && !answered_ && popups) popups->set_answer(kAnswerAbort);
}

// The object name is the label ("ABORT", "RETRY", "CONTINUE"), so style sheets and lookups can
// find each button. A click calls the given member slot directly.
QToolButton* OSDPretty::add_answer(const char* icon, const char* tip, const char* text, void (OSDPretty::*answer)()) {
  auto* button = new QToolButton(this);
  button->setObjectName(QLatin1String(text));
  button->setIcon(QIcon(QLatin1String(icon)));
  button->setIconSize(QSize(kIconSize, kIconSize));
  button->setToolTip(QLatin1String(tip));
  button->setText(QLatin1String(text));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setFixedSize(kButtonWidth, kButtonHeight);
  connect(button, &QToolButton::clicked, this, answer);
  return button;
}

// An error pop-up ignores message and puts the error's text after summary: "Job 12" with the text
// "Ribbon out" becomes "Job 12 Ribbon out". A status pop-up also ignores message. An empty
// argument keeps the previous text.
void OSDPretty::set_message(const QString& summary, const QString& message) {
  if (code_ != kJobPopupCode) {
    if (!summary.isEmpty()) {
      if (code_ == kStatusPopupCode)
        summary_->setText(summary);
      else if (const ErrorInfo* info = error_info(code_))
        summary_->setText(summary + QStringLiteral(" ") + QString::fromUtf8(info->text));
    }
  } else {
    if (!summary.isEmpty()) summary_->setText(summary);
    if (!message.isEmpty()) message_->setText(message);
  }
  // While the pop-up is shown, its size follows the new text and its place is worked out again.
  // Before showing, showEvent does both.
  if (isVisible()) {
    adjustSize();
    reposition();
  }
}

void OSDPretty::show_answered() {
  // This is set first, so the destructor posts no abort for a question already answered.
  answered_ = true;
  if (button_column_) button_column_->hide();
  message_->setText(QStringLiteral("answered"));
  if (isVisible()) {
    adjustSize();
    reposition();
  }
}

void OSDPretty::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The pop-up starts invisible. With fade_value_ still 0, reposition puts its top kBottomGap
  // above the screen's bottom edge.
  setWindowOpacity(0);
  adjustSize();
  reposition();
  timeline_.setDirection(QTimeLine::Forward);
  timeline_.start();
}

void OSDPretty::FaderValueChanged(qreal value) {
  fade_value_ = value;
  // Under the mouse the pop-up reaches full opacity, otherwise 0.8 at the end of the fade.
  setWindowOpacity(value * (underMouse() ? 1.0 : base_opacity_));
  reposition();
}

void OSDPretty::FaderFinished() {}

void OSDPretty::enterEvent(QEvent*) {
  // While the fade runs, the timeline sets the opacity itself. Entering and leaving change it only
  // after the fade.
  if (timeline_.state() != QTimeLine::Running) setWindowOpacity(1.0);
}

void OSDPretty::leaveEvent(QEvent*) {
  if (timeline_.state() != QTimeLine::Running) setWindowOpacity(base_opacity_);
}

void OSDPretty::reposition() {
  QScreen* screen = screen_of(geometry().center());
  const QRect a = screen->availableGeometry();
  const QRect s = screen->geometry();
  const int w = width(), h = height();
  // Edges as the platform gives them: right = left + width, bottom = top + height.
  const int a_right = a.x() + a.width(), a_bottom = a.y() + a.height(), s_bottom = s.y() + s.height();
  // Until the pop-up is dragged, custom_x_ is -1 and its right edge meets the work area's right
  // edge. Dragged positions are offsets from the work area's top left.
  int x = custom_x_ >= 0 ? custom_x_ + a.x() : a_right - w;
  // The pop-up slides up as the fade goes on. On a 1080-pixel screen with h = 200, y goes from
  // 1030 at value 0 to 830 at value 1.
  int y = custom_y_ >= 0 ? custom_y_ + a.y() : static_cast<int>(s_bottom - h * fade_value_ - kBottomGap);
  // The right edge stays inside the work area and x is not negative.
  x = std::max(std::min(x, a_right - w), 0);
  // y is capped at the work area's bottom, not at bottom minus height, so the lower part can lie
  // below the work area while the pop-up slides.
  y = std::max(std::min(y, a_bottom), 0);
  move(x, y);
  // The mask is rebuilt on each call because the size may have changed since the last one.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void OSDPretty::mousePressEvent(QMouseEvent* event) {
  // Dragging moves the window by the mouse's distance from these two points.
  drag_window_ = pos();
  drag_mouse_ = event->globalPos();
}

void OSDPretty::mouseMoveEvent(QMouseEvent* event) {
  const QRect a = screen_of(event->globalPos())->availableGeometry();
  QPoint to = drag_window_ + (event->globalPos() - drag_mouse_);
  // std::max keeps the upper bound from falling below the lower one when the pop-up is wider or
  // taller than the work area, as std::clamp requires.
  to.setX(std::clamp(to.x(), a.x(), std::max(a.x(), a.x() + a.width() - width())));
  to.setY(std::clamp(to.y(), a.y(), std::max(a.y(), a.y() + a.height() - height())));
  move(to);
  // The position is recorded during the move, so a reposition from the fade or a text change keeps
  // the dragged place.
  record_custom_position();
}

void OSDPretty::mouseReleaseEvent(QMouseEvent*) { record_custom_position(); }

void OSDPretty::record_custom_position() {
  const QRect a = screen_of(geometry().center())->availableGeometry();
  // A pop-up pushed against the right or bottom edge records -1 and goes back to the default
  // placement. For a 1920-wide area and a 300-wide pop-up, x = 1620 gives -1, while x = 1000 gives
  // 1000 - a.x().
  custom_x_ = x() < a.x() + a.width() - width() ? x() - a.x() : -1;
  custom_y_ = y() < a.y() + a.height() - height() ? y() - a.y() : -1;
}

void OSDPretty::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  // The shadow: corners clockwise from the top left, edges tiled between them.
  const QPoint corners[4] = {{0, 0}, {w - kCornerSize, 0}, {w - kCornerSize, h - kCornerSize}, {0, h - kCornerSize}};
  for (int i = 0; i < 4; ++i) p.drawImage(QRect(corners[i], QSize(kCornerSize, kCornerSize)), shadow_corner_[i]);
  // The edges are skipped if their picture failed to load.
  if (!shadow_edge_[0].isNull()) {
    p.drawTiledPixmap(QRect(kCornerSize, 0, w - 2 * kCornerSize, kEdgeDepth), QPixmap::fromImage(shadow_edge_[0]));
    p.drawTiledPixmap(QRect(w - kEdgeDepth, kCornerSize, kEdgeDepth, h - 2 * kCornerSize),
                      QPixmap::fromImage(shadow_edge_[1]));
    p.drawTiledPixmap(QRect(kCornerSize, h - kEdgeDepth, w - 2 * kCornerSize, kEdgeDepth),
                      QPixmap::fromImage(shadow_edge_[2]));
    p.drawTiledPixmap(QRect(0, kCornerSize, kEdgeDepth, h - 2 * kCornerSize), QPixmap::fromImage(shadow_edge_[3]));
  }
  const QRectF body = body_rect(this);
  QPainterPath rounded;
  rounded.addRoundedRect(body, kRadius, kRadius);
  QColor outline = fill_colour_;
  outline.setAlpha(200);
  p.setPen(QPen(outline, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  p.setBrush(fill_colour_);
  p.drawPath(rounded);
  p.save();
  p.setClipPath(rounded);
  p.setOpacity(1.0);
  // The watermark sits 14 pixels from the bottom right and is clipped to the rounded body, so it
  // never spreads into the shadow.
  p.drawImage(QPoint(w - 14 - background_.width(), h - 14 - background_.height()), background_);
  p.restore();
  // The white gloss goes from alpha 130 at the top to 50 at the bottom and lightens the fill drawn
  // under it.
  QLinearGradient gloss(body.topLeft(), body.bottomLeft());
  gloss.setColorAt(0, QColor(255, 255, 255, 130));
  gloss.setColorAt(1, QColor(255, 255, 255, 50));
  p.setPen(Qt::NoPen);
  p.setBrush(gloss);
  p.drawPath(rounded);
}

// The global pointer is cleared before deletion, so no one reaches a pop-up that is being deleted.
// deleteLater waits for the event loop, because this runs inside the button's click. answered_
// stays false, so the destructor posts an abort after this answer.
void OSDPretty::answer_and_close(int which) {
  if (popups) popups->set_answer(static_cast<AnswerEvent>(which));
  if (error_popup == this) error_popup = nullptr;
  hide();
  deleteLater();
}

void OSDPretty::user_action_retry() { answer_and_close(kAnswerRetry); }
void OSDPretty::user_action_abort() { answer_and_close(kAnswerAbort); }
void OSDPretty::user_action_continue() { answer_and_close(kAnswerContinue); }

// No answer is posted here. A status pop-up still posts an abort from its destructor, but a job
// pop-up posts nothing.
void OSDPretty::user_action_close_pushed() {
  if (job_popup == this) job_popup = nullptr;
  if (error_popup == this) error_popup = nullptr;
  hide();
  deleteLater();
}
