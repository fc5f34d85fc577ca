// The spooler watcher: a thread that learns from the language monitor which printer
// starts a job, creates that printer's answer events, follows its jobs through the
// spooler's change notifications and turns them into records for the pop-up
// controller; with it run the USB arrival detector and the pollers of printer
// conditions that need the user. Records reach the main thread only as queued
// signals and calls.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "manager/jobinfo.h"
#include "platform/base/win32-types.h"
#include "platform/kernel/threads.h"

class PopUps;
struct PRINTER_NOTIFY_INFO_DATA;

class SpoolerThread {
 public:
  explicit SpoolerThread(PopUps* controller);
  // Stops every thread it started and waits for them.
  ~SpoolerThread();
  SpoolerThread(const SpoolerThread&) = delete;
  SpoolerThread& operator=(const SpoolerThread&) = delete;

  // Starts the watcher thread with the priority of the calling thread.
  void start();
  // The watcher loop; returns only when the watcher is stopped.
  void run();

  // For the detector and the pollers: the records' way to the controller.
  void send_popup(JobRecord record);
  void send_job(JobRecord record);
  // The watched printer, copied under its lock (empty when none is watched).
  void watched_printer(WCHAR (&out)[128]);
  // Waits up to ms; false when the watcher is being stopped.
  bool pause(DWORD ms);
  HANDLE stop_event() const { return stop_; }
  // Starts a thread that ends when stop_event() is set; false when it cannot start.
  bool start_thread(LPTHREAD_START_ROUTINE routine, LPVOID parameter);
  // The detector's hidden window, closed when the watcher stops.
  void set_detector_window(HWND window);

 private:
  void close_pass();
  bool follow_printer();
  void notification_loop();
  void take_entry(const PRINTER_NOTIFY_INFO_DATA& entry);
  void on_status(DWORD job, DWORD status);
  void on_status_string(DWORD job, const WCHAR* text);
  void on_document(DWORD job, const WCHAR* text);
  void on_submitted(DWORD job, const SYSTEMTIME& submitted);
  void pending_complete();
  JobRecord record(std::int32_t job);

  PopUps* controller_;
  HANDLE stop_ = nullptr;
  std::mutex watched_lock_;
  WCHAR watched_[128] = {};
  HANDLE printer_ = nullptr;
  HANDLE change_ = nullptr;
  HANDLE alerts_[10] = {};
  int alert_count_ = 0;
  DWORD last_wait_ = 0;
  DWORD last_printing_ = 0;
  DWORD last_finished_ = 0;
  unsigned last_percentage_ = 0;
  JobRecord pending_;
  // What each job's notifications said last: the spooler repeats every field asked for
  // with each change, and only what changed is news.
  struct JobSeen {
    DWORD status = 0;
    std::u16string text, document;
    SYSTEMTIME submitted{};
    bool seen[4] = {};
  };
  std::map<DWORD, JobSeen> seen_;
  bool changed(const PRINTER_NOTIFY_INFO_DATA& entry);
  std::atomic<HWND> detector_window_{nullptr};
  std::mutex threads_lock_;
  std::vector<HANDLE> threads_;
};

// The job's total pages, pages printed and (when document is given) its name, cut to
// 127 characters; false when the spooler cannot tell.
bool myGetJob(HANDLE printer, DWORD job, int* total, int* printed, WCHAR (*document)[128]);
// The job's progress 0 to 100 from the monitor's status text: each card counts as nine
// steps, the pages printed as whole cards.
unsigned calc_percentage(HANDLE printer, DWORD job, const WCHAR* text);
// The step of a card a status text names (0 to 8), -1 for none.
int card_step(const WCHAR* text);
// Percentage of a card's step with the job's counts.
unsigned step_percentage(int step, int total, int printed);
// The names of a job status's set bits, lowest first, joined by " + ", at most 79 characters.
std::string job_status_names(DWORD status);

// The threads the watcher starts; their parameter is the watcher (detector) or a
// poller's own start record.
DWORD WINAPI PNP_detector(LPVOID watcher);
// Follows a printer's condition until it ends; parameter from new_led_poller.
DWORD WINAPI led_poller(LPVOID parameter);
// Starts a poller for printer; false (and the label traced) when it cannot start.
bool start_led_poller(SpoolerThread* watcher, const WCHAR* printer);
