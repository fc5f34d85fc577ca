// Per-thread message queues: posting from any thread, retrieval with GetMessageW and
// PeekMessageW (sent messages are run first, WM_QUIT comes once nothing else is
// posted), dispatching to window procedures, and retiring a queue when its thread ends.
#include "platform/winui/winui-private.h"

#include <algorithm>
#include <chrono>

namespace orvena::winui {
namespace {

// Owns the calling thread's queue; its destructor runs at thread exit, after which post_to and
// send_notify_message refuse the queue and anything pending is dropped, while other shared_ptr
// holders keep the object itself valid.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    {
      std::lock_guard lock(queue->mutex);
      queue->alive = false;
      queue->posted.clear();
      queue->sent.clear();
    }
    forget_windows_of(queue.get());
  }
};

// Empty until current_queue first creates it, so existing_queue returns null on threads that never
// touched messages.
thread_local QueueHolder t_queue;

// Steady-clock milliseconds cut to 32 bits, so the value wraps after 2^32 ms, about 49.7 days.
DWORD message_time() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool matches(const MSG& msg, HWND filter, UINT filter_min, UINT filter_max) {
  if (filter && msg.hwnd != filter) return false;
  // Both bounds zero means no range filter; otherwise the range is inclusive, so min 0x0100 and
  // max 0x0108 accept both ends.
  if (filter_min == 0 && filter_max == 0) return true;
  return msg.message >= filter_min && msg.message <= filter_max;
}

// Runs every sent message waiting for this thread's windows.
void run_sent_messages(Queue& queue) {
  for (;;) {
    SentMessage sent;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return;
      sent = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    // The lock is released before the procedure runs, so it may post or send to this same queue; a
    // message for a window this thread does not own is dropped, and the payload that lParam points
    // into lives only until the next pop.
    if (auto window = find_own_window(sent.hwnd))
      window->proc(sent.hwnd, sent.message, sent.wparam, reinterpret_cast<LPARAM>(sent.payload.data()));
  }
}

enum class Fetched { message, quit, nothing, bad_window };

// Each round runs sent messages, checks the filter window, takes the oldest matching posted
// message, then WM_QUIT, then waits; with remove false, whatever is found stays in place for
// peeking.
Fetched fetch_message(MSG& out, HWND filter, UINT filter_min, UINT filter_max, bool remove, bool wait) {
  auto queue = current_queue();
  for (;;) {
    run_sent_messages(*queue);
    // A destroyed filter window fails here, which is how a loop filtered on its own window ends
    // with -1.
    if (filter && !find_own_window(filter)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return Fetched::bad_window;
    }
    std::unique_lock lock(queue->mutex);
    // A send that arrived after run_sent_messages released the lock restarts the round, so no
    // posted message overtakes it.
    if (!queue->sent.empty()) continue;
    auto it = std::ranges::find_if(queue->posted,
                                   [&](const MSG& m) { return matches(m, filter, filter_min, filter_max); });
    if (it != queue->posted.end()) {
      out = *it;
      if (remove) queue->posted.erase(it);
      return Fetched::message;
    }
    // WM_QUIT belongs to the thread, not to a window: a window filter never sees it.
    if (queue->quit && !filter) {
      out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0, message_time(), {0, 0}};
      if (remove) queue->quit = false;
      return Fetched::quit;
    }
    if (!wait) return Fetched::nothing;
    // Woken by post_to, send_notify_message and PostQuitMessage; a spurious wake only repeats the
    // round.
    queue->changed.wait(lock);
  }
}

bool post_to(Queue& queue, const MSG& msg) {
  {
    std::lock_guard lock(queue.mutex);
    if (!queue.alive) return false;
    queue.posted.push_back(msg);
  }
  queue.changed.notify_all();
  return true;
}

}  // namespace

std::shared_ptr<Queue> current_queue() {
  if (!t_queue.queue) t_queue.queue = std::make_shared<Queue>();
  return t_queue.queue;
}

Queue* existing_queue() noexcept { return t_queue.queue.get(); }

void purge_window_messages(Queue& queue, HWND hwnd) {
  std::lock_guard lock(queue.mutex);
  std::erase_if(queue.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(queue.sent, [hwnd](const SentMessage& m) { return m.hwnd == hwnd; });
}

// Queues the message without waiting for it to be handled, so the caller, such as a watch thread,
// never blocks on the window's thread; the queue owns the payload until the procedure returns.
bool send_notify_message(HWND hwnd, UINT message, WPARAM wparam, std::vector<std::byte> payload) {
  auto window = find_window(hwnd);
  if (!window) return false;
  {
    std::lock_guard lock(window->queue->mutex);
    if (!window->queue->alive) return false;
    window->queue->sent.push_back(SentMessage{hwnd, message, wparam, std::move(payload)});
  }
  window->queue->changed.notify_all();
  return true;
}

}  // namespace orvena::winui

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  using namespace orvena::winui;
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return orvena::kernel::no_throw(BOOL{-1}, [&]() -> BOOL {
    // remove and wait are both true; a bad filter window, or any exception caught by no_throw,
    // gives -1.
    switch (fetch_message(*msg, hwnd, filter_min, filter_max, true, true)) {
      case Fetched::message: return TRUE;
      case Fetched::quit: return FALSE;
      default: return -1;
    }
  });
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  using namespace orvena::winui;
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    // Never waits; WM_QUIT counts as found, and without PM_REMOVE the quit flag stays set.
    auto got = fetch_message(*msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0, false);
    return got == Fetched::message || got == Fetched::quit;
  });
}

// No keyboard input reaches these windows, so there is never anything to translate.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  // Thread messages, which have no window, return 0 without being dispatched.
  if (!msg || !msg->hwnd) return 0;
  auto window = orvena::winui::find_own_window(msg->hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return window->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace orvena::winui;
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    MSG msg{hwnd, message, wparam, lparam, message_time(), {0, 0}};
    if (!hwnd) return post_to(*current_queue(), msg);  // a thread message to the caller itself
    auto window = find_window(hwnd);
    if (!window || !post_to(*window->queue, msg)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return TRUE;
  });
}

void PostQuitMessage(int exit_code) {
  using namespace orvena::winui;
  orvena::kernel::no_throw(0, [&] {
    auto queue = current_queue();
    {
      std::lock_guard lock(queue->mutex);
      // A second call before retrieval only replaces the code: there is one flag, delivered once
      // no matching posted message is left.
      queue->quit = true;
      queue->quit_code = exit_code;
    }
    queue->changed.notify_all();
    return 0;
  });
}
