// Per-window data: the user-data word and the class's extra window bytes, readable and
// writable from any thread of the process.
#include "platform/winui/winui-private.h"

#include <cstring>

namespace orvena::winui {
namespace {

// The word at an index, or nullptr when the index names nothing of this window.
LONG_PTR* word_at(Window& window, int index, LONG_PTR& scratch) {
  if (index == GWLP_USERDATA) return &window.user_data;
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > window.extra.size()) return nullptr;
  std::memcpy(&scratch, window.extra.data() + index, sizeof scratch);
  return &scratch;
}

}  // namespace
}  // namespace orvena::winui

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  using namespace orvena::winui;
  auto window = find_window(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard lock(window_data_mutex());
  LONG_PTR scratch = 0;
  LONG_PTR* word = word_at(*window, index, scratch);
  if (!word) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return *word;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  using namespace orvena::winui;
  auto window = find_window(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard lock(window_data_mutex());
  LONG_PTR scratch = 0;
  LONG_PTR* word = word_at(*window, index, scratch);
  if (!word) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG_PTR previous = *word;
  if (word == &window->user_data)
    window->user_data = value;
  else
    std::memcpy(window->extra.data() + index, &value, sizeof value);
  return previous;
}
