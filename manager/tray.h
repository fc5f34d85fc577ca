// The tray icon with its menu: opens the printer selection or the main window, switches
// the pop-ups, quits.
#pragma once

#include <QSystemTrayIcon>

class QAction;
class QMenu;

class Tray : public QSystemTrayIcon {
  Q_OBJECT

 public:
  Tray();
  ~Tray() override;
  QMenu* menu() const { return menu_; }

 private slots:
  void open();
  void pop1toggled(bool checked);
  void pop2toggled(bool checked);
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  void printer_selected(int row, int column);
  void myquit();

 private:
  QMenu* menu_ = nullptr;
};

// The process's tray, which receives the selection table's choice.
extern Tray* tray_instance;
