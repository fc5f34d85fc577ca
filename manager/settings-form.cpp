// The Settings page's form: the energy-saving, firmware and options groups at their
// fixed places on the 847 x 615 page, all within the 540 pixels the main window's page
// stack shows of it.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>

#include "manager/form-widgets.h"
#include "manager/settings-page.h"

namespace {

// The text is inserted as it is, so it must hold no markup of its own.
QString large_text(const char* text) {
  return QStringLiteral("<html><head/><body><p><span style=\" font-size:12pt;\">%1</span></p></body></html>")
      .arg(QLatin1String(text));
}

// One energy-saving column: the mode's button and name, "after", its minutes, "minutes".
QSpinBox* energy_column(QGroupBox* group, int x, const char* mode, const char* picture, QToolButton** button) {
  *button = new QToolButton(group);
  (*button)->setObjectName(QString(QLatin1String(mode)).toLower());
  (*button)->setGeometry(x, 35, 81, 81);
  (*button)->setIcon(QIcon(QLatin1String(picture)));
  (*button)->setIconSize(QSize(60, 60));
  // Positions are relative to x: the name sits 100 pixels right of the button, the spin box at x +
  // 145 and "minutes" at x + 215, so with x = 30 the column spans 30 to 316.
  make_label(group, "", QRect(x + 100, 35, 121, 31), large_text(mode));
  make_label(group, "", QRect(x + 100, 80, 41, 31), QStringLiteral("after"));
  auto* minutes = new QSpinBox(group);
  // Object names come from the mode in lower case, so "Standby" gives standby and standby_time.
  minutes->setObjectName(QString(QLatin1String(mode)).toLower() + QStringLiteral("_time"));
  minutes->setGeometry(x + 145, 80, 61, 31);
  minutes->setRange(0, 99);  // two digits go to the printer
  make_label(group, "", QRect(x + 215, 80, 71, 31), QStringLiteral("minutes"));
  return minutes;
}

}  // namespace

// The groups stack down the page: energy from 10 to 141, firmware from 155 to 276, and options
// from 290 to 540.
void SettingsPage::build_form() {
  resize(847, 615);

  energy_group_ = make_group(this, "groupBox_2", QRect(20, 10, 801, 131), QStringLiteral("Energy Saving"));
  // Standby at x = 30 and Sleep at x = 430 split the 801-pixel group into two columns. The buttons
  // come back through the out parameter so that set_busy can disable them.
  standby_time_ = energy_column(energy_group_, 30, "Standby", ":/images/standby.png", &standby_);
  sleep_time_ = energy_column(energy_group_, 430, "Sleep", ":/images/sleep.png", &sleep_);
  // Either button sends both times, since SetTimes reads both spin boxes.
  connect(standby_, &QToolButton::clicked, this, &SettingsPage::SetTimes);
  connect(sleep_, &QToolButton::clicked, this, &SettingsPage::SetTimes);

  firmware_group_ = make_group(this, "groupBox_3", QRect(20, 155, 801, 121), QStringLiteral("Firmware"));
  make_label(firmware_group_, "", QRect(30, 30, 151, 31), QStringLiteral("Version Installed"));
  version_edit_ = new QLineEdit(firmware_group_);
  version_edit_->setObjectName(QStringLiteral("lineEdit"));
  version_edit_->setGeometry(190, 30, 361, 31);
  version_edit_->setReadOnly(true);
  fw_update_ = new QPushButton(QStringLiteral("Firmware Update"), firmware_group_);
  fw_update_->setObjectName(QStringLiteral("fw_update"));
  fw_update_->setGeometry(190, 75, 171, 35);
  connect(fw_update_, &QPushButton::clicked, this, &SettingsPage::FwUpdate);

  options_group_ = make_group(this, "groupBox_4", QRect(20, 290, 801, 250), QStringLiteral("Options"));
  options_ = new QTextEdit(options_group_);
  options_->setObjectName(QStringLiteral("textEdit"));
  options_->setGeometry(20, 30, 761, 200);
  // Read-only: refresh_options fills it and grays the options that are absent.
  options_->setReadOnly(true);
}
