// Internals shared by the registry's files: the store session (connection, lock and
// transaction), the key tree and value rows on it, key handles and text conversion.
#pragma once

#include "platform/registry/registry.h"
#include "platform/registry/sqlite-store.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvena::registry {

// A registry failure carried to the entry point, which returns its code.
struct Failure {
  explicit Failure(DWORD error) : code(static_cast<LONG>(error)) {}
  LONG code;
};

// The code a failed store call gives a caller.
inline LONG registry_error(const sqlite::Failure& failure) {
  return static_cast<LONG>(sqlite::win32_error(failure, ERROR_REGISTRY_IO_FAILED));
}

// Runs the body of an entry point: a Failure becomes its code (a store failure the code
// registry_error gives it), running out of memory
// ERROR_OUTOFMEMORY and anything else ERROR_REGISTRY_IO_FAILED, so no exception leaves a
// Reg* function.
template <typename Body>
LONG guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const Failure& failure) {
    return failure.code;
  } catch (const sqlite::Failure& failure) {
    return registry_error(failure);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// ---- text (registry-text.cpp) ----

// UTF-16 to UTF-8; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16(std::u16string_view text);
// UTF-8 to UTF-16; nullopt when the bytes are not valid UTF-8.
std::optional<std::u16string> utf16_from_utf8(std::string_view text);

// A key or value name as stored (UTF-8) and in the upper-cased form names are matched
// by, so that lookups ignore case and keys keep their spelling.
struct Name {
  std::string text;
  std::string fold;
};
// Failure ERROR_INVALID_PARAMETER for text that is not valid UTF-16.
Name make_name(std::u16string_view text);

// ---- store (registry-store.cpp) ----

constexpr std::int64_t kRootClassesRoot = 1;
constexpr std::int64_t kRootCurrentUser = 2;
constexpr std::int64_t kRootLocalMachine = 3;
constexpr std::int64_t kRootUsers = 4;

using sqlite::Statement;

// Holds the process's store lock and a transaction (a savepoint when nested) for its
// lifetime; commit() makes its changes durable, destruction without commit undoes them.
class Session {
 public:
  explicit Session(bool write);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  void commit();
  Statement query(const char* sql);
  // Microseconds since the epoch, stamped on keys as their last write time.
  static std::int64_t now();

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  bool committed_ = false;
  bool outermost_ = false;
};

// ---- key tree (registry-tree.cpp) ----

// A key path split into its names; empty means the key itself.
using KeyPath = std::vector<Name>;

// Splits a wide subkey path at backslashes ("A\B\"): Failure ERROR_INVALID_PARAMETER for an
// empty name inside it, a leading backslash, a name over 255 characters or bad UTF-16.
KeyPath split_key_path(LPCWSTR sub_key);
// Throws ERROR_KEY_DELETED unless the key still exists.
void require_key(Session& session, std::int64_t key);
std::optional<std::int64_t> find_key(Session& session, std::int64_t from, const KeyPath& path);
// Finds or creates every key of the path; *created tells whether the last one is new.
std::int64_t create_key(Session& session, std::int64_t from, const KeyPath& path, bool* created);
bool has_subkeys(Session& session, std::int64_t key);
// The index-th subkey in case-insensitive name order: its name and last write time.
struct SubkeyEntry {
  std::string name;
  std::int64_t last_write = 0;
};
std::optional<SubkeyEntry> subkey_at(Session& session, std::int64_t key, DWORD index);
std::vector<std::string> subkey_names(Session& session, std::int64_t key);
// The subkeys in that order with their ids, in one query (walking a tree).
struct SubkeyId {
  std::string name;
  std::int64_t key = 0;
};
std::vector<SubkeyId> subkeys_of(Session& session, std::int64_t key);
// Deletes the key, its values and every key below it.
void delete_key_tree(Session& session, std::int64_t key);
// Deletes every subkey and value of the key, keeping the key.
void clear_key(Session& session, std::int64_t key);
void touch_key(Session& session, std::int64_t key);
std::int64_t parent_of(Session& session, std::int64_t key);
std::int64_t last_write_of(Session& session, std::int64_t key);
FILETIME filetime_from_micros(std::int64_t micros);

// ---- values (registry-data.cpp, registry-values.cpp) ----

// A value as callers see it: its name (UTF-8), its type and its bytes, text types as
// UTF-16 with their terminator.
struct StoredValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
std::optional<StoredValue> read_value(Session& session, std::int64_t key, const Name& name);
void write_value(Session& session, std::int64_t key, const Name& name, DWORD type, const BYTE* data,
                 DWORD size);
bool remove_value(Session& session, std::int64_t key, const Name& name);
// Hands a value to a caller the Windows way: the type when asked; with a size pointer and
// no buffer, the size; with a buffer too small, the size and ERROR_MORE_DATA.
LONG deliver_value(const StoredValue& value, LPDWORD type, LPBYTE data, LPDWORD size);
// The index-th value in the order values were first set, or nullopt past the last.
std::optional<StoredValue> value_at(Session& session, std::int64_t key, DWORD index);
// Every value of the key, in that order.
std::vector<StoredValue> all_values(Session& session, std::int64_t key);

// ---- handles (registry-handles.cpp) ----

// The key a handle refers to, after checking that the handle is live and carries
// every right in `needed`: Failure ERROR_INVALID_HANDLE or ERROR_ACCESS_DENIED.
std::int64_t key_of_handle(HKEY handle, REGSAM needed);
bool is_predefined(HKEY handle);
HKEY new_handle(std::int64_t key, REGSAM access);
bool close_handle(HKEY handle);

}  // namespace orvena::registry
