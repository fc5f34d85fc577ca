// The Maintenance page: the colour test card printed through the spooler, and the
// printer's standard and advanced cleaning cycles with their counters of cards printed
// since each.
#pragma once

#include "manager/my-page.h"

class QGroupBox;
class QLineEdit;

class MaintenancePage : public MyPage {
  Q_OBJECT

 public:
  explicit MaintenancePage(QWidget* parent = nullptr);
  void Activate() override;

 public slots:
  void rawprint();
  void cleaning1();
  void cleaning2();

 private:
  void build_form();
  void read_counters();
  void clean(int kind);

  QGroupBox* testcard_ = nullptr;
  QGroupBox* cleaning_ = nullptr;
  QLineEdit* standard_count_ = nullptr;
  QLineEdit* advanced_count_ = nullptr;
};
