// Window classes: RegisterClassExW and the process-wide class table. Class names
// compare without regard to ASCII case, as on Windows.
#include "platform/base/win32-errors.h"
#include "platform/winui/winui-private.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvena::winui {
namespace {

struct ClassTable {
  std::mutex mutex;
  std::vector<WindowClass> classes;
  ATOM next_atom = 0xC000;  // the range Windows gives registered classes
};

ClassTable& class_table() {
  static auto* table = new ClassTable;  // never destroyed: windows may outlive static teardown
  return *table;
}

char16_t fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool same_name(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// MAKEINTATOM values are small integers in the pointer.
std::optional<ATOM> atom_of(LPCWSTR name_or_atom) {
  auto value = reinterpret_cast<std::uintptr_t>(name_or_atom);
  if (value < 0x10000) return static_cast<ATOM>(value);
  return std::nullopt;
}

}  // namespace

std::optional<WindowClass> find_class(LPCWSTR name_or_atom) {
  if (!name_or_atom) return std::nullopt;
  auto& table = class_table();
  std::lock_guard lock(table.mutex);
  auto atom = atom_of(name_or_atom);
  for (const auto& wc : table.classes)
    if (atom ? wc.atom == *atom : same_name(wc.name, name_or_atom)) return wc;
  return std::nullopt;
}

}  // namespace orvena::winui

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  using namespace orvena::winui;
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc || !wc->lpszClassName ||
      atom_of(wc->lpszClassName) || wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& table = class_table();
  std::lock_guard lock(table.mutex);
  for (const auto& existing : table.classes) {
    if (same_name(existing.name, wc->lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  if (table.next_atom == 0) {  // the atom range wrapped: out of atoms
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  ATOM atom = table.next_atom++;
  table.classes.push_back(WindowClass{atom, wc->lpszClassName, wc->lpfnWndProc, wc->cbWndExtra});
  return atom;
}
