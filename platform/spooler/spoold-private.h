// orvena-spoold internals: the records the daemon keeps, the durable store, the
// driver manifest, the change hub, the monitors and the per-queue printers.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win32-types.h"
#include "platform/spooler/winsplp.h"

struct sqlite3;

namespace orvena::spoold {

// ---------------------------------------------------------------- records

struct PrinterRow {
  std::string name, port, driver, comment, location, print_processor, datatype;
  DWORD attributes = 0, priority = 1, status = 0;
  bool is_default = false;
  std::string devmode;  // DEVMODEW + driver extra, as bytes
  DWORD jobs = 0;
};

struct PortRow {
  std::string name, monitor, description;
  DWORD status = 0, severity = 0;
  std::string status_text;
};

struct PrinterValue {
  DWORD type = 0;
  std::string data;
};

// How far a job's change has gone when the call returns. `flushed`: on disk, it survives
// a power cut. `survives_restart`: in the database's log, not yet flushed: it survives
// the daemon's death (kill -9), and a power cut may take back the latest such change.
// A job's passing progress is recorded the second way; its acceptance only once its spool
// file's seal is flushed (recovery reads the seal when a power cut took the record back), and
// its outcome only right before the flushed commit that takes it out of the queue.
enum class Durability { flushed, survives_restart };

struct JobRow {
  DWORD id = 0;
  std::string printer, document, datatype, user, status_text;
  uid_t uid = 0;
  DWORD status = 0, priority = 1, position = 0, total_pages = 0, pages_printed = 0;
  std::uint64_t size = 0;
  std::int64_t submitted_ms = 0;
  std::string devmode;
  bool finished = false;   // left the queue; kept only for its outcome
  bool succeeded = false;  // printed to its end without an error
};

struct DriverEntry {
  std::string name, renderer, data_file, config_file, language_monitor;
  DWORD version = 3;
};

struct MonitorEntry {
  std::string name, library;
};

// The driver package manifest: drivers and the monitor libraries they name.
struct Manifest {
  std::vector<DriverEntry> drivers;
  std::vector<MonitorEntry> monitors;
  const DriverEntry* driver(const std::string& name) const;
  const MonitorEntry* monitor(const std::string& name) const;
};

// Parses a manifest text; on a bad line returns false with `error` naming it.
bool parse_manifest(const std::string& text, Manifest& out, std::string& error);
bool load_manifest(const std::string& path, Manifest& out, std::string& error);

// ---------------------------------------------------------------- logging

void log_open(const std::string& path);
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- store

// Durable state in SQLite (WAL, synchronous FULL). Every call is one
// transaction; the calls are serialised by the store's own lock.
class Store {
 public:
  ~Store();
  bool open(const std::string& path, std::string& error);

  DWORD add_printer(const PrinterRow& row);
  DWORD delete_printer(const std::string& name);
  std::optional<PrinterRow> printer(const std::string& name);
  std::vector<PrinterRow> printers();
  DWORD set_printer_status(const std::string& name, DWORD status);
  DWORD set_default_printer(const std::string& name);

  DWORD get_value(const std::string& printer, const std::string& name, PrinterValue& out);
  DWORD set_value(const std::string& printer, const std::string& name, const PrinterValue& value);

  void upsert_port(const PortRow& row);
  std::optional<PortRow> port(const std::string& name);
  std::vector<PortRow> ports();
  DWORD set_port_status(const std::string& name, DWORD status, const std::string& text, DWORD severity);

  // Jobs. A new job is spooling; it is queued by queue_job once its file is durable.
  DWORD insert_job(JobRow& row);
  std::optional<JobRow> job(DWORD id);
  std::vector<JobRow> jobs(const std::string& printer);
  DWORD update_job(const JobRow& row, Durability durability = Durability::flushed);
  // The job leaves the queue; its outcome stays readable.
  DWORD finish_job(DWORD id, bool succeeded);
  // The oldest job of a queue ready to print (not spooling, paused, deleting or printed).
  std::optional<JobRow> next_job(const std::string& printer);
  // Jobs left spooling by an earlier run (their data never completed).
  std::vector<DWORD> spooling_jobs();

 private:
  sqlite3* db_ = nullptr;
  std::mutex lock_;
};

// ---------------------------------------------------------------- changes

// One change of a job for the watchers of its printer.
struct ChangeEvent {
  DWORD change = 0;
  JobRow job;
};

// Fan-out of job changes to the Watch streams. Each subscriber has its own queue.
class ChangeHub {
 public:
  struct Subscriber {
    std::string printer;
    std::mutex lock;
    std::condition_variable ready;
    std::vector<ChangeEvent> pending;
    bool closed = false;
  };
  std::shared_ptr<Subscriber> subscribe(const std::string& printer);
  void unsubscribe(const std::shared_ptr<Subscriber>& sub);
  void publish(DWORD change, const JobRow& job);
  void close_all();

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<Subscriber>> subs_;
};

}  // namespace orvena::spoold
