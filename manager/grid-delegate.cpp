// Painting the job list's cells.
#include "manager/grid-delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace {
constexpr int kPercentColumn = 2;
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // save and restore keep the black grid pen from reaching the default or progress-bar painting
  // that follows.
  painter->save();
  painter->setPen(Qt::black);
  painter->drawRect(option.rect);
  painter->restore();
  // Every column gets the grid, but only column 2 skips the default painting.
  if (index.column() != kPercentColumn) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // A cell holding "57" draws a bar at 57 with the text "57%"; empty or non-numeric text draws 0%.
  const int progress = index.data().toString().toInt();  // 0 when not a number
  QStyleOptionProgressBar bar;
  bar.rect = option.rect;
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = progress;
  bar.text = QStringLiteral("%1%").arg(progress);
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignHCenter;
  bar.palette.setColor(QPalette::Window, QColor(154, 248, 174));
  QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
}
