// The labels and group boxes of the pages' forms.
#include "manager/form-widgets.h"

// The parent owns the label, and Qt deletes it along with the parent; the returned pointer is only
// for further setup.
QLabel* make_label(QWidget* parent, const char* name, QRect geometry, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  return label;
}

// Same as make_label, for a titled group box.
QGroupBox* make_group(QWidget* parent, const char* name, QRect geometry, const QString& title) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QLatin1String(name));
  group->setGeometry(geometry);
  return group;
}
