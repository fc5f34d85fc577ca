// The registry store: the SQLite database $ORVENA_ROOT/var/registry.db (created on first
// use, owner-only), its schema, the process's connection and lock, transactions and
// statements.
#include "platform/registry/registry-private.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orvena::registry {
namespace {

constexpr std::int64_t kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

// Keys form a tree by parent id; the four roots are fixed rows under parent 0. Ids are
// never reused, so a handle to a deleted key cannot come to name a new one. Names are
// kept as given and matched by their upper-cased form. Values keep the order in which
// they were first set (seq).
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  last_write INTEGER NOT NULL,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
INSERT OR IGNORE INTO keys(id, parent, name, fold, last_write) VALUES
  (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT', 0),
  (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 0),
  (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 0),
  (4, 0, 'HKEY_USERS', 'HKEY_USERS', 0);
INSERT OR IGNORE INTO meta(name, value) VALUES ('schema_version', 1);
)sql";

struct Store {
  std::recursive_mutex lock;
  sqlite3* db = nullptr;
  pid_t opener = 0;  // the process that opened db
  int depth = 0;     // open sessions of the thread holding the lock
};

// Never destroyed: a Reg* call from another static destructor must not find it gone.
Store& store() {
  static Store* const instance = new Store;
  return *instance;
}

DWORD code_for_errno(int err) { return win32_error_from_errno(err); }

std::string store_folder() {
  const char* root = std::getenv("ORVENA_ROOT");
  std::string folder = (root != nullptr && *root != '\0') ? root : "/var/lib/orvena";
  // The root is reachable by every user (it holds the spooler's socket); var holds
  // only state databases that no one but their owner reads, so it is 0700.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw Failure{code_for_errno(errno)};
  folder += "/var";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw Failure{code_for_errno(errno)};
  return folder;
}

// Creates the database file owner-only before SQLite opens it, whatever the umask;
// SQLite gives its -wal and -shm files the same mode.
void create_database_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw Failure{code_for_errno(errno)};
  }
  int rc = ::fchmod(fd, 0600);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw Failure{code_for_errno(err)};
}

void exec(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail_sqlite(db, rc);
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
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) fail_sqlite(db, rc);
    sqlite3_sleep(5);
  }
}

void create_schema(sqlite3* db) {
  exec(db, "BEGIN IMMEDIATE");
  try {
    exec(db, kSchema);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name = 'schema_version'", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) fail_sqlite(db, rc);
    Statement query(db, stmt);
    // A store written by a newer version may mean things this one cannot keep intact.
    if (!query.step() || query.column_int(0) > kSchemaVersion) throw Failure{ERROR_BADDB};
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

sqlite3* open_store() {
  std::string path = store_folder() + "/registry.db";
  create_database_file(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  try {
    if (rc != SQLITE_OK) fail_sqlite(db, rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    enter_wal_mode(db);
    // Every committed change survives a crash or power loss; RegFlushKey has nothing left to do.
    exec(db, "PRAGMA synchronous=FULL");
    create_schema(db);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  return db;
}

}  // namespace

[[noreturn]] void fail_sqlite(sqlite3* db, int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: throw Failure{ERROR_BUSY};
    case SQLITE_NOMEM: throw Failure{ERROR_OUTOFMEMORY};
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: throw Failure{ERROR_ACCESS_DENIED};
    case SQLITE_FULL: throw Failure{ERROR_CANTWRITE};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: throw Failure{ERROR_BADDB};
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
      int err = db != nullptr ? sqlite3_system_errno(db) : 0;
      throw Failure{err != 0 ? code_for_errno(err) : DWORD{ERROR_REGISTRY_IO_FAILED}};
    }
    default: throw Failure{ERROR_REGISTRY_IO_FAILED};
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) fail_sqlite(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data() != nullptr ? text.data() : "", text.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail_sqlite(db_, rc);
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  // A null pointer would bind SQL NULL; an empty value is an empty blob.
  static const BYTE empty = 0;
  int rc = sqlite3_bind_blob64(stmt_, index, size != 0 ? data : &empty, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail_sqlite(db_, rc);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail_sqlite(db_, rc);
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

std::vector<BYTE> Statement::column_bytes(int index, bool* is_text) const {
  *is_text = sqlite3_column_type(stmt_, index) == SQLITE_TEXT;
  const auto* data = static_cast<const BYTE*>(*is_text ? static_cast<const void*>(sqlite3_column_text(stmt_, index))
                                                        : sqlite3_column_blob(stmt_, index));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  return data != nullptr ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>();
}

Session::Session(bool write) : lock_(store().lock) {
  Store& s = store();
  // A connection inherited through fork must not be used, nor closed (closing could
  // checkpoint under the parent's feet): the child leaves it and opens its own.
  if (s.db != nullptr && s.opener != ::getpid()) s.db = nullptr;
  if (s.db == nullptr) {
    s.db = open_store();
    s.opener = ::getpid();
  }
  if (s.depth == 0) {
    // A writer takes the write lock up front: upgrading a read transaction later could
    // fail at once with a busy snapshot instead of waiting for the other writer.
    exec(s.db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    outermost_ = true;
  } else {
    exec(s.db, "SAVEPOINT nested");
  }
  ++s.depth;
}

Session::~Session() {
  Store& s = store();
  --s.depth;
  if (!committed_) {
    sqlite3_exec(s.db, outermost_ ? "ROLLBACK" : "ROLLBACK TO nested; RELEASE nested", nullptr, nullptr, nullptr);
  }
}

void Session::commit() {
  exec(store().db, outermost_ ? "COMMIT" : "RELEASE nested");
  committed_ = true;
}

Statement Session::query(const char* sql) {
  sqlite3* db = store().db;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) fail_sqlite(db, rc);
  return Statement(db, stmt);
}

std::int64_t Session::now() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace orvena::registry

void registry_close_store() {
  using namespace orvena::registry;
  Store& s = store();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.depth == 0 && s.db != nullptr) {
    sqlite3_close_v2(s.db);
    s.db = nullptr;
  }
}
