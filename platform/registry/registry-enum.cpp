// Enumeration and key information: RegEnumKeyExW, RegEnumValueW and RegQueryInfoKeyW.
#include "platform/registry/registry-private.h"

#include "platform/base/wide-string.h"

#include <algorithm>

namespace orvena::registry {
namespace {

// Copies a name with its terminator into a caller's buffer of *capacity characters;
// *capacity then holds the name's length. A short buffer gets ERROR_MORE_DATA and
// keeps its size, as on Windows.
LONG deliver_name(const std::string& utf8, LPWSTR buffer, LPDWORD capacity) {
  // Implements enumeration and key information for the registry API on top of the store. Each call
  // resolves the handle with the right it needs, reads inside a read Session after require_key,
  // and commits before writing into the caller's buffers. deliver_name and deliver_empty_class
  // follow the Windows buffer rules for names and the class string. Names are stored as UTF-8 but
  // measured and delivered as UTF-16 units.
  std::u16string name = utf8_to_utf16(utf8);
  // The buffer must also hold the terminator: "Run" needs 4, so with *capacity 3 the result is
  // ERROR_MORE_DATA and *capacity stays 3; on success it becomes 3.
  if (name.size() + 1 > *capacity) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  *capacity = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Keys carry no class: the class asked for is the empty string.
LONG deliver_empty_class(LPWSTR buffer, LPDWORD capacity) {
  if (buffer != nullptr) {
    if (capacity == nullptr) return ERROR_INVALID_PARAMETER;
    // A buffer of zero characters cannot even hold the terminator.
    if (*capacity == 0) return ERROR_MORE_DATA;
    buffer[0] = u'\0';
  }
  // The length is reported as 0 whenever a capacity is given, even with no buffer.
  if (capacity != nullptr) *capacity = 0;
  return ERROR_SUCCESS;
}

// Length in UTF-16 units: "é" is 2 UTF-8 bytes but 1 unit.
DWORD wide_size(const std::string& utf8) { return static_cast<DWORD>(utf8_to_utf16(utf8).size()); }

}  // namespace
}  // namespace orvena::registry

using namespace orvena::registry;

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return guarded([&]() -> LONG {
    // Only the name buffer is required; the class and the time are optional.
    if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
    std::int64_t key = key_of_handle(hKey, KEY_ENUMERATE_SUB_KEYS);
    Session session(false);
    require_key(session, key);
    std::optional<SubkeyEntry> entry = subkey_at(session, key, dwIndex);
    session.commit();
    // An index at or past the subkey count ends the enumeration.
    if (!entry) return ERROR_NO_MORE_ITEMS;
    if (LONG result = deliver_name(entry->name, lpName, lpcchName); result != ERROR_SUCCESS) return result;
    if (LONG result = deliver_empty_class(lpClass, lpcchClass); result != ERROR_SUCCESS) return result;
    if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = filetime_from_micros(entry->last_write);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return guarded([&]() -> LONG {
    if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
        (lpData != nullptr && lpcbData == nullptr)) {
      return ERROR_INVALID_PARAMETER;
    }
    std::int64_t key = key_of_handle(hKey, KEY_QUERY_VALUE);
    Session session(false);
    require_key(session, key);
    std::optional<StoredValue> value = value_at(session, key, dwIndex);
    session.commit();
    if (!value) return ERROR_NO_MORE_ITEMS;
    if (LONG result = deliver_name(value->name, lpValueName, lpcchValueName); result != ERROR_SUCCESS) return result;
    return deliver_value(*value, lpType, lpData, lpcbData);
  });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  return guarded([&]() -> LONG {
    if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
    // The counts and maxima all come from the same Session, so they describe one state of the key.
    std::int64_t key = key_of_handle(hKey, KEY_QUERY_VALUE);
    Session session(false);
    require_key(session, key);
    std::vector<std::string> subkeys = subkey_names(session, key);
    std::vector<StoredValue> values = all_values(session, key);
    std::int64_t last_write = last_write_of(session, key);
    session.commit();
    if (LONG result = deliver_empty_class(lpClass, lpcchClass); result != ERROR_SUCCESS) return result;
    // Name lengths are in characters without the terminator, data lengths in bytes.
    DWORD max_subkey = 0, max_value_name = 0, max_value = 0;
    for (const auto& name : subkeys) max_subkey = std::max(max_subkey, wide_size(name));
    for (const auto& value : values) {
      max_value_name = std::max(max_value_name, wide_size(value.name));
      // Sizes are those of the delivered data, which for text types includes the UTF-16
      // terminator.
      max_value = std::max(max_value, static_cast<DWORD>(value.data.size()));
    }
    if (lpcSubKeys != nullptr) *lpcSubKeys = static_cast<DWORD>(subkeys.size());
    if (lpcbMaxSubKeyLen != nullptr) *lpcbMaxSubKeyLen = max_subkey;
    // Always 0, because keys carry no class.
    if (lpcbMaxClassLen != nullptr) *lpcbMaxClassLen = 0;
    if (lpcValues != nullptr) *lpcValues = static_cast<DWORD>(values.size());
    if (lpcbMaxValueNameLen != nullptr) *lpcbMaxValueNameLen = max_value_name;
    if (lpcbMaxValueLen != nullptr) *lpcbMaxValueLen = max_value;
    if (lpcbSecurityDescriptor != nullptr) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = filetime_from_micros(last_write);
    return ERROR_SUCCESS;
  });
}
