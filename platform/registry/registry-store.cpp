// The registry store: the SQLite database $ORVENA_ROOT/var/registry.db (created on first
// use, owner-only), its schema, the process's connection and lock, and transactions.
#include "platform/registry/registry-private.h"

#include <sqlite3.h>

#include "platform/base/runtime-root.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orvena::registry {
namespace {

// Keys form a tree by parent id; the four roots are fixed rows under parent 0. Ids are
// never reused, so a handle to a deleted key cannot come to name a new one. Names are
// kept as given and matched by their upper-cased form. Values keep the order in which
// they were first set (seq).
constexpr const char* kSchema = R"sql(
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

std::string store_folder() {
  std::string folder = runtime_root();
  // The root is reachable by every user (it holds the spooler's socket); var holds
  // only state databases that no one but their owner reads, so it is 0700.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw Failure{win32_error_from_errno(errno)};
  folder += "/var";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw Failure{win32_error_from_errno(errno)};
  return folder;
}

// Every committed change is synced (synchronous=FULL): RegFlushKey has nothing left to do.
sqlite3* open_registry() { return sqlite::open_store(store_folder() + "/registry.db", sqlite::StoreSchema{kSchema}); }

}  // namespace

Session::Session(bool write) : lock_(store().lock) {
  Store& s = store();
  // A connection inherited through fork must not be used, nor closed (closing could
  // checkpoint under the parent's feet): the child leaves it and opens its own.
  if (s.db != nullptr && s.opener != ::getpid()) s.db = nullptr;
  if (s.db == nullptr) {
    s.db = open_registry();
    s.opener = ::getpid();
  }
  if (s.depth == 0) {
    // A writer takes the write lock up front: upgrading a read transaction later could
    // fail at once with a busy snapshot instead of waiting for the other writer.
    sqlite::exec(s.db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    outermost_ = true;
  } else {
    sqlite::exec(s.db, "SAVEPOINT nested");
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
  sqlite::exec(store().db, outermost_ ? "COMMIT" : "RELEASE nested");
  committed_ = true;
}

Statement Session::query(const char* sql) { return Statement(store().db, sql); }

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
