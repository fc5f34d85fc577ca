// The about box and its eyes.
#include "traceview/about-box.h"

#include "trace/trace-reader.h"
#include "traceview/viewer-pictures.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kEyeStart(240, 210, 230);
constexpr QPoint kEyeCorners[] = {{246, 46}, {263, 46}};
constexpr QSize kEyeSize(15, 18);
constexpr QPoint kEyeCentreOffset(7, 9);
constexpr int kPupilDistance = 5;
constexpr int kEyesTickMs = 100;

}  // namespace

// Puts the pupil kPupilDistance pixels from the eye centre toward the cursor; e.g. a cursor 30
// right and 40 below is 50 away, giving offset (3, 4). Within one pixel the pupil stays centred,
// which also avoids dividing by zero.
QPoint pupil_centre(QPoint eye_centre, QPoint cursor) {
  const double dx = cursor.x() - eye_centre.x(), dy = cursor.y() - eye_centre.y();
  const double distance = std::hypot(dx, dy);
  if (distance < 1) return eye_centre;
  return eye_centre + QPoint(static_cast<int>(std::lround(dx * kPupilDistance / distance)),
                             static_cast<int>(std::lround(dy * kPupilDistance / distance)));
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent), eye_colour_(kEyeStart) {
  setWindowTitle(QStringLiteral("About TraceVue (Debug Control)"));
  setObjectName(QStringLiteral("mydialog"));
  setFixedSize(492, 328);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(10);
  setFont(font);

  auto* icon = new QLabel(this);
  icon->setPixmap(tray_icon().pixmap(32, 32));
  auto* text = new QLabel(QStringLiteral("This application will show info and traces\n"
                                         "and will sit minimized in the taskbar tray"),
                          this);
  auto* version = new QLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(program_version())), this);
  version->setObjectName(QStringLiteral("static30"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addSpacing(60);  // the eyes' room
  texts->addWidget(text);
  texts->addWidget(version);
  texts->addStretch();
  top->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);

  // The timer polls the global cursor position every 100 ms; follow runs on every tick, moved or
  // not.
  connect(&timer_, &QTimer::timeout, this, [this] { follow(QCursor::pos()); });
  timer_.start(kEyesTickMs);
}

// A moved cursor resets the eye colour; while it stays still each tick lowers all three channels
// by 3 until green is no longer above 120, e.g. from green 210 that takes 30 ticks, about three
// seconds, ending at (150, 120, 140).
void AboutBox::follow(QPoint cursor) {
  if (cursor != cursor_) {
    cursor_ = cursor;
    eye_colour_ = kEyeStart;
  } else if (eye_colour_.green() > 120) {
    eye_colour_.setRgb(eye_colour_.red() - 3, eye_colour_.green() - 3, eye_colour_.blue() - 3);
  }
  update();
}

void AboutBox::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // cursor_ holds screen coordinates; mapping it into the dialog's own coordinates lets it be
  // compared with the eye corners, which are widget positions.
  const QPoint cursor = mapFromGlobal(cursor_);
  for (const QPoint corner : kEyeCorners) {
    p.setPen(Qt::black);
    p.setBrush(eye_colour_);
    // Each eye is a 15 by 18 ellipse at its corner; kEyeCentreOffset (7, 9) is about its middle,
    // where pupil_centre starts.
    p.drawEllipse(QRect(corner, kEyeSize));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QPoint pupil = pupil_centre(corner + kEyeCentreOffset, cursor);
    // The pupil is a 4 by 4 black circle centred on the computed point.
    p.drawEllipse(QRect(pupil - QPoint(2, 2), QSize(4, 4)));
  }
}
