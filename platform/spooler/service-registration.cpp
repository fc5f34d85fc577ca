// The service's start command in the registry: ImagePath (REG_SZ) and Arguments
// (REG_MULTI_SZ).
#include "platform/spooler/service-registration.h"

#include "platform/registry/registry.h"
#include "platform/spooler/spooler-private.h"

namespace orvena::spooler {

namespace {

// The service's key under HKEY_LOCAL_MACHINE.
constexpr const WCHAR* kServiceKey = u"SYSTEM\\CurrentControlSet\\Services\\Spooler";

// Owns one open handle to the service key: create opens it for writing and creates it if missing,
// otherwise it is opened for reading. A failed open leaves get() null, and copying is deleted so
// the key is closed once.
class Key {
 public:
  explicit Key(bool create) {
    LSTATUS status = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                            : RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_READ, &key_);
    if (status != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The size is in bytes, two per WCHAR, and covers whatever terminators the caller appended to
// data.
bool set_value(HKEY key, const WCHAR* name, DWORD type, const std::u16string& data) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size() * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// Two calls: the first learns the type and the size in bytes and fails on a type other than
// expected_type; the string is then trimmed to the size the second call reports.
bool query_value(HKEY key, const WCHAR* name, DWORD expected_type, std::u16string& out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != expected_type)
    return false;
  out.assign(size / sizeof(WCHAR), u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &size) != ERROR_SUCCESS)
    return false;
  out.resize(size / sizeof(WCHAR));
  return true;
}

}  // namespace

// ImagePath keeps its terminator; Arguments ends each argument with a NUL and adds one more to
// close the list. Example: ["-v","x"] is stored as "-v", NUL, "x", NUL, NUL; no arguments is a
// single NUL.
bool record_service_command(const ServiceCommand& command) {
  Key key(true);
  if (!key.get()) return false;
  std::u16string image = to_utf16(command.program);
  image.push_back(u'\0');
  std::u16string arguments;
  for (const auto& argument : command.arguments) {
    arguments += to_utf16(argument);
    arguments.push_back(u'\0');
  }
  arguments.push_back(u'\0');
  return set_value(key.get(), u"ImagePath", REG_SZ, image) &&
         set_value(key.get(), u"Arguments", REG_MULTI_SZ, arguments);
}

bool recorded_service_command(ServiceCommand& command) {
  Key key(false);
  std::u16string image, arguments;
  if (!key.get() || !query_value(key.get(), u"ImagePath", REG_SZ, image)) return false;
  // The view over c_str() stops at the first NUL, dropping the stored terminator.
  command.program = to_utf8(std::u16string_view(image.c_str()));
  command.arguments.clear();
  // A missing or mistyped Arguments value leaves the argument list empty while the program is
  // still returned.
  if (query_value(key.get(), u"Arguments", REG_MULTI_SZ, arguments)) {
    std::size_t start = 0;
    while (start < arguments.size()) {
      std::size_t end = arguments.find(u'\0', start);
      if (end == std::u16string::npos) end = arguments.size();
      if (end == start) break;  // the list's closing empty string
      command.arguments.push_back(to_utf8(std::u16string_view(arguments).substr(start, end - start)));
      start = end + 1;
    }
  }
  return !command.program.empty();
}

}  // namespace orvena::spooler
