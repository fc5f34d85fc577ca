// Painting the viewer's icon and toolbar images.
#include "traceview/viewer-pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The icon: a sheet of paper with three coloured trace lines and a magnifier.
QPixmap paint_tray_icon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The drawing uses a 32-unit grid scaled to the pixmap; size 16 gives a factor of 0.5 and puts
  // the sheet at (2, 1), 11 by 14.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(QPen(QColor(60, 60, 60), 1.5));
  p.setBrush(QColor(248, 232, 216));
  p.drawRoundedRect(QRectF(4, 2, 22, 28), 2, 2);
  const QColor lines[] = {QColor(0xFF, 0x00, 0x00), QColor(0x15, 0x80, 0x15), QColor(0xB7, 0x57, 0x27),
                          QColor(0x00, 0x99, 0xCC)};
  for (int i = 0; i < 4; ++i) {
    p.setPen(QPen(lines[i], 2.5, Qt::SolidLine, Qt::RoundCap));
    // The four lines lie 5 units apart from y = 8 to y = 23; odd ones end at x = 17 and even ones
    // at x = 22, so their lengths alternate.
    p.drawLine(QPointF(8, 8 + i * 5), QPointF(i % 2 ? 17 : 22, 8 + i * 5));
  }
  p.setPen(QPen(QColor(30, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(QColor(255, 255, 255, 160));
  p.drawEllipse(QPointF(21, 21), 6, 6);
  // The handle starts just outside the lens, which is centred at (21, 21) with radius 6, and runs
  // to the corner.
  p.drawLine(QPointF(25.5, 25.5), QPointF(30, 30));
  return pixmap;
}

void paint_image(QPainter& p, ToolbarImage image, const QColor& ink) {
  p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (image) {
    case ToolbarImage::Save:  // a floppy disk
      p.drawRect(QRectF(2.5, 2.5, 11, 11));
      p.fillRect(QRectF(5, 3, 6, 4), ink);
      p.drawRect(QRectF(5, 9.5, 6, 4));
      break;
    case ToolbarImage::Refresh: {  // a circular arrow
      // Angles are in sixteenths of a degree: the arc starts at 60 degrees and spans 290, leaving
      // a 70 degree gap at the upper right, where the filled head is drawn.
      p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 290 * 16);
      QPainterPath head;
      head.moveTo(12.5, 1.5);
      head.lineTo(13.5, 6.5);
      head.lineTo(8.5, 5.5);
      head.closeSubpath();
      p.fillPath(head, ink);
      break;
    }
    case ToolbarImage::Clear:  // a sheet crossed out
      p.drawRect(QRectF(3.5, 2.5, 9, 11));
      // The cross is drawn in red whatever the ink, over the sheet outline drawn in ink.
      p.setPen(QPen(QColor(0xFF, 0x00, 0x00), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(2, 2), QPointF(14, 14));
      p.drawLine(QPointF(14, 2), QPointF(2, 14));
      break;
    case ToolbarImage::Options:  // a check mark in a box
      p.drawRect(QRectF(2.5, 2.5, 11, 11));
      p.drawPolyline(QPolygonF({QPointF(5, 8), QPointF(7, 11), QPointF(11.5, 5)}));
      break;
    case ToolbarImage::Search:  // a magnifier
      p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
      p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 10), QPointF(14, 14));
      break;
  }
}

QPixmap paint_toolbar_image(ToolbarImage image, const QColor& ink) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  paint_image(p, image, ink);
  return pixmap;
}

}  // namespace

QIcon tray_icon() {
  QIcon icon;
  // Five painted sizes let QIcon pick a close match for the tray and other uses instead of scaling
  // one bitmap.
  for (int size : {16, 22, 24, 32, 48}) icon.addPixmap(paint_tray_icon(size));
  return icon;
}

QIcon toolbar_icon(ToolbarImage image) {
  QIcon icon;
  // The Normal pixmap is dark grey and the Active one blue, so a toolbar button changes colour
  // when it is active.
  icon.addPixmap(paint_toolbar_image(image, QColor(40, 40, 40)), QIcon::Normal);
  icon.addPixmap(paint_toolbar_image(image, QColor(0x00, 0x66, 0xCC)), QIcon::Active);
  return icon;
}
