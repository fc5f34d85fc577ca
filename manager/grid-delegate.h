// The job list's cell painter: a black grid around every cell, the Percent column as a
// progress bar.
#pragma once

#include <QStyledItemDelegate>

class GridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
