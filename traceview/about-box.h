// The about box: the program's version from its version resource, and two eyes that
// follow the mouse and darken while it stays still.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QTimer>

// Where a pupil's centre goes: 5 pixels from the eye's centre toward the cursor
// (the eye's centre itself when the cursor is there).
QPoint pupil_centre(QPoint eye_centre, QPoint cursor);

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);

  QColor eye_colour() const { return eye_colour_; }
  // One tick of the eyes' timer with the cursor at a global position.
  void follow(QPoint cursor);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  QPoint cursor_{-1, -1};
  QColor eye_colour_;
};
