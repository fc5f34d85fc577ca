// Value rows in the store: typed data in and out. Text types are kept as UTF-8 without
// their final terminator and handed back as UTF-16 with it; text that is not valid
// UTF-16 and every other type keep the caller's bytes exactly.
#include "platform/registry/registry-private.h"

#include "platform/base/wide-string.h"

#include <cstring>

namespace orvena::registry {
namespace {

bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The UTF-8 form a text value is stored in, or nullopt when its bytes must be kept as they are.
std::optional<std::string> storable_text(const BYTE* data, DWORD size) {
  if (size % 2 != 0) return std::nullopt;
  std::u16string units(size / 2, u'\0');
  if (size != 0) std::memcpy(units.data(), data, size);
  if (!units.empty() && units.back() == u'\0') units.pop_back();
  return utf8_from_utf16(units);
}

// Columns: name, type, data.
StoredValue value_from_row(const Statement& row) {
  StoredValue value;
  value.name = row.column_text(0);
  value.type = static_cast<DWORD>(row.column_int(1));
  bool is_text = row.column_is_text(2);
  std::string bytes = row.column_blob(2);
  if (is_text) {
    std::u16string units = utf8_to_utf16(bytes);
    units.push_back(u'\0');
    value.data.resize(units.size() * sizeof(char16_t));
    std::memcpy(value.data.data(), units.data(), value.data.size());
  } else {
    value.data.assign(bytes.begin(), bytes.end());
  }
  return value;
}

}  // namespace

std::optional<StoredValue> read_value(Session& session, std::int64_t key, const Name& name) {
  auto query = session.query("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
  query.bind(1, key).bind(2, name.fold);
  if (!query.step()) return std::nullopt;
  return value_from_row(query);
}

void write_value(Session& session, std::int64_t key, const Name& name, DWORD type, const BYTE* data, DWORD size) {
  // A value set again keeps its place in the enumeration and the spelling of its name.
  auto upsert = session.query(
      "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.bind(1, key).bind(2, name.text).bind(3, name.fold).bind(4, static_cast<std::int64_t>(type));
  std::optional<std::string> text = is_text_type(type) ? storable_text(data, size) : std::nullopt;
  if (text) {
    upsert.bind(5, *text);
  } else {
    upsert.bind_blob(5, data, size);
  }
  upsert.run();
  touch_key(session, key);
}

bool remove_value(Session& session, std::int64_t key, const Name& name) {
  auto query = session.query("DELETE FROM vals WHERE key = ?1 AND fold = ?2 RETURNING seq");
  query.bind(1, key).bind(2, name.fold);
  bool removed = query.step();
  query.run();
  if (removed) touch_key(session, key);
  return removed;
}

std::optional<StoredValue> value_at(Session& session, std::int64_t key, DWORD index) {
  auto query = session.query("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2");
  query.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!query.step()) return std::nullopt;
  return value_from_row(query);
}

std::vector<StoredValue> all_values(Session& session, std::int64_t key) {
  std::vector<StoredValue> values;
  auto query = session.query("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq");
  query.bind(1, key);
  while (query.step()) values.push_back(value_from_row(query));
  return values;
}

}  // namespace orvena::registry
