// The end-to-end rig of the monitor's tests: a private runtime root, shared-memory
// namespace and virtual USB folder; a real vprinter on virtual USB; a real
// orvena-spoold whose manifest loads liborvenalang.so over its built-in USB port; the
// queue "Card" on USB001; the monitor's trace channel read as it is written; and a
// stand-in for the tray application's side of the error dialogue.
//
// The spooler half (rig-spooler.cpp) and the kernel-object half (rig-events.cpp) are
// separate files because the platform's spooler and kernel headers cannot share one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/tests/test-process.h"

namespace langmon_test {

using namespace std::chrono_literals;

using orvena::testing::read_file;
using orvena::testing::wait_until;

// One command as the printer logged it.
struct PrinterCommand {
  std::string mnemonic;
  std::vector<std::string> params;
  int error = 0;  // the error the printer answered, 0 for none
  std::string text() const;  // "mnemonic p1 p2"
};

// A module's trace channel (by default the monitor's), drained on a thread of the test.
class TraceLog {
 public:
  explicit TraceLog(std::string module = "Orvena Monitor");
  ~TraceLog();
  std::string text() const;
  // Lines containing needle.
  int count(const std::string& needle) const;
  bool wait_for(const std::string& needle, int occurrences = 1, std::chrono::milliseconds timeout = 30s) const;
  // The job status texts the monitor set, in order.
  std::vector<std::string> status_texts() const;

 private:
  void run();
  const std::string module_;
  mutable std::mutex lock_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct RigOptions {
  std::vector<std::string> vprinter_args;  // extra options of vprinter
  std::string scenario;                    // fault directives applied at start
  std::string language_library;            // a file copied to OrvenaRes_en.dll in the daemon's folder
  bool second_printer = false;             // a second vprinter (serial B000002) and queue "Card2" on USB002
};

class Rig {
 public:
  explicit Rig(const RigOptions& options = {});
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const std::string& root() const { return root_; }
  TraceLog& trace() { return *trace_; }

  // A directive on vprinter's control socket (index 1: the second printer); its answer.
  std::string ctl(const std::string& directive, int printer = 0);
  // The commands the printer has seen, GUsb reply requests left out.
  std::vector<PrinterCommand> commands(int printer = 0) const;
  // The PNG pictures vprinter made.
  std::vector<std::string> pictures(int printer = 0) const;

  // A job of raw bytes on queue printer; returns its id (0 on failure).
  unsigned print(const std::string& data, int copies = 1, const std::string& printer = "Card");
  bool job_gone(unsigned job, const std::string& printer = "Card");
  // The spooler's verdict on a job that has left its queue: printed without error.
  bool job_succeeded(unsigned job);
  // The queue's printer status word.
  unsigned printer_status(const std::string& printer = "Card");
  // A job's status word and status text in its queue; false when it is not there.
  bool job_status(unsigned job, unsigned& status, std::string& text, const std::string& printer = "Card");
  // GetPrinterDataW of a status value: the error (0 for success) and the bytes of
  // the reported length; whole gets the whole buffer.
  unsigned printer_data(const std::string& name, std::string& bytes, unsigned size = 256,
                        const std::string& printer = "Card", std::string* whole = nullptr);

  // The daemon's working folder (where a bare library name is found).
  std::string daemon_dir() const { return root_ + "/daemon"; }
  // The printer's output folder (log.jsonl, pictures).
  const std::string& out_dir(int printer = 0) const { return out_dirs_[printer]; }

  // kill -9 of the daemon, and a start of a new one on the same root.
  void kill_daemon();
  void start_daemon();
  // The printer switched off, emptied by hand and switched on again: a new vprinter
  // with the same serial number and a new output folder (out_dir names it).
  void replace_printer(int printer = 0);

  // A card queue on a port (AddPrinterW), and its deletion (DeletePrinter).
  void add_queue(const std::string& name, const std::string& port);
  void delete_queue(const std::string& name);

 private:
  void start_vprinter(int index, const RigOptions& options);
  pid_t launch_vprinter(int index, const RigOptions& options, const std::string& out);

  std::string root_;
  RigOptions options_;
  int printers_made_ = 0;
  std::vector<std::string> out_dirs_;
  std::vector<pid_t> vprinters_;
  pid_t daemon_ = -1;
  std::unique_ptr<TraceLog> trace_;
};

// The tray application's side of the dialogue for a queue: the alert event and the
// four answer events, and a thread that acknowledges each error dialogue and
// answers it (unless told not to acknowledge).
enum class Answer { retry, abort, resume, none };

class TrayStandIn {
 public:
  TrayStandIn(const std::string& printer, const TraceLog& trace, std::vector<Answer> answers, bool acknowledge = true);
  ~TrayStandIn();
  int dialogues() const { return dialogues_; }

 private:
  void run();
  const TraceLog& trace_;
  std::vector<Answer> answers_;
  bool acknowledge_;
  void* events_[5] = {};
  std::atomic<int> dialogues_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};


// A one-card YMCKO job made by cardjob from the sample front picture.
std::string sample_card_job(const std::string& folder, const std::vector<std::string>& options = {});

}  // namespace langmon_test
