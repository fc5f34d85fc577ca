// The status page of one printer slot: LED and status text, ribbon type and gauge, the
// job list; it polls the selected printer every two seconds while it is visible.
#pragma once

#include "manager/my-page.h"

#include <QTimer>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTreeView;

class StatusPage : public MyPage {
  Q_OBJECT

 public:
  explicit StatusPage(QWidget* parent = nullptr);
  void Activate() override;

  QLabel* printer_label() const { return prtname_; }
  QStandardItemModel* jobs() const { return jobs_model_; }
  QTreeView* jobs_view() const { return jobs_view_; }

 public slots:
  void updateStatus();
  void wakeup();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_form();
  void build_job_list();
  void show_status(int state, int status);
  void read_ribbon();

  QGroupBox* status_group_ = nullptr;
  QLabel* prtname_ = nullptr;
  QPushButton* ico_ = nullptr;
  QLabel* led_ = nullptr;
  QLabel* led_text_ = nullptr;
  QGroupBox* ribbon_group_ = nullptr;
  QLabel* ribb_ = nullptr;
  QProgressBar* ribbstatus_ = nullptr;
  QGroupBox* jobs_group_ = nullptr;
  QTreeView* jobs_view_ = nullptr;
  QStandardItemModel* jobs_model_ = nullptr;
  QTimer poll_;
};
