// The pop-up controller: the records' way onto the screen (job, error and status
// pop-ups), the status pages' job lists, and the answer events.
#include "manager/popups.h"

#include <QMetaEnum>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include "manager/error-info.h"
#include "manager/osd-pretty.h"
#include "manager/printer-slots.h"
#include "manager/spooler-thread.h"
#include "manager/status-page.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "trace/trace.h"

OSDPretty* job_popup = nullptr;
OSDPretty* error_popup = nullptr;

namespace {

constexpr int kAckCheckMs = 20;
constexpr int kAckChecks = 150;  // 3 s: the monitor waits one second for ack

enum JobColumn { kColumnId, kColumnName, kColumnPercent, kColumnStatus, kColumnSubmitted, kColumnOperation };

QString record_text(const WCHAR* text) { return QString::fromUtf16(text); }

QString submitted_text(const SYSTEMTIME& t) {
  if (t.wYear == 0) return {};
  return QString::asprintf("%02d-%02d-%d %d:%02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute, t.wSecond);
}

void style_item(QStandardItem* item, std::int32_t font) {
  QFont f = item->font();
  f.setBold(font == kFontBold);
  f.setPointSize(font == kFontBold ? 12 : 11);
  item->setFont(f);
  item->setForeground(font == kFontGrayed ? QColor(Qt::lightGray) : QColor(Qt::darkMagenta));
}

}  // namespace

PopUps::PopUps(bool watch) {
  qRegisterMetaType<JobRecord>("JobRecord");
  connect(this, &PopUps::SetPopup, this, &PopUps::set_popup);
  ack_timer_ = new QTimer(this);
  ack_timer_->setInterval(kAckCheckMs);
  connect(ack_timer_, &QTimer::timeout, this, &PopUps::keep_ack);
  if (watch) {
    watcher_ = std::make_unique<SpoolerThread>(this);
    watcher_->start();
  }
}

PopUps::~PopUps() {
  watcher_.reset();  // the watcher closes the events it made
  const HANDLE none[kAnswerCount] = {};
  replace_answer_events(none);
}

void PopUps::set_answer(AnswerEvent which) {
  std::lock_guard<std::mutex> hold(answer_lock_);
  if (answer_events_[which]) SetEvent(answer_events_[which]);
  if (which != kAnswerAck) ack_timer_->stop();
}

void PopUps::acknowledge() {
  set_answer(kAnswerAck);
  ack_ticks_ = 0;
  ack_timer_->start();
}

// Taking ack back tells whether the monitor has taken it: still there, it is put back
// and looked at again; gone (taken by the monitor's wait or cleared by its reset), it
// is set once more for the case of the reset.
void PopUps::keep_ack() {
  std::lock_guard<std::mutex> hold(answer_lock_);
  HANDLE ack = answer_events_[kAnswerAck];
  if (!ack) {
    ack_timer_->stop();
    return;
  }
  const bool untaken = WaitForSingleObject(ack, 0) == WAIT_OBJECT_0;
  SetEvent(ack);
  if (!untaken || ++ack_ticks_ >= kAckChecks) ack_timer_->stop();
}

void PopUps::replace_answer_events(const HANDLE (&events)[kAnswerCount]) {
  std::lock_guard<std::mutex> hold(answer_lock_);
  for (int i = 0; i < kAnswerCount; ++i) {
    if (answer_events_[i]) CloseHandle(answer_events_[i]);
    answer_events_[i] = events[i];
  }
}

void PopUps::set_popup(JobRecord ji) {
  const std::int32_t job = ji->job_id;
  if (ji->error == 0 && job == kJobEnd) {
    if (job_popups && job_popup) {
      delete job_popup;
      job_popup = nullptr;
      dbg_print("SetPopup(endjob)\n");
    }
  } else if (job == kErrorEnd) {
    if (error_popups && error_popup) {
      OSDPretty* gone = error_popup;
      error_popup = nullptr;
      delete gone;
      dbg_print("SetPopup(enderr)\n");
    }
  } else if (ji->error == 0) {
    // Progress of the job an error asks about: the question was answered (here or by
    // another program), whoever answered first.
    if (error_popup && error_popup->job() == job && !error_popup->answered()) mark_answered_elsewhere(job);
    if (job_popups) show_job_message(*ji);
  } else if (error_popups) {
    show_error_message(*ji);
  }
}

void PopUps::show_job_message(const JOBINFO& ji) {
  dbg_print("SetPopup(job)\n");
  if (!job_popup) job_popup = new OSDPretty(nullptr, kJobPopupCode);
  const QString summary =
      record_text(ji.printer) +
      QStringLiteral("\nJobId %1: \"%2\", page(s) %3\n").arg(ji.job_id).arg(record_text(ji.document)).arg(ji.pages);
  job_popup->set_message(summary, record_text(ji.status_string));
  job_popup->show();
}

void PopUps::show_error_message(const JOBINFO& ji) {
  if (error_popup) {
    dbg_print("<FF0000><i>errosd set!\n");
    return;
  }
  dbg_print("SetPopup(error)\n");
  const bool status = ji.job_id == kJobEnd;
  error_popup = new OSDPretty(nullptr, status ? kStatusPopupCode : ji.error);
  error_popup->set_job(ji.job_id);
  QString summary;
  if (!status) {
    summary = record_text(ji.printer) + QStringLiteral("\nJob Id %1\nError %2 - ").arg(ji.job_id).arg(ji.error);
  } else {
    const char* text = printer_status_text(ji.error);
    // A status value without a text of its own is shown by its number.
    summary = record_text(ji.printer) + QStringLiteral("\n") +
              (text ? QString::fromUtf8(text) : QStringLiteral("Printer status %1").arg(ji.error));
  }
  error_popup->set_message(summary, QString());
  error_popup->show();
}

void PopUps::mark_answered_elsewhere(std::int32_t job) {
  dbg_print("<i>the question of job %d was answered\n", job);
  error_popup->show_answered();
}

void PopUps::set_job(JobRecord ji) {
  dbg_print("PopUps::set_job(job %d, percent %d, font %d)\n", ji->job_id, ji->percent, ji->font);
  // A job that ends while its question is open: it was answered elsewhere.
  if (ji->font == kFontGrayed && error_popup && error_popup->job() == ji->job_id && !error_popup->answered())
    mark_answered_elsewhere(ji->job_id);
  const int slot = printer_slot(ji->printer);
  if (slot < 0) return;
  StatusPage* page = status_pages[slot];
  QStandardItemModel* jobs = page->jobs();
  QTreeView* view = page->jobs_view();
  const QString id = QString::number(ji->job_id);
  int row = -1;
  for (int r = 0; r < jobs->rowCount() && row < 0; ++r)
    if (jobs->item(r, kColumnId) && jobs->item(r, kColumnId)->text() == id) row = r;
  if (row < 0) {
    row = 0;
    jobs->insertRow(0);
    const QString texts[] = {id,
                             record_text(ji->document),
                             QStringLiteral("0%"),
                             QStringLiteral("waiting"),
                             submitted_text(ji->submitted),
                             QString()};
    for (int column = 0; column < 6; ++column) {
      auto* item = new QStandardItem(texts[column]);
      style_item(item, kFontNormal);
      item->setEditable(false);
      jobs->setItem(0, column, item);
      view->resizeColumnToContents(column);
    }
  }
  // The job's name may come after its row was made (the status comes first in a change);
  // a record that carries it fills it in.
  if (ji->document[0]) jobs->item(row, kColumnName)->setText(record_text(ji->document));
  if (ji->status_string[0]) jobs->item(row, kColumnOperation)->setText(record_text(ji->status_string));
  if (ji->percent != 0) jobs->item(row, kColumnPercent)->setText(QString::number(ji->percent));
  if (ji->status != 0) {
    const char* key = QMetaEnum::fromType<status_enum_class::status_enum>().valueToKey(ji->status);
    if (key) jobs->item(row, kColumnStatus)->setText(QLatin1String(key));
  }
  if (ji->submitted.wYear != 0) jobs->item(row, kColumnSubmitted)->setText(submitted_text(ji->submitted));
  for (int column = 0; column < 6; ++column) style_item(jobs->item(row, column), ji->font);
  for (int column = 0; column < 6; ++column) view->resizeColumnToContents(column);
}
