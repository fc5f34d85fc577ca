// SQLite as the platform's state stores use it (the registry and the spooler's store):
// a database file created owner-only before first use, opened in WAL mode with full
// syncs and a schema version, and prepared statements whose every call is checked.
#pragma once

#include "platform/base/win32-types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace orvena::sqlite {

// A failed SQLite call: its (extended) result code and the system errno behind it, if any.
struct Failure {
  int result = 0;
  int system_error = 0;
};

// Throws the Failure of a result code on db (which may be null).
[[noreturn]] void fail(sqlite3* db, int result);

// The Win32 code for a failure; `otherwise` for errors without a better match.
DWORD win32_error(const Failure& failure, DWORD otherwise);

// Runs SQL that returns no rows.
void exec(sqlite3* db, const char* sql);

// How a store is opened: its schema (CREATE ... IF NOT EXISTS, run in one transaction on
// every open), the version that schema is, and the connection's threading mode.
struct StoreSchema {
  const char* sql = "";
  std::int64_t version = 1;
  bool serialized = false;  // SQLITE_OPEN_FULLMUTEX instead of a caller-held lock
};

// Opens (creating, mode 0600 whatever the umask) the database at path, in WAL mode with
// synchronous=FULL, and brings its schema up. A store written by a newer schema version is
// refused (Failure SQLITE_NOTADB): this one could not keep what it means intact.
// Throws Failure; nothing is left open then.
sqlite3* open_store(const std::string& path, const StoreSchema& schema);

// Bytes bound as a blob.
struct Blob {
  const void* data;
  std::size_t size;
};

// One prepared statement, finalized when it goes out of scope. Every call is checked: a
// failure throws Failure.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  // An empty value is an empty blob, never SQL NULL.
  Statement& bind_blob(int index, const void* data, std::size_t size);
  Statement& bind(int index, Blob blob) { return bind_blob(index, blob.data, blob.size); }
  // Binds the values to the parameters 1, 2, ... in order.
  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }
  // Steps once; true while a row is available.
  bool step();
  // Steps to completion of a statement that returns no rows.
  void run();
  std::int64_t column_int(int index) const;
  std::string column_text(int index) const;
  // The column's bytes (a blob's, or a text's without terminator).
  std::string column_blob(int index) const;
  bool column_is_text(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace orvena::sqlite
