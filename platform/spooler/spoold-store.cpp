// The daemon's durable state: queues, printer data, ports and jobs in SQLite
// ($ORVENA_ROOT/var/spoold.db, owner-only, schema version 1).
#include <sqlite3.h>

#include <cstring>
#include <optional>

#include "platform/base/win32-errors.h"
#include "platform/registry/sqlite-store.h"
#include "platform/spooler/spoold-private.h"
#include "platform/spooler/winspool.h"

namespace orvena::spoold {

namespace {

// Printer, port and value names use COLLATE NOCASE, so "Office" and "office" are one row and match
// in every WHERE. AUTOINCREMENT keeps SQLite from reusing the id of a deleted job. jobs_by_printer
// serves the lookups by printer and finished in id order.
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

constexpr std::int64_t kSchemaVersion = 1;

using sqlite::Blob;
using sqlite::Statement;

// The Blob holds the string's own pointer and length, so the string must stay alive for as long as
// the Blob is used.
Blob blob(const std::string& bytes) { return Blob{bytes.data(), bytes.size()}; }
// Widening to 64 bits keeps every DWORD, up to 4294967295, non-negative when it is bound as an SQL
// integer.
std::int64_t number(DWORD value) { return std::int64_t{value}; }

void log_failure(const char* what, const sqlite::Failure& failure) {
  log_line("store: %s failed (SQLite result %d, errno %d)", what, failure.result, failure.system_error);
}

// Runs a store call that answers with a Win32 code; a failed SQLite call leaves a line
// in the log and gives the code matching it.
template <typename Body>
DWORD checked(const char* what, Body&& body) {
  try {
    // Only sqlite::Failure is caught here; any other exception reaches the caller.
    return body();
  } catch (const sqlite::Failure& failure) {
    log_failure(what, failure);
    return sqlite::win32_error(failure, ERROR_CANTWRITE);
  }
}

// Runs a store read; a failed SQLite call leaves a line in the log and gives nothing.
template <typename Result, typename Body>
Result read_or_nothing(const char* what, Body&& body) {
  try {
    return body();
  } catch (const sqlite::Failure& failure) {
    log_failure(what, failure);
    // Result() is nullopt or an empty vector. A failed read therefore looks to the caller the same
    // as a missing row or an empty list.
    return Result();
  }
}

// Runs SQL in one write transaction; undone when body throws or returns false.
template <typename Body>
bool in_transaction(sqlite3* db, Body&& body) {
  // IMMEDIATE takes SQLite's write lock when the transaction begins, not at its first write, so
  // another writer cannot slip in between the reads and writes of body.
  sqlite::exec(db, "BEGIN IMMEDIATE");
  bool ok = false;
  try {
    ok = body();
  } catch (...) {
    // The rollback's own result is ignored and the first exception is rethrown, so the logged
    // failure is the one that broke the body.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (!ok) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  sqlite::exec(db, "COMMIT");
  return true;
}

// The last column counts the printer's unfinished jobs. read_printer reads it as column 12, so any
// column added here shifts those indexes.
constexpr const char* kPrinterColumns =
    "SELECT name, port, driver, comment, location, print_processor, datatype, attributes, priority,"
    " status, is_default, devmode,"
    " (SELECT COUNT(*) FROM jobs WHERE jobs.printer = printers.name AND finished = 0) FROM printers";

// The column indexes follow kPrinterColumns exactly. Integers are narrowed back to DWORD because
// they were widened with number() when written.
PrinterRow read_printer(const Statement& s) {
  PrinterRow r;
  r.name = s.column_text(0);
  r.port = s.column_text(1);
  r.driver = s.column_text(2);
  r.comment = s.column_text(3);
  r.location = s.column_text(4);
  r.print_processor = s.column_text(5);
  r.datatype = s.column_text(6);
  r.attributes = static_cast<DWORD>(s.column_int(7));
  r.priority = static_cast<DWORD>(s.column_int(8));
  r.status = static_cast<DWORD>(s.column_int(9));
  r.is_default = s.column_int(10) != 0;
  r.devmode = s.column_blob(11);
  r.jobs = static_cast<DWORD>(s.column_int(12));
  return r;
}

constexpr const char* kJobColumns =
    "SELECT id, printer, document, datatype, user, uid, status, status_text, priority, total_pages,"
    " pages_printed, size, submitted_ms, devmode, finished, succeeded FROM jobs";

// The indexes follow kJobColumns. position is not a column; only jobs() sets it.
JobRow read_job(const Statement& s) {
  JobRow j;
  j.id = static_cast<DWORD>(s.column_int(0));
  j.printer = s.column_text(1);
  j.document = s.column_text(2);
  j.datatype = s.column_text(3);
  j.user = s.column_text(4);
  j.uid = static_cast<uid_t>(s.column_int(5));
  j.status = static_cast<DWORD>(s.column_int(6));
  j.status_text = s.column_text(7);
  j.priority = static_cast<DWORD>(s.column_int(8));
  j.total_pages = static_cast<DWORD>(s.column_int(9));
  j.pages_printed = static_cast<DWORD>(s.column_int(10));
  j.size = static_cast<std::uint64_t>(s.column_int(11));
  j.submitted_ms = s.column_int(12);
  j.devmode = s.column_blob(13);
  j.finished = s.column_int(14) != 0;
  j.succeeded = s.column_int(15) != 0;
  return j;
}

PortRow read_port(const Statement& s) {
  PortRow p;
  p.name = s.column_text(0);
  p.monitor = s.column_text(1);
  p.description = s.column_text(2);
  p.status = static_cast<DWORD>(s.column_int(3));
  p.status_text = s.column_text(4);
  p.severity = static_cast<DWORD>(s.column_int(5));
  return p;
}

// read_port's indexes follow this column order.
constexpr const char* kPortColumns = "SELECT name, monitor, description, status, status_text, severity FROM ports";

}  // namespace

// sqlite3_close treats a null handle as a no-op, so it is harmless when db_ holds none.
Store::~Store() { sqlite3_close(db_); }

bool Store::open(const std::string& path, std::string& error) {
  try {
    db_ = sqlite::open_store(path, sqlite::StoreSchema{kSchema, kSchemaVersion, true});
    return true;
  } catch (const sqlite::Failure& failure) {
    // Masking with 0xFF keeps the primary result code, so extended codes built on SQLITE_NOTADB
    // match too. Any other failure reads as the path, SQLite's text for the code and, when errno
    // was set, the system's text in brackets.
    error = (failure.result & 0xFF) == SQLITE_NOTADB
                ? path + " is not a store this version can use (damaged, or written by a newer version)"
                : path + ": " + sqlite3_errstr(failure.result) +
                      (failure.system_error != 0 ? std::string(" (") + std::strerror(failure.system_error) + ")" : "");
    return false;
  }
}

DWORD Store::add_printer(const PrinterRow& row) {
  // Every store method holds lock_ for its whole body, so sqlite3_changes and
  // sqlite3_last_insert_rowid read afterwards describe this call's own statement.
  std::lock_guard guard(lock_);
  return checked("adding a printer", [&]() -> DWORD {
    Statement s(db_,
                "INSERT OR IGNORE INTO printers(name, port, driver, comment, location, print_processor, datatype,"
                " attributes, priority, status, is_default, devmode) VALUES(?,?,?,?,?,?,?,?,?,?,0,?)");
    // is_default is always inserted as 0, so a new printer becomes the default only through
    // set_default_printer.
    s.bind_all(row.name, row.port, row.driver, row.comment, row.location, row.print_processor, row.datatype,
               number(row.attributes), number(row.priority), number(row.status), blob(row.devmode));
    s.run();
    // INSERT OR IGNORE turns a name already present, in any letter case, into zero changes. That
    // gives ERROR_PRINTER_ALREADY_EXISTS rather than a thrown failure.
    return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_PRINTER_ALREADY_EXISTS;
  });
}

DWORD Store::delete_printer(const std::string& name) {
  std::lock_guard guard(lock_);
  return checked("deleting a printer", [&]() -> DWORD {
    // The printer's data and every job on it, finished or not, are deleted only when its row
    // existed. Returning false rolls back and the caller gets ERROR_INVALID_PRINTER_NAME.
    bool deleted = in_transaction(db_, [&] {
      Statement del(db_, "DELETE FROM printers WHERE name = ?");
      del.bind_all(name).run();
      if (sqlite3_changes(db_) != 1) return false;
      Statement(db_, "DELETE FROM printer_data WHERE printer = ?").bind_all(name).run();
      Statement(db_, "DELETE FROM jobs WHERE printer = ?").bind_all(name).run();
      return true;
    });
    return deleted ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
  });
}

std::optional<PrinterRow> Store::printer(const std::string& name) {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::optional<PrinterRow>>("reading a printer", [&]() -> std::optional<PrinterRow> {
    // The filter is appended after "FROM printers", which ends kPrinterColumns.
    Statement s(db_, (std::string(kPrinterColumns) + " WHERE name = ?").c_str());
    if (!s.bind_all(name).step()) return std::nullopt;
    return read_printer(s);
  });
}

std::vector<PrinterRow> Store::printers() {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::vector<PrinterRow>>("listing printers", [&] {
    // ORDER BY name follows the column's NOCASE collation, so letter case does not split the list.
    Statement s(db_, (std::string(kPrinterColumns) + " ORDER BY name").c_str());
    std::vector<PrinterRow> rows;
    while (s.step()) rows.push_back(read_printer(s));
    return rows;
  });
}

DWORD Store::set_printer_status(const std::string& name, DWORD status) {
  std::lock_guard guard(lock_);
  return checked("setting a printer's status", [&]() -> DWORD {
    Statement(db_, "UPDATE printers SET status = ? WHERE name = ?").bind_all(number(status), name).run();
    // In SQLite, sqlite3_changes for an UPDATE counts the rows matched. Setting the status a
    // printer already has still returns ERROR_SUCCESS.
    return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
  });
}

DWORD Store::set_default_printer(const std::string& name) {
  std::lock_guard guard(lock_);
  return checked("setting the default printer", [&]() -> DWORD {
    bool set = in_transaction(db_, [&] {
      // Clearing every flag first keeps at most one printer marked as default. When the name
      // matches none, the rollback restores the previous default.
      Statement(db_, "UPDATE printers SET is_default = 0").run();
      Statement(db_, "UPDATE printers SET is_default = 1 WHERE name = ?").bind_all(name).run();
      // sqlite3_changes here reflects only the second UPDATE, so 1 means the named printer exists.
      return sqlite3_changes(db_) == 1;
    });
    return set ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
  });
}

DWORD Store::get_value(const std::string& printer, const std::string& name, PrinterValue& out) {
  std::lock_guard guard(lock_);
  return checked("reading printer data", [&]() -> DWORD {
    Statement s(db_, "SELECT type, data FROM printer_data WHERE printer = ? AND name = ?");
    // A value that was never set gives ERROR_FILE_NOT_FOUND, and out is left untouched.
    if (!s.bind_all(printer, name).step()) return ERROR_FILE_NOT_FOUND;
    out.type = static_cast<DWORD>(s.column_int(0));
    out.data = s.column_blob(1);
    return ERROR_SUCCESS;
  });
}

DWORD Store::set_value(const std::string& printer, const std::string& name, const PrinterValue& value) {
  std::lock_guard guard(lock_);
  return checked("writing printer data", [&]() -> DWORD {
    // INSERT OR REPLACE overwrites the type and data of an existing name. Nothing here checks that
    // the printer itself exists.
    Statement(db_, "INSERT OR REPLACE INTO printer_data(printer, name, type, data) VALUES(?,?,?,?)")
        .bind_all(printer, name, number(value.type), blob(value.data))
        .run();
    return ERROR_SUCCESS;
  });
}

void Store::upsert_port(const PortRow& row) {
  std::lock_guard guard(lock_);
  // The Win32 code is discarded, so a failure here leaves only the log line.
  checked("recording a port", [&]() -> DWORD {
    // On conflict only monitor and description are refreshed. A known port keeps the status, text
    // and severity set through set_port_status.
    Statement(db_,
              "INSERT INTO ports(name, monitor, description) VALUES(?,?,?)"
              " ON CONFLICT(name) DO UPDATE SET monitor = excluded.monitor, description = excluded.description")
        .bind_all(row.name, row.monitor, row.description)
        .run();
    return ERROR_SUCCESS;
  });
}

std::optional<PortRow> Store::port(const std::string& name) {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::optional<PortRow>>("reading a port", [&]() -> std::optional<PortRow> {
    Statement s(db_, (std::string(kPortColumns) + " WHERE name = ?").c_str());
    if (!s.bind_all(name).step()) return std::nullopt;
    return read_port(s);
  });
}

std::vector<PortRow> Store::ports() {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::vector<PortRow>>("listing ports", [&] {
    Statement s(db_, (std::string(kPortColumns) + " ORDER BY name").c_str());
    std::vector<PortRow> rows;
    while (s.step()) rows.push_back(read_port(s));
    return rows;
  });
}

DWORD Store::set_port_status(const std::string& name, DWORD status, const std::string& text, DWORD severity) {
  std::lock_guard guard(lock_);
  return checked("setting a port's status", [&]() -> DWORD {
    Statement(db_, "UPDATE ports SET status = ?, status_text = ?, severity = ? WHERE name = ?")
        .bind_all(number(status), text, number(severity), name)
        .run();
    // Unknown names give ERROR_UNKNOWN_PORT. A port must be recorded by upsert_port before its
    // status can be set.
    return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_UNKNOWN_PORT;
  });
}

DWORD Store::insert_job(JobRow& row) {
  std::lock_guard guard(lock_);
  return checked("adding a job", [&]() -> DWORD {
    // The page counts, size, finished and succeeded columns take their defaults of 0.
    Statement(db_,
              "INSERT INTO jobs(printer, document, datatype, user, uid, status, status_text, priority,"
              " submitted_ms, devmode) VALUES(?,?,?,?,?,?,?,?,?,?)")
        .bind_all(row.printer, row.document, row.datatype, row.user, std::int64_t{row.uid}, number(row.status),
                  row.status_text, number(row.priority), row.submitted_ms, blob(row.devmode))
        .run();
    // The new id is written into the caller's row only after the insert succeeded. A failure
    // leaves row.id unchanged.
    row.id = static_cast<DWORD>(sqlite3_last_insert_rowid(db_));
    return ERROR_SUCCESS;
  });
}

std::optional<JobRow> Store::job(DWORD id) {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::optional<JobRow>>("reading a job", [&]() -> std::optional<JobRow> {
    Statement s(db_, (std::string(kJobColumns) + " WHERE id = ?").c_str());
    if (!s.bind_all(number(id)).step()) return std::nullopt;
    return read_job(s);
  });
}

std::vector<JobRow> Store::jobs(const std::string& printer) {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::vector<JobRow>>("listing jobs", [&] {
    Statement s(db_, (std::string(kJobColumns) + " WHERE printer = ? AND finished = 0 ORDER BY id").c_str());
    s.bind_all(printer);
    std::vector<JobRow> rows;
    while (s.step()) {
      rows.push_back(read_job(s));
      // position is 1-based in id order among the printer's unfinished jobs, so the third one
      // listed gets 3.
      rows.back().position = static_cast<DWORD>(rows.size());
    }
    return rows;
  });
}

DWORD Store::update_job(const JobRow& row, Durability durability) {
  std::lock_guard guard(lock_);
  return checked("updating a job", [&]() -> DWORD {
    // The connection flushes every commit; this one alone may skip it.
    struct Relaxed {
      sqlite3* db;
      explicit Relaxed(sqlite3* d) : db(d) { sqlite::exec(db, "PRAGMA synchronous=NORMAL"); }
      // Only sets the connection's mode: nothing that can fail on a disk.
      ~Relaxed() { sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr); }
    };
    std::optional<Relaxed> relaxed;
    if (durability == Durability::survives_restart) relaxed.emplace(db_);
    Statement(db_,
              "UPDATE jobs SET document = ?, status = ?, status_text = ?, priority = ?, total_pages = ?,"
              " pages_printed = ?, size = ? WHERE id = ? AND finished = 0")
        .bind_all(row.document, number(row.status), row.status_text, number(row.priority), number(row.total_pages),
                  number(row.pages_printed), static_cast<std::int64_t>(row.size), number(row.id))
        .run();
    // "finished = 0" refuses a finished job, so both a finished job and an unknown id give
    // ERROR_INVALID_PARAMETER.
    return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  });
}

DWORD Store::finish_job(DWORD id, bool succeeded) {
  std::lock_guard guard(lock_);
  return checked("finishing a job", [&]() -> DWORD {
    // The devmode is dropped once a job finishes; only its outcome is kept.
    Statement(db_, "UPDATE jobs SET finished = 1, succeeded = ?, devmode = NULL WHERE id = ? AND finished = 0")
        .bind_all(std::int64_t{succeeded ? 1 : 0}, number(id))
        .run();
    // When no unfinished job matched, the call returns before anything is pruned.
    if (sqlite3_changes(db_) != 1) return ERROR_INVALID_PARAMETER;
    // Outcomes are kept for the last jobs only.
    Statement(db_, "DELETE FROM jobs WHERE finished = 1 AND id < ? - 1000").bind_all(number(id)).run();
    return ERROR_SUCCESS;
  });
}

std::optional<JobRow> Store::next_job(const std::string& printer) {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::optional<JobRow>>("finding the next job", [&]() -> std::optional<JobRow> {
    Statement s(
        db_, (std::string(kJobColumns) + " WHERE printer = ? AND finished = 0 AND (status & ?) = 0 ORDER BY id LIMIT 1")
                 .c_str());
    // A job with any of these bits set is skipped. The lowest remaining id wins, so jobs leave in
    // submission order whatever their priority.
    constexpr std::int64_t kNotReady =
        JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_SPOOLING | JOB_STATUS_PRINTED;
    if (!s.bind_all(printer, kNotReady).step()) return std::nullopt;
    return read_job(s);
  });
}

std::vector<DWORD> Store::spooling_jobs() {
  std::lock_guard guard(lock_);
  return read_or_nothing<std::vector<DWORD>>("listing spooling jobs", [&] {
    // Only unfinished jobs whose status still carries JOB_STATUS_SPOOLING are listed, with no
    // order or printer filter.
    Statement s(db_, "SELECT id FROM jobs WHERE finished = 0 AND (status & ?) != 0");
    s.bind_all(std::int64_t{JOB_STATUS_SPOOLING});
    std::vector<DWORD> ids;
    while (s.step()) ids.push_back(static_cast<DWORD>(s.column_int(0)));
    return ids;
  });
}

}  // namespace orvena::spoold
