// The status page's form: its widgets at their fixed places, and the job list.
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "manager/form-widgets.h"
#include "manager/grid-delegate.h"
#include "manager/status-page.h"

namespace {

// Room kept between a group's right edge and the page's.
constexpr int kRightMargin = 20;
// The widest any group gets; resizeEvent only narrows groups below this.
constexpr int kGroupWidth = 831;

}  // namespace

// Each QRect is in its parent's coordinates. No layout places these groups, so only resizeEvent
// adapts their widths.
void StatusPage::build_form() {
  setWindowTitle(QStringLiteral("Form"));
  resize(947, 707);

  // Children placed in the status group take their coordinates from the group's corner, not the
  // page's.
  status_group_ = make_group(this, "statusGroup", QRect(40, 30, kGroupWidth, 131), QStringLiteral("Printer"));
  prtname_ = make_label(status_group_, "prtname", QRect(40, 50, 231, 31), QStringLiteral("TextLabel"));
  QFont name_font(QStringLiteral("Arial"), 18);
  name_font.setBold(true);
  prtname_->setFont(name_font);
  prtname_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // The printer picture is a flat button, so clicking it is the way to call wakeup.
  ico_ = new QPushButton(status_group_);
  ico_->setObjectName(QStringLiteral("ico"));
  ico_->setGeometry(290, 20, 111, 91);
  ico_->setFlat(true);
  ico_->setIcon(QIcon(QStringLiteral(":/images/printer.png")));
  ico_->setIconSize(QSize(100, 100));
  ico_->setCursor(Qt::PointingHandCursor);
  connect(ico_, &QPushButton::clicked, this, &StatusPage::wakeup);

  // The label starts gray. show_status later puts in either a pixmap or the shared movie, and
  // scaled contents fit either one into 31×31.
  led_ = make_label(status_group_, "led", QRect(420, 50, 31, 31), QString());
  led_->setScaledContents(true);
  led_->setPixmap(QPixmap(QStringLiteral(":/images/led_gray.png")));

  led_text_ = make_label(status_group_, "led_text", QRect(470, 50, 351, 61), QStringLiteral("TextLabel"));
  led_text_->setFont(QFont(QStringLiteral("Arial"), 14));
  led_text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // This group sits at x 30, not at 40 like the status group. resizeEvent uses each group's own x,
  // so their right edges differ.
  ribbon_group_ = make_group(this, "ribbonGroup", QRect(30, 190, kGroupWidth, 80), QStringLiteral("Remaining Ribbon"));
  ribb_ = make_label(ribbon_group_, "ribb", QRect(0, 20, 141, 41), QStringLiteral("RFID missing"));
  QFont ribbon_font = ribb_->font();
  ribbon_font.setPointSize(10);
  ribb_->setFont(ribbon_font);
  ribb_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The object name must stay "ribbstatus", because the style sheet from ribbon_gauge_style
  // selects the gauge by that name. The starting value remains until a poll sets another one.
  ribbstatus_ = new QProgressBar(ribbon_group_);
  ribbstatus_->setObjectName(QStringLiteral("ribbstatus"));
  ribbstatus_->setGeometry(150, 30, 661, 23);
  ribbstatus_->setValue(24);

  // The group is left empty here; build_job_list fills it, so that method must run after this one.
  jobs_group_ = make_group(this, "jobsGroup", QRect(30, 300, kGroupWidth, 241), QStringLiteral("Jobs List"));
}

// Precondition: build_form has already created jobs_group_, which becomes the view's parent.
void StatusPage::build_job_list() {
  jobs_view_ = new QTreeView(jobs_group_);
  jobs_view_->setFocusPolicy(Qt::NoFocus);
  // The model starts with six columns and no rows; as a child of the view, it is destroyed with
  // it. Rows come from outside through jobs().
  jobs_model_ = new QStandardItemModel(0, 6, jobs_view_);
  jobs_model_->setHorizontalHeaderLabels({QStringLiteral("Job ID"), QStringLiteral("Job Name"),
                                          QStringLiteral("Percent"), QStringLiteral("Status"),
                                          QStringLiteral("Submitted"), QStringLiteral("Current Operation")});
  jobs_view_->setModel(jobs_model_);
  jobs_view_->header()->setDefaultAlignment(Qt::AlignCenter);
  // The view owns the delegate, which draws every cell.
  jobs_view_->setItemDelegate(new GridDelegate(jobs_view_));
  // Any change of an item repaints the view.
  connect(jobs_model_, &QStandardItemModel::itemChanged, jobs_view_->viewport(), qOverload<>(&QWidget::update));
  auto* layout = new QVBoxLayout(jobs_group_);
  layout->addWidget(jobs_view_);
}

// The main window's page stack is narrower than the form's own width: the groups (and
// the ribbon gauge inside its group) shrink so that their right edges stay inside the page.
void StatusPage::resizeEvent(QResizeEvent* event) {
  MyPage::resizeEvent(event);
  // Each width is the page width minus the group's x and the margin, capped at kGroupWidth and
  // never negative. For a page 700 wide and a group at x 40, that is 700 − 40 − 20 = 640.
  for (QGroupBox* group : {status_group_, ribbon_group_, jobs_group_}) {
    const int width = std::min(kGroupWidth, this->width() - group->x() - kRightMargin);
    group->resize(std::max(width, 0), group->height());
  }
  // The gauge must be sized after the loop, since it depends on its group's new width. A group of
  // 640 with the gauge at x 150 gives 640 − 150 − 20 = 470.
  ribbstatus_->resize(std::max(ribbon_group_->width() - ribbstatus_->x() - kRightMargin, 0), ribbstatus_->height());
}
