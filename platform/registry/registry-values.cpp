// Values: RegSetValueExW, RegQueryValueExW and RegDeleteValueW, and the size protocol
// every call that hands out value data follows.
#include "platform/registry/registry-private.h"

#include <cstring>

namespace orvena::registry {
namespace {

constexpr std::size_t kMaxValueNameLength = 16383;

// A null name is read as the empty name; the length limit counts UTF-16 units before make_name
// converts the text.
Name value_name(LPCWSTR name) {
  std::u16string_view text(name != nullptr ? name : u"");
  if (text.size() > kMaxValueNameLength) throw Failure{ERROR_INVALID_PARAMETER};
  return make_name(text);
}

}  // namespace

// The type is written even when the call then fails: with 6 bytes stored and *size 4, the result
// is ERROR_MORE_DATA, *size becomes 6 and the buffer is left as it was.
LONG deliver_value(const StoredValue& value, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type != nullptr) *type = value.type;
  // Without a size pointer nothing is copied; RegQueryValueExW already rejects a buffer given
  // without a size.
  if (size == nullptr) return ERROR_SUCCESS;
  auto needed = static_cast<DWORD>(value.data.size());
  // No buffer asks for the size; a short buffer gets the size and nothing else.
  LONG result = ERROR_SUCCESS;
  if (data != nullptr) {
    if (*size < needed) {
      result = ERROR_MORE_DATA;
    } else if (needed != 0) {
      std::memcpy(data, value.data.data(), needed);
    }
  }
  *size = needed;
  return result;
}

}  // namespace orvena::registry

using namespace orvena::registry;

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  return guarded([&]() -> LONG {
    if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
    // The handle and the name are checked before the Session is opened, so these failures never
    // take the store lock.
    std::int64_t key = key_of_handle(hKey, KEY_SET_VALUE);
    Name name = value_name(lpValueName);
    Session session(true);
    // The handle can outlive its key, so the key is checked inside the transaction, and a deleted
    // key gives ERROR_KEY_DELETED.
    require_key(session, key);
    write_value(session, key, name, dwType, lpData, cbData);
    session.commit();
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  return guarded([&]() -> LONG {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
    std::int64_t key = key_of_handle(hKey, KEY_QUERY_VALUE);
    Name name = value_name(lpValueName);
    Session session(false);
    require_key(session, key);
    std::optional<StoredValue> value = read_value(session, key, name);
    // The read transaction ends before delivery, since delivery touches only the caller's memory.
    session.commit();
    if (!value) return ERROR_FILE_NOT_FOUND;
    return deliver_value(*value, lpType, lpData, lpcbData);
  });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return guarded([&]() -> LONG {
    std::int64_t key = key_of_handle(hKey, KEY_SET_VALUE);
    Name name = value_name(lpValueName);
    Session session(true);
    require_key(session, key);
    // Returning without commit lets the Session's destructor roll the transaction back.
    if (!remove_value(session, key, name)) return ERROR_FILE_NOT_FOUND;
    session.commit();
    return ERROR_SUCCESS;
  });
}
