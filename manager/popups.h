// The pop-up controller: receives the spooler watcher's records on the main thread,
// shows the job and error pop-ups, keeps the status pages' job lists current, and
// holds the answer events the error pop-up sets. The tray's menu switches its two
// flags (whether print errors and job progress pop up); they are read as each message
// arrives.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

#include "manager/jobinfo.h"
#include "platform/base/win32-types.h"

class OSDPretty;
class QTimer;
class SpoolerThread;

enum AnswerEvent { kAnswerAck, kAnswerRetry, kAnswerAbort, kAnswerContinue, kAnswerCount };

class PopUps : public QObject {
  Q_OBJECT

 public:
  // watch: start the spooler watcher thread (the program always does; tests of the
  // pop-ups alone feed the records themselves).
  explicit PopUps(bool watch = true);
  ~PopUps() override;

  std::atomic<bool> error_popups{true};
  std::atomic<bool> job_popups{true};

  // Sets one answer event of the watched printer, when it exists (main thread).
  void set_answer(AnswerEvent which);
  // Sets ack for an error pop-up just shown. The monitor clears the answer events
  // right after it publishes the error, and the pop-up may be quicker: ack is set again
  // until the monitor is seen to have taken it (for at most a few seconds).
  void acknowledge();
  // Takes over the watched printer's answer events, closing any held before (watcher
  // thread); all null closes them.
  void replace_answer_events(const HANDLE (&events)[kAnswerCount]);

 signals:
  void SetPopup(JobRecord ji);

 public slots:
  void set_popup(JobRecord ji);
  void set_job(JobRecord ji);

 private:
  void show_job_message(const JOBINFO& ji);
  void show_error_message(const JOBINFO& ji);
  void mark_answered_elsewhere(std::int32_t job);

  void keep_ack();

  QTimer* ack_timer_ = nullptr;
  int ack_ticks_ = 0;
  std::mutex answer_lock_;
  HANDLE answer_events_[kAnswerCount] = {};
  std::unique_ptr<SpoolerThread> watcher_;
};

// The process's pop-up controller, made by the tray.
extern PopUps* popups;

// The pop-ups on screen (main thread only): at most one of each.
extern OSDPretty* job_popup;
extern OSDPretty* error_popup;
