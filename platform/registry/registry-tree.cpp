// The key tree in the store: key paths, lookup and creation along a path, subkey
// listing, deletion of keys with everything below them, and last write times.
#include "platform/registry/registry-private.h"

namespace orvena::registry {
namespace {

// The limit counts UTF-16 units of one path component, so a 256-unit name fails with
// ERROR_INVALID_PARAMETER before any conversion.
constexpr std::size_t kMaxKeyNameLength = 255;

// Deletes the values of the key and of every key below it, and those keys; the key
// itself too unless keep_key.
void delete_below(Session& session, std::int64_t key, bool keep_key) {
  // Values are deleted first because the recursive walk finds the subtree through the key rows;
  // deleting keys first would leave their values unreachable.
  session
      .query(
          "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
          "DELETE FROM vals WHERE key IN sub")
      .bind(1, key)
      .run();
  // With keep_key only the key's own row is spared: for key 7 with subtree {7, 12, 15}, rows 12
  // and 15 go and 7 stays.
  session
      .query(
          "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
          "DELETE FROM keys WHERE id IN sub AND (?2 = 0 OR id <> ?1)")
      .bind(1, key)
      .bind(2, keep_key ? 1 : 0)
      .run();
}

// Matching on the upper-cased fold makes lookup ignore case, and UNIQUE(parent, fold) leaves at
// most one row to step to.
std::optional<std::int64_t> find_child(Session& session, std::int64_t parent, const Name& name) {
  auto query = session.query("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  query.bind(1, parent).bind(2, name.fold);
  if (!query.step()) return std::nullopt;
  return query.column_int(0);
}

}  // namespace

// A null sub_key becomes an empty path, which names the key itself; "A\B\" gives [A, B], while
// "A\\B" fails on the empty name between its backslashes.
KeyPath split_key_path(LPCWSTR sub_key) {
  KeyPath path;
  std::u16string_view rest(sub_key != nullptr ? sub_key : u"");
  if (!rest.empty() && rest.front() == u'\\') throw Failure{ERROR_INVALID_PARAMETER};
  while (!rest.empty()) {
    std::size_t end = rest.find(u'\\');
    std::u16string_view name = rest.substr(0, end);
    if (name.empty() || name.size() > kMaxKeyNameLength) throw Failure{ERROR_INVALID_PARAMETER};
    path.push_back(make_name(name));
    // One trailing backslash is accepted, as on Windows.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
  }
  return path;
}

void require_key(Session& session, std::int64_t key) {
  auto query = session.query("SELECT 1 FROM keys WHERE id = ?1");
  if (!query.bind(1, key).step()) throw Failure{ERROR_KEY_DELETED};
}

// An empty path returns `from` unchanged without checking that it still exists; any missing link
// along the way gives nullopt.
std::optional<std::int64_t> find_key(Session& session, std::int64_t from, const KeyPath& path) {
  std::int64_t key = from;
  for (const auto& name : path) {
    auto child = find_child(session, key, name);
    if (!child) return std::nullopt;
    key = *child;
  }
  return key;
}

// Each step overwrites *created, so it ends up describing only the last component, and an empty
// path leaves it false.
std::int64_t create_key(Session& session, std::int64_t from, const KeyPath& path, bool* created) {
  std::int64_t key = from;
  *created = false;
  for (const auto& name : path) {
    auto child = find_child(session, key, name);
    *created = !child;
    if (child) {
      key = *child;
      continue;
    }
    // A new key is stamped with the current time, and its parent is touched below because gaining
    // a subkey counts as a write to it.
    std::int64_t now = Session::now();
    auto insert = session.query("INSERT INTO keys(parent, name, fold, last_write) VALUES (?1, ?2, ?3, ?4) RETURNING id");
    insert.bind(1, key).bind(2, name.text).bind(3, name.fold).bind(4, now);
    // A successful insert with RETURNING yields exactly one row, so no row is reported as
    // ERROR_CANTWRITE.
    if (!insert.step()) throw Failure{ERROR_CANTWRITE};
    std::int64_t id = insert.column_int(0);
    // After the id has been read, the statement is stepped on to its end.
    insert.run();
    touch_key(session, key);
    key = id;
  }
  return key;
}

bool has_subkeys(Session& session, std::int64_t key) {
  return session.query("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1").bind(1, key).step();
}

std::optional<SubkeyEntry> subkey_at(Session& session, std::int64_t key, DWORD index) {
  // OFFSET picks the index-th subkey in fold order, and an index past the last gives no row; each
  // call reruns the query, whereas subkeys_of lists them all in one.
  auto query = session.query("SELECT name, last_write FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  query.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!query.step()) return std::nullopt;
  return SubkeyEntry{query.column_text(0), query.column_int(1)};
}

std::vector<std::string> subkey_names(Session& session, std::int64_t key) {
  std::vector<std::string> names;
  auto query = session.query("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
  query.bind(1, key);
  while (query.step()) names.push_back(query.column_text(0));
  return names;
}

std::vector<SubkeyId> subkeys_of(Session& session, std::int64_t key) {
  std::vector<SubkeyId> subkeys;
  auto query = session.query("SELECT name, id FROM keys WHERE parent = ?1 ORDER BY fold");
  query.bind(1, key);
  while (query.step()) subkeys.push_back(SubkeyId{query.column_text(0), query.column_int(1)});
  return subkeys;
}

void delete_key_tree(Session& session, std::int64_t key) {
  // The parent is read before the rows are deleted, and parent_of throws ERROR_KEY_DELETED for a
  // missing key, so nothing is removed in that case.
  std::int64_t parent = parent_of(session, key);
  delete_below(session, key, false);
  touch_key(session, parent);
}

void clear_key(Session& session, std::int64_t key) {
  // The cleared key is touched itself, since its contents changed while the key stays.
  delete_below(session, key, true);
  touch_key(session, key);
}

void touch_key(Session& session, std::int64_t key) {
  session.query("UPDATE keys SET last_write = ?1 WHERE id = ?2").bind(1, Session::now()).bind(2, key).run();
}

std::int64_t parent_of(Session& session, std::int64_t key) {
  auto query = session.query("SELECT parent FROM keys WHERE id = ?1");
  if (!query.bind(1, key).step()) throw Failure{ERROR_KEY_DELETED};
  return query.column_int(0);
}

std::int64_t last_write_of(Session& session, std::int64_t key) {
  auto query = session.query("SELECT last_write FROM keys WHERE id = ?1");
  if (!query.bind(1, key).step()) throw Failure{ERROR_KEY_DELETED};
  return query.column_int(0);
}

FILETIME filetime_from_micros(std::int64_t micros) {
  // FILETIME counts 100 ns intervals since 1601-01-01.
  constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;
  // Microseconds times 10 gives 100 ns ticks; micros 0, the Unix epoch, gives 116444736000000000,
  // the tick count of 1970-01-01 from 1601.
  std::uint64_t ticks = static_cast<std::uint64_t>(micros) * 10 + kEpochDifference;
  // The low 32 bits go first and the high 32 bits second, the FILETIME field order.
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace orvena::registry
