// Simple painted pictures: a card printer, plugs, a magnifier and a check mark.
#include "installer/pictures.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kastelin {

namespace {

// The body fills the lower 70% of r. The card takes the upper 40% in the middle 60% of the width,
// overlapping the body. The power dot is green when power is set and grey otherwise.
void printer(QPainter& p, const QRectF& r, bool power) {
  p.setPen(QPen(QColor(60, 60, 70), 2));
  p.setBrush(QColor(225, 228, 235));
  p.drawRoundedRect(r.adjusted(0, r.height() * 0.3, 0, 0), 6, 6);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(r.x() + r.width() * 0.2, r.y(), r.width() * 0.6, r.height() * 0.4));  // a card leaving
  p.setBrush(power ? QColor(40, 200, 60) : QColor(120, 120, 120));
  p.drawEllipse(QPointF(r.right() - r.width() * 0.12, r.bottom() - r.height() * 0.15), r.width() * 0.05,
                r.width() * 0.05);
}

}  // namespace

// Returns a pixmap of exactly size on white. r leaves a 4-pixel margin on each side, so 50x50
// gives a 42x42 area at (4,4).
QPixmap picture(int number, QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(4, 4, size.width() - 8, size.height() - 8);
  switch (number) {
    // The banner ignores r: a gradient across the full width, text a third of the height tall, and
    // a powered printer at the right.
    case 142: {
      QLinearGradient gradient(0, 0, size.width(), 0);
      gradient.setColorAt(0, QColor(20, 70, 140));
      gradient.setColorAt(1, QColor(120, 180, 230));
      p.fillRect(pixmap.rect(), gradient);
      p.setPen(Qt::white);
      p.setFont(QFont("DejaVu Sans", size.height() / 3, QFont::Bold));
      p.drawText(pixmap.rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "Brondak");
      // Example for height 60: the printer box starts at width - 96 and is 84 wide and 54 high.
      printer(p, QRectF(size.width() - size.height() * 1.6, 3, size.height() * 1.4, size.height() - 6), true);
      break;
    }
    case 149:
    case 155: {  // a network plug and its cable
      p.setPen(QPen(QColor(30, 90, 160), 3));
      p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.center().x(), r.center().y()));
      p.setBrush(QColor(30, 90, 160));
      p.drawRect(QRectF(r.center().x(), r.center().y() - r.height() * 0.2, r.width() * 0.3, r.height() * 0.4));
      break;
    }
    case 152: {  // a USB plug
      p.setPen(QPen(Qt::black, 3));
      p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
      // The two arms run from the middle towards the upper corners, ending 8 pixels below r's top.
      p.drawLine(QPointF(r.center().x(), r.center().y()), QPointF(r.left() + r.width() * 0.2, r.top() + 8));
      p.drawLine(QPointF(r.center().x(), r.center().y()), QPointF(r.right() - r.width() * 0.2, r.top() + 8));
      break;
    }
    case 153: {  // radio waves, greyed
      p.setPen(QPen(QColor(170, 170, 170), 3));
      for (int i = 1; i <= 3; ++i) {
        const double d = r.width() * 0.2 * i;
        // Qt arc angles are in sixteenths of a degree. Each arc spans 45 to 135 degrees around r's
        // bottom middle, with diameters 0.2, 0.4 and 0.6 of r's width.
        p.drawArc(QRectF(r.center().x() - d / 2, r.bottom() - d / 2, d, d), 45 * 16, 90 * 16);
      }
      break;
    }
    case 150: {  // a check mark
      // The pen is a tenth of the picture's width thick, with round ends.
      p.setPen(QPen(QColor(21, 128, 21), size.width() / 10.0, Qt::SolidLine, Qt::RoundCap));
      QPainterPath path(QPointF(r.left() + r.width() * 0.15, r.center().y()));
      path.lineTo(r.left() + r.width() * 0.4, r.bottom() - r.height() * 0.15);
      path.lineTo(r.right() - r.width() * 0.1, r.top() + r.height() * 0.15);
      p.drawPath(path);
      break;
    }
    case 146: {  // a magnifier, round in a square centred on the picture whatever its shape
      // Example 200x120: r is 192x112, side is 112, and the lens is 69.44 across at the square's
      // top-left.
      const double side = std::min(r.width(), r.height());
      const QRectF square(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
      const QRectF lens(square.x(), square.y(), side * 0.62, side * 0.62);
      p.setPen(QPen(QColor(60, 60, 70), 4));
      p.setBrush(QColor(225, 238, 250));
      p.drawEllipse(lens);
      // The handle leaves the lens's rim at 45 degrees, towards the square's corner.
      const QPointF rim = lens.center() + QPointF(lens.width() / 2 * 0.7071, lens.height() / 2 * 0.7071);
      // The handle is at least 6 pixels thick.
      p.setPen(QPen(QColor(60, 60, 70), std::max(6.0, side / 12), Qt::SolidLine, Qt::RoundCap));
      p.drawLine(rim, square.bottomRight() - QPointF(side * 0.05, side * 0.05));
      break;
    }
    // Every other number, 128 included, draws the printer; its light is on only for 0.
    default: printer(p, r, number == 0); break;
  }
  return pixmap;
}

}  // namespace kastelin
