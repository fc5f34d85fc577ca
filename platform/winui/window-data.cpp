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

// Runs `use` on the word at an index of a window, under the data lock; 0 with the
// last error set when the window or the word does not exist.
template <class Use>
LONG_PTR with_word(HWND hwnd, int index, Use use) {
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
  return use(*window, word);
}

}  // namespace
}  // namespace orvena::winui

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  return orvena::winui::with_word(hwnd, index, [](orvena::winui::Window&, const LONG_PTR* word) { return *word; });
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  return orvena::winui::with_word(hwnd, index, [&](orvena::winui::Window& window, const LONG_PTR* word) {
    LONG_PTR previous = *word;
    if (word == &window.user_data)
      window.user_data = value;
    else
      std::memcpy(window.extra.data() + index, &value, sizeof value);
    return previous;
  });
}
