// Creating and destroying windows: CreateWindowExW with WM_NCCREATE/WM_CREATE,
// DestroyWindow with WM_DESTROY/WM_NCDESTROY, and the default window procedure.
#include "platform/winui/winui-private.h"

#include <atomic>
#include <cstdint>

namespace orvena::winui {
namespace {

HWND next_window_handle() {
  static std::atomic<std::uintptr_t> next{0x10000};
  return reinterpret_cast<HWND>(next.fetch_add(2));
}

// Ends a window the calling thread owns: its procedure sees WM_DESTROY and WM_NCDESTROY
// while the handle is still valid, then the handle and its queued messages go.
void end_window(const std::shared_ptr<Window>& window) {
  {
    std::lock_guard lock(window_data_mutex());
    if (window->destroying) return;
    window->destroying = true;
  }
  window->proc(window->hwnd, WM_DESTROY, 0, 0);
  window->proc(window->hwnd, WM_NCDESTROY, 0, 0);
  remove_window(window->hwnd);
  purge_window_messages(*window->queue, window->hwnd);
}

}  // namespace
}  // namespace orvena::winui

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  using namespace orvena::winui;
  auto window = orvena::kernel::no_throw(std::shared_ptr<Window>(), [&]() -> std::shared_ptr<Window> {
    auto wc = find_class(class_name);
    if (!wc) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    if (parent && parent != HWND_MESSAGE && !find_window(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto created = std::make_shared<Window>();
    created->hwnd = next_window_handle();
    created->proc = wc->proc;
    created->queue = current_queue();
    created->extra.resize(static_cast<std::size_t>(wc->window_extra));
    add_window(created);
    return created;
  });
  if (!window) return nullptr;

  CREATESTRUCTW cs{param,      instance, menu, parent, height,     width,
                   y,          x,        static_cast<LONG>(style), window_name, class_name, ex_style};
  auto cs_param = reinterpret_cast<LPARAM>(&cs);
  // A procedure that refuses creation keeps the last error it set, so the caller sees why.
  if (!window->proc(window->hwnd, WM_NCCREATE, 0, cs_param)) {
    {
      std::lock_guard lock(window_data_mutex());
      window->destroying = true;  // WM_DESTROY is not sent for a window that never existed
    }
    window->proc(window->hwnd, WM_NCDESTROY, 0, 0);
    remove_window(window->hwnd);
    return nullptr;
  }
  if (window->proc(window->hwnd, WM_CREATE, 0, cs_param) == -1) {
    end_window(window);
    return nullptr;
  }
  // The procedure may have destroyed its own window while handling WM_CREATE.
  return find_window(window->hwnd) ? window->hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  using namespace orvena::winui;
  auto window = find_window(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->queue.get() != existing_queue()) {  // only the owner thread may destroy a window
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  end_window(window);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
  }
}
