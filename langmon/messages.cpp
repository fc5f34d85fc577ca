// Message texts of the error codes: from the language resource library
// "OrvenaRes_en.dll" when it can be loaded, else from the monitor's own table.
#include <mutex>
#include <string>

#include "cardlang/error-messages.h"
#include "langmon/langmon-private.h"
#include "langmon/string-resource.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/modules.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

constexpr char kLanguageCode[] = "en";
constexpr int kMessageCapacity = 200;

std::once_flag g_library_once;
HMODULE g_language_library = nullptr;

// The first lookup loads the library by file name alone; a failure is final.
void load_language_library() {
  std::u16string name = u"OrvenaRes_" + widen_bytes(kLanguageCode) + u".dll";
  g_language_library = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!g_language_library)
    dbg_print("language DLL \"%ws\" not loaded: error %d\n", name.c_str(), static_cast<int>(GetLastError()));
}

}  // namespace

std::string message_text(DWORD code) {
  std::call_once(g_library_once, load_language_library);
  if (!g_language_library) return std::string(orvena::cardlang::error_message(static_cast<int>(code)));
  WCHAR text[kMessageCapacity];
  if (LoadStringW(g_language_library, code, text, kMessageCapacity) == 0) {
    dbg_print("<FF0000>LoadString(%d) failed with error %d\n", static_cast<int>(code),
              static_cast<int>(GetLastError()));
    return {};
  }
  return narrow_low_bytes(text);
}

}  // namespace orvena::langmon
