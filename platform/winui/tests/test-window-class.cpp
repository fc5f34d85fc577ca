// Window class registration for the winui tests.
#include "platform/winui/tests/test-window-class.h"

#include "platform/base/win32-errors.h"

namespace orvena::winui::testing {

ATOM register_class(const char16_t* name, WNDPROC proc, int extra) {
  // Every other field stays zero; cbSize is set because RegisterClassExW refuses any other size.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc);
}

bool ensure_class(const char16_t* name, WNDPROC proc, int extra) {
  // Failing for any other reason, such as an invalid parameter, still gives false.
  return register_class(name, proc, extra) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace orvena::winui::testing
