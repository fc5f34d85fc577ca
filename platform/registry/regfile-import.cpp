// Importing parsed .reg entries into the registry as one transaction.
#include "platform/registry/regfile.h"

#include "platform/base/error-messages.h"
#include "platform/registry/registry-private.h"

namespace orvena::registry {
namespace {

std::string error_text(LONG code) {
  const char* text = system_message_text(static_cast<DWORD>(code));
  return text != nullptr ? text : "error " + std::to_string(code);
}

LONG set_value(const RegFileEntry& entry) {
  HKEY key = nullptr;
  // Creating rather than opening lets the value land even when its key does not exist yet; the
  // handle only needs KEY_SET_VALUE.
  LONG rc = RegCreateKeyExW(entry.root, entry.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, entry.name.c_str(), 0, entry.type, entry.data.data(),
                      static_cast<DWORD>(entry.data.size()));
  RegCloseKey(key);
  return rc;
}

LONG delete_value(const RegFileEntry& entry) {
  HKEY key = nullptr;
  // Opening, not creating: a missing key gives ERROR_FILE_NOT_FOUND, which apply_entry counts as
  // success.
  LONG rc = RegOpenKeyExW(entry.root, entry.path.c_str(), 0, KEY_SET_VALUE, &key);
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteValueW(key, entry.name.c_str());
    RegCloseKey(key);
  }
  return rc;
}

LONG apply_entry(const RegFileEntry& entry) {
  LONG rc = ERROR_SUCCESS;
  switch (entry.kind) {
    case RegFileEntry::Kind::create_key: {
      HKEY key = nullptr;
      rc = RegCreateKeyExW(entry.root, entry.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                           &key, nullptr);
      if (rc == ERROR_SUCCESS) RegCloseKey(key);
      break;
    }
    case RegFileEntry::Kind::delete_key: rc = RegDeleteTreeW(entry.root, entry.path.c_str()); break;
    case RegFileEntry::Kind::set_value: rc = set_value(entry); break;
    case RegFileEntry::Kind::delete_value: rc = delete_value(entry); break;
  }
  // Deleting what is already gone leaves the registry as the file wants it.
  bool deleting = entry.kind == RegFileEntry::Kind::delete_key || entry.kind == RegFileEntry::Kind::delete_value;
  if (deleting && rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  return rc;
}

}  // namespace

std::optional<RegFileError> import_reg_entries(const std::vector<RegFileEntry>& entries) {
  try {
    // The Reg* calls below join this transaction, so the file lands whole or not at all.
    Session batch(true);
    for (const auto& entry : entries) {
      // Returning here skips batch.commit(), so the entries already applied are not committed.
      if (LONG rc = apply_entry(entry); rc != ERROR_SUCCESS) return RegFileError{entry.line, error_text(rc)};
    }
    batch.commit();
  } catch (const Failure& failure) {
    return RegFileError{0, error_text(failure.code)};
  } catch (const sqlite::Failure& failure) {
    return RegFileError{0, error_text(registry_error(failure))};
  } catch (const std::bad_alloc&) {
    return RegFileError{0, error_text(ERROR_OUTOFMEMORY)};
  }
  return std::nullopt;
}

}  // namespace orvena::registry
