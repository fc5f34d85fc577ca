// Keys: RegOpenKeyExW, RegCreateKeyExW, RegCloseKey, RegDeleteKeyW, RegDeleteTreeW and
// RegFlushKey.
#include "platform/registry/registry-private.h"

namespace orvena::registry {
namespace {

constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;

// The rights a new handle carries: generic rights mapped to key rights, the view
// flags (which mean nothing here) dropped. Keys have no security of their own: whoever
// can open the store is granted what they ask.
REGSAM granted_access(REGSAM desired) {
  REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | kGenericRead | kGenericWrite |
                              kGenericExecute | kGenericAll | MAXIMUM_ALLOWED);
  if (desired & (kGenericRead | kGenericExecute)) access |= KEY_READ;
  if (desired & kGenericWrite) access |= KEY_WRITE;
  if (desired & (kGenericAll | MAXIMUM_ALLOWED)) access |= KEY_ALL_ACCESS;
  return access;
}

bool is_root_key(std::int64_t key) { return key >= kRootClassesRoot && key <= kRootUsers; }

// The key a subkey path names below an existing key: Failure ERROR_KEY_DELETED when the
// base is gone, ERROR_FILE_NOT_FOUND when the path leads nowhere.
std::int64_t existing_key(Session& session, std::int64_t base, const KeyPath& path) {
  require_key(session, base);
  auto key = find_key(session, base, path);
  if (!key) throw Failure{ERROR_FILE_NOT_FOUND};
  return *key;
}

}  // namespace
}  // namespace orvena::registry

using namespace orvena::registry;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
  return guarded([&]() -> LONG {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::int64_t base = key_of_handle(hKey, 0);
    KeyPath path = split_key_path(lpSubKey);
    if (path.empty() && is_predefined(hKey)) {
      *phkResult = hKey;
      return ERROR_SUCCESS;
    }
    Session session(false);
    std::int64_t key = existing_key(session, base, path);
    session.commit();
    *phkResult = new_handle(key, granted_access(samDesired));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  return guarded([&]() -> LONG {
    if (phkResult == nullptr || lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // Every key is kept on disk; volatile keys have no meaning in this store.
    if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
    std::int64_t base = key_of_handle(hKey, 0);
    KeyPath path = split_key_path(lpSubKey);
    if (path.empty() && is_predefined(hKey)) {
      *phkResult = hKey;
      if (lpdwDisposition != nullptr) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
      return ERROR_SUCCESS;
    }
    Session session(true);
    require_key(session, base);
    std::optional<std::int64_t> key = find_key(session, base, path);
    bool created = false;
    if (!key) {
      key_of_handle(hKey, KEY_CREATE_SUB_KEY);
      key = create_key(session, base, path, &created);
    }
    session.commit();
    *phkResult = new_handle(*key, granted_access(samDesired));
    if (lpdwDisposition != nullptr) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY hKey) {
  return guarded([&]() -> LONG {
    if (is_predefined(hKey)) return ERROR_SUCCESS;
    return close_handle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  return guarded([&]() -> LONG {
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    KeyPath path = split_key_path(lpSubKey);
    // Deleting the handle's own key needs the right to delete it.
    std::int64_t base = key_of_handle(hKey, path.empty() ? DELETE : 0);
    Session session(true);
    std::int64_t key = existing_key(session, base, path);
    // As on Windows: the roots stay, and a key with subkeys is refused rather than
    // taking its subtree with it (that is RegDeleteTreeW's job).
    if (is_root_key(key) || has_subkeys(session, key)) return ERROR_ACCESS_DENIED;
    delete_key_tree(session, key);
    session.commit();
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return guarded([&]() -> LONG {
    std::int64_t base = key_of_handle(hKey, lpSubKey == nullptr ? DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE : 0);
    KeyPath path = split_key_path(lpSubKey);
    Session session(true);
    std::int64_t key = existing_key(session, base, path);
    if (lpSubKey == nullptr) {
      clear_key(session, key);
    } else if (is_root_key(key)) {
      return ERROR_ACCESS_DENIED;
    } else {
      delete_key_tree(session, key);
    }
    session.commit();
    return ERROR_SUCCESS;
  });
}

LSTATUS RegFlushKey(HKEY hKey) {
  return guarded([&]() -> LONG {
    std::int64_t key = key_of_handle(hKey, 0);
    // Every change is durable once its call returns; only the key's existence is left to check.
    Session session(false);
    require_key(session, key);
    session.commit();
    return ERROR_SUCCESS;
  });
}
