// SQLite helpers shared by the registry and the spooler's store: the owner-only database
// file, opening in WAL mode with a schema version, checked statements and error codes.
#include "platform/registry/sqlite-store.h"

#include "platform/base/win32-errors.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvena::sqlite {
namespace {

constexpr int kBusyTimeoutMs = 10000;

// Creates the database file owner-only before SQLite opens it, whatever the umask;
// SQLite gives its -wal and -shm files the same mode.
void create_database_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw Failure{SQLITE_CANTOPEN, errno};
  }
  int rc = ::fchmod(fd, 0600);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw Failure{SQLITE_CANTOPEN, err};
}

// Switching a new database to WAL needs its exclusive lock. Two processes creating the
// store at once can each hold the shared lock the other waits for; SQLite then reports
// busy at once instead of calling the busy handler (waiting would deadlock), so the
// switch is retried here within the same time bound.
void enter_wal_mode(sqlite3* db) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) fail(db, rc);
    sqlite3_sleep(5);
  }
}

void create_schema(sqlite3* db, const StoreSchema& schema) {
  exec(db, "BEGIN IMMEDIATE");
  try {
    exec(db, "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    exec(db, schema.sql);
    Statement mark(db, "INSERT OR IGNORE INTO meta(name, value) VALUES ('schema_version', ?1)");
    mark.bind(1, schema.version).run();
    Statement query(db, "SELECT value FROM meta WHERE name = 'schema_version'");
    if (!query.step() || query.column_int(0) > schema.version) throw Failure{SQLITE_NOTADB, 0};
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace

[[noreturn]] void fail(sqlite3* db, int result) { throw Failure{result, db != nullptr ? sqlite3_system_errno(db) : 0}; }

DWORD win32_error(const Failure& failure, DWORD otherwise) {
  switch (failure.result & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOMEM: return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_FULL: return ERROR_CANTWRITE;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: return failure.system_error != 0 ? win32_error_from_errno(failure.system_error) : otherwise;
    default: return otherwise;
  }
}

void exec(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db, rc);
}

sqlite3* open_store(const std::string& path, const StoreSchema& schema) {
  create_database_file(path);
  sqlite3* db = nullptr;
  int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (schema.serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  try {
    if (rc != SQLITE_OK) fail(db, rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    enter_wal_mode(db);
    // Every committed change survives a crash or power loss.
    exec(db, "PRAGMA synchronous=FULL");
    create_schema(db, schema);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  return db;
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data() != nullptr ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  // A null pointer would bind SQL NULL; an empty value is an empty blob.
  static const BYTE empty = 0;
  int rc = sqlite3_bind_blob64(stmt_, index, size != 0 ? data : &empty, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

void Statement::run() {
  while (step()) {
  }
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::column_text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return std::string(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string Statement::column_blob(int index) const {
  const void* data = column_is_text(index) ? static_cast<const void*>(sqlite3_column_text(stmt_, index))
                                           : sqlite3_column_blob(stmt_, index);
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
}

bool Statement::column_is_text(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_TEXT; }

}  // namespace orvena::sqlite
