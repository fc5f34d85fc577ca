// The process-wide table of live windows: handle values, lookup by handle and owner,
// and the clean-up when a thread that owned windows ends.
#include "platform/winui/winui-private.h"

#include <cstdint>
#include <unordered_map>

namespace orvena::winui {
namespace {

struct WindowTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
};

WindowTable& window_table() {
  static auto* table = new WindowTable;  // never destroyed: threads may end after static teardown
  return *table;
}

}  // namespace

std::mutex& window_data_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<Window> find_window(HWND hwnd) {
  auto& table = window_table();
  std::lock_guard lock(table.mutex);
  auto it = table.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == table.windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> find_own_window(HWND hwnd) {
  auto window = find_window(hwnd);
  if (window && window->queue.get() != existing_queue()) return nullptr;
  return window;
}

void add_window(const std::shared_ptr<Window>& window) {
  auto& table = window_table();
  std::lock_guard lock(table.mutex);
  table.windows.emplace(reinterpret_cast<std::uintptr_t>(window->hwnd), window);
}

void remove_window(HWND hwnd) {
  auto& table = window_table();
  std::lock_guard lock(table.mutex);
  table.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
}

void forget_windows_of(const Queue* queue) {
  auto& table = window_table();
  std::lock_guard lock(table.mutex);
  std::erase_if(table.windows, [queue](const auto& entry) { return entry.second->queue.get() == queue; });
}

}  // namespace orvena::winui

BOOL IsWindow(HWND hwnd) { return orvena::winui::find_window(hwnd) ? TRUE : FALSE; }
