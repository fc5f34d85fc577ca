// The daemon's durable state: queues, printer data, ports and jobs in SQLite.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-private.h"
#include "platform/spooler/winspool.h"

namespace orvena::spoold {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS printers(
  name TEXT PRIMARY KEY COLLATE NOCASE, port TEXT NOT NULL, driver TEXT NOT NULL,
  comment TEXT NOT NULL DEFAULT '', location TEXT NOT NULL DEFAULT '',
  print_processor TEXT NOT NULL DEFAULT '', datatype TEXT NOT NULL DEFAULT 'RAW',
  attributes INTEGER NOT NULL DEFAULT 0, priority INTEGER NOT NULL DEFAULT 1,
  status INTEGER NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0, devmode BLOB);
CREATE TABLE IF NOT EXISTS printer_data(
  printer TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL, data BLOB, PRIMARY KEY(printer, name));
CREATE TABLE IF NOT EXISTS ports(
  name TEXT PRIMARY KEY COLLATE NOCASE, monitor TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '', status INTEGER NOT NULL DEFAULT 0,
  status_text TEXT NOT NULL DEFAULT '', severity INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, printer TEXT NOT NULL COLLATE NOCASE,
  document TEXT NOT NULL, datatype TEXT NOT NULL, user TEXT NOT NULL, uid INTEGER NOT NULL,
  status INTEGER NOT NULL, status_text TEXT NOT NULL DEFAULT '', priority INTEGER NOT NULL,
  total_pages INTEGER NOT NULL DEFAULT 0, pages_printed INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0, submitted_ms INTEGER NOT NULL, devmode BLOB,
  finished INTEGER NOT NULL DEFAULT 0, succeeded INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS jobs_by_printer ON jobs(printer, finished, id);
)sql";

// One prepared statement; binds by position from 1, steps, reads columns.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(const std::string& text) {
    sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& blob(const std::string& bytes) {
    sqlite3_bind_blob(stmt_, ++index_, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(std::int64_t value) {
    sqlite3_bind_int64(stmt_, ++index_, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool done() { return step() == SQLITE_DONE; }

  std::string text(int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  std::string bytes(int col) {
    auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int index_ = 0;
};

constexpr const char* kPrinterColumns =
    "SELECT name, port, driver, comment, location, print_processor, datatype, attributes, priority,"
    " status, is_default, devmode,"
    " (SELECT COUNT(*) FROM jobs WHERE jobs.printer = printers.name AND finished = 0) FROM printers";

PrinterRow read_printer(Statement& s) {
  PrinterRow r;
  r.name = s.text(0);
  r.port = s.text(1);
  r.driver = s.text(2);
  r.comment = s.text(3);
  r.location = s.text(4);
  r.print_processor = s.text(5);
  r.datatype = s.text(6);
  r.attributes = static_cast<DWORD>(s.integer(7));
  r.priority = static_cast<DWORD>(s.integer(8));
  r.status = static_cast<DWORD>(s.integer(9));
  r.is_default = s.integer(10) != 0;
  r.devmode = s.bytes(11);
  r.jobs = static_cast<DWORD>(s.integer(12));
  return r;
}

constexpr const char* kJobColumns =
    "SELECT id, printer, document, datatype, user, uid, status, status_text, priority, total_pages,"
    " pages_printed, size, submitted_ms, devmode, finished, succeeded FROM jobs";

JobRow read_job(Statement& s) {
  JobRow j;
  j.id = static_cast<DWORD>(s.integer(0));
  j.printer = s.text(1);
  j.document = s.text(2);
  j.datatype = s.text(3);
  j.user = s.text(4);
  j.uid = static_cast<uid_t>(s.integer(5));
  j.status = static_cast<DWORD>(s.integer(6));
  j.status_text = s.text(7);
  j.priority = static_cast<DWORD>(s.integer(8));
  j.total_pages = static_cast<DWORD>(s.integer(9));
  j.pages_printed = static_cast<DWORD>(s.integer(10));
  j.size = static_cast<std::uint64_t>(s.integer(11));
  j.submitted_ms = s.integer(12);
  j.devmode = s.bytes(13);
  j.finished = s.integer(14) != 0;
  j.succeeded = s.integer(15) != 0;
  return j;
}

}  // namespace

Store::~Store() { sqlite3_close(db_); }

bool Store::open(const std::string& path, std::string& error) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }
  chmod(path.c_str(), 0600);
  sqlite3_busy_timeout(db_, 5000);
  char* message = nullptr;
  std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;") + kSchema;
  if (sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : "schema setup failed";
    sqlite3_free(message);
    return false;
  }
  return true;
}

DWORD Store::add_printer(const PrinterRow& row) {
  std::lock_guard guard(lock_);
  Statement s(db_,
              "INSERT INTO printers(name, port, driver, comment, location, print_processor, datatype,"
              " attributes, priority, status, is_default, devmode) VALUES(?,?,?,?,?,?,?,?,?,?,0,?)");
  s.bind(row.name).bind(row.port).bind(row.driver).bind(row.comment).bind(row.location);
  s.bind(row.print_processor).bind(row.datatype).bind(std::int64_t{row.attributes});
  s.bind(std::int64_t{row.priority}).bind(std::int64_t{row.status}).blob(row.devmode);
  int rc = s.step();
  if (rc == SQLITE_CONSTRAINT) return ERROR_PRINTER_ALREADY_EXISTS;
  return rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD Store::delete_printer(const std::string& name) {
  std::lock_guard guard(lock_);
  sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  Statement del(db_, "DELETE FROM printers WHERE name = ?");
  del.bind(name);
  bool ok = del.done() && sqlite3_changes(db_) == 1;
  if (ok) {
    Statement data(db_, "DELETE FROM printer_data WHERE printer = ?");
    data.bind(name);
    Statement jobs(db_, "DELETE FROM jobs WHERE printer = ?");
    jobs.bind(name);
    ok = data.done() && jobs.done();
  }
  sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return ok ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
}

std::optional<PrinterRow> Store::printer(const std::string& name) {
  std::lock_guard guard(lock_);
  Statement s(db_, (std::string(kPrinterColumns) + " WHERE name = ?").c_str());
  s.bind(name);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_printer(s);
}

std::vector<PrinterRow> Store::printers() {
  std::lock_guard guard(lock_);
  Statement s(db_, (std::string(kPrinterColumns) + " ORDER BY name").c_str());
  std::vector<PrinterRow> rows;
  while (s.step() == SQLITE_ROW) rows.push_back(read_printer(s));
  return rows;
}

DWORD Store::set_printer_status(const std::string& name, DWORD status) {
  std::lock_guard guard(lock_);
  Statement s(db_, "UPDATE printers SET status = ? WHERE name = ?");
  s.bind(std::int64_t{status}).bind(name);
  if (!s.done()) return ERROR_CANTWRITE;
  return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
}

DWORD Store::set_default_printer(const std::string& name) {
  std::lock_guard guard(lock_);
  sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  Statement clear(db_, "UPDATE printers SET is_default = 0");
  Statement set(db_, "UPDATE printers SET is_default = 1 WHERE name = ?");
  set.bind(name);
  bool ok = clear.done() && set.done() && sqlite3_changes(db_) == 1;
  sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return ok ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
}

DWORD Store::get_value(const std::string& printer, const std::string& name, PrinterValue& out) {
  std::lock_guard guard(lock_);
  Statement s(db_, "SELECT type, data FROM printer_data WHERE printer = ? AND name = ?");
  s.bind(printer).bind(name);
  if (s.step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
  out.type = static_cast<DWORD>(s.integer(0));
  out.data = s.bytes(1);
  return ERROR_SUCCESS;
}

DWORD Store::set_value(const std::string& printer, const std::string& name, const PrinterValue& value) {
  std::lock_guard guard(lock_);
  Statement s(db_, "INSERT OR REPLACE INTO printer_data(printer, name, type, data) VALUES(?,?,?,?)");
  s.bind(printer).bind(name).bind(std::int64_t{value.type}).blob(value.data);
  return s.done() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

void Store::upsert_port(const PortRow& row) {
  std::lock_guard guard(lock_);
  Statement s(db_,
              "INSERT INTO ports(name, monitor, description) VALUES(?,?,?)"
              " ON CONFLICT(name) DO UPDATE SET monitor = excluded.monitor, description = excluded.description");
  s.bind(row.name).bind(row.monitor).bind(row.description);
  s.step();
}

namespace {
PortRow read_port(Statement& s) {
  PortRow p;
  p.name = s.text(0);
  p.monitor = s.text(1);
  p.description = s.text(2);
  p.status = static_cast<DWORD>(s.integer(3));
  p.status_text = s.text(4);
  p.severity = static_cast<DWORD>(s.integer(5));
  return p;
}
constexpr const char* kPortColumns = "SELECT name, monitor, description, status, status_text, severity FROM ports";
}  // namespace

std::optional<PortRow> Store::port(const std::string& name) {
  std::lock_guard guard(lock_);
  Statement s(db_, (std::string(kPortColumns) + " WHERE name = ?").c_str());
  s.bind(name);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_port(s);
}

std::vector<PortRow> Store::ports() {
  std::lock_guard guard(lock_);
  Statement s(db_, (std::string(kPortColumns) + " ORDER BY name").c_str());
  std::vector<PortRow> rows;
  while (s.step() == SQLITE_ROW) rows.push_back(read_port(s));
  return rows;
}

DWORD Store::set_port_status(const std::string& name, DWORD status, const std::string& text, DWORD severity) {
  std::lock_guard guard(lock_);
  Statement s(db_, "UPDATE ports SET status = ?, status_text = ?, severity = ? WHERE name = ?");
  s.bind(std::int64_t{status}).bind(text).bind(std::int64_t{severity}).bind(name);
  if (!s.done()) return ERROR_CANTWRITE;
  return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_UNKNOWN_PORT;
}

DWORD Store::insert_job(JobRow& row) {
  std::lock_guard guard(lock_);
  Statement s(db_,
              "INSERT INTO jobs(printer, document, datatype, user, uid, status, status_text, priority,"
              " submitted_ms, devmode) VALUES(?,?,?,?,?,?,?,?,?,?)");
  s.bind(row.printer).bind(row.document).bind(row.datatype).bind(row.user).bind(std::int64_t{row.uid});
  s.bind(std::int64_t{row.status}).bind(row.status_text).bind(std::int64_t{row.priority});
  s.bind(row.submitted_ms).blob(row.devmode);
  if (!s.done()) return ERROR_CANTWRITE;
  row.id = static_cast<DWORD>(sqlite3_last_insert_rowid(db_));
  return ERROR_SUCCESS;
}

std::optional<JobRow> Store::job(DWORD id) {
  std::lock_guard guard(lock_);
  Statement s(db_, (std::string(kJobColumns) + " WHERE id = ?").c_str());
  s.bind(std::int64_t{id});
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_job(s);
}

std::vector<JobRow> Store::jobs(const std::string& printer) {
  std::lock_guard guard(lock_);
  Statement s(db_, (std::string(kJobColumns) + " WHERE printer = ? AND finished = 0 ORDER BY id").c_str());
  s.bind(printer);
  std::vector<JobRow> rows;
  while (s.step() == SQLITE_ROW) {
    rows.push_back(read_job(s));
    rows.back().position = static_cast<DWORD>(rows.size());
  }
  return rows;
}

DWORD Store::update_job(const JobRow& row) {
  std::lock_guard guard(lock_);
  Statement s(db_,
              "UPDATE jobs SET document = ?, status = ?, status_text = ?, priority = ?, total_pages = ?,"
              " pages_printed = ?, size = ? WHERE id = ? AND finished = 0");
  s.bind(row.document).bind(std::int64_t{row.status}).bind(row.status_text).bind(std::int64_t{row.priority});
  s.bind(std::int64_t{row.total_pages}).bind(std::int64_t{row.pages_printed});
  s.bind(static_cast<std::int64_t>(row.size)).bind(std::int64_t{row.id});
  if (!s.done()) return ERROR_CANTWRITE;
  return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

DWORD Store::finish_job(DWORD id, bool succeeded) {
  std::lock_guard guard(lock_);
  Statement s(db_, "UPDATE jobs SET finished = 1, succeeded = ?, devmode = NULL WHERE id = ? AND finished = 0");
  s.bind(std::int64_t{succeeded ? 1 : 0}).bind(std::int64_t{id});
  if (!s.done()) return ERROR_CANTWRITE;
  if (sqlite3_changes(db_) != 1) return ERROR_INVALID_PARAMETER;
  // Outcomes are kept for the last jobs only.
  Statement prune(db_, "DELETE FROM jobs WHERE finished = 1 AND id < ? - 1000");
  prune.bind(std::int64_t{id});
  prune.step();
  return ERROR_SUCCESS;
}

std::optional<JobRow> Store::next_job(const std::string& printer) {
  std::lock_guard guard(lock_);
  Statement s(db_, (std::string(kJobColumns) +
                    " WHERE printer = ? AND finished = 0 AND (status & ?) = 0 ORDER BY id LIMIT 1")
                       .c_str());
  constexpr std::int64_t kNotReady = JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_SPOOLING | JOB_STATUS_PRINTED;
  s.bind(printer).bind(kNotReady);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_job(s);
}

std::vector<DWORD> Store::spooling_jobs() {
  std::lock_guard guard(lock_);
  Statement s(db_, "SELECT id FROM jobs WHERE finished = 0 AND (status & ?) != 0");
  s.bind(std::int64_t{JOB_STATUS_SPOOLING});
  std::vector<DWORD> ids;
  while (s.step() == SQLITE_ROW) ids.push_back(static_cast<DWORD>(s.integer(0)));
  return ids;
}

}  // namespace orvena::spoold
