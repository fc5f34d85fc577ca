// The Settings page: the printer's energy-saving times, its firmware version with the
// firmware update, and the list of its options.
#pragma once

#include <QMessageBox>

#include <chrono>

#include "manager/my-page.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QToolButton;

class SettingsPage : public MyPage {
  Q_OBJECT

 public:
  explicit SettingsPage(QWidget* parent = nullptr);
  void Activate() override;

  // The firmware update of a file already chosen: FwUpdate after its file dialog.
  void update_firmware(const QString& path);
  bool updating() const { return updating_; }
  // How long the transfer gives the printer to restart (7 s; tests use less).
  static void set_restart_wait(std::chrono::milliseconds wait);

 public slots:
  void FwUpdate();
  void SetTimes();

 private:
  void build_form();
  void show_version();
  void refresh_options();
  void read_times();
  void set_busy(bool busy);
  // A message box titled "Orvena Printer Manager"; advice says what to do next.
  void tell(QMessageBox::Icon icon, const QString& text, const QString& advice = {});

  QGroupBox* energy_group_ = nullptr;
  QSpinBox* sleep_time_ = nullptr;
  QSpinBox* standby_time_ = nullptr;
  QToolButton* standby_ = nullptr;
  QToolButton* sleep_ = nullptr;
  QGroupBox* firmware_group_ = nullptr;
  QLineEdit* version_edit_ = nullptr;
  QPushButton* fw_update_ = nullptr;
  QGroupBox* options_group_ = nullptr;
  QTextEdit* options_ = nullptr;
  QLabel* busy_ = nullptr;
  QString version_;  // the last version text read, at most 128 characters
  bool updating_ = false;
};
