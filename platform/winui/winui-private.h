// Internals shared by the window and message-queue files: the per-thread queue, the
// process-wide window table and class table, and the sent-message hand-over.
#pragma once

#include "platform/base/win32-errors.h"
#include "platform/kernel/kernel-private.h"
#include "platform/winui/winuser.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvena::winui {

// A message sent to a window of another thread without waiting: its procedure runs
// inside the owner's next GetMessageW/PeekMessageW; lParam points at the payload,
// which lives until the procedure has returned.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  std::vector<std::byte> payload;
};

// One thread's message queue.
struct Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<MSG> posted;
  std::deque<SentMessage> sent;
  bool quit = false;
  int quit_code = 0;
  bool alive = true;  // false once the owner thread has ended
};

struct WindowClass {
  ATOM atom;
  std::u16string name;
  WNDPROC proc;
  int window_extra;
};

struct Window {
  HWND hwnd;
  WNDPROC proc;
  std::shared_ptr<Queue> queue;
  std::vector<std::byte> extra;  // the class's cbWndExtra bytes
  LONG_PTR user_data = 0;
  bool destroying = false;
};

// The calling thread's queue, created on first use and retired when the thread ends.
std::shared_ptr<Queue> current_queue();
// The calling thread's queue if it has one yet (a thread without one owns no window).
Queue* existing_queue() noexcept;

// The window behind a handle, or nothing (destroyed, never created, or a special value).
std::shared_ptr<Window> find_window(HWND hwnd);
// Same, only when the calling thread owns it.
std::shared_ptr<Window> find_own_window(HWND hwnd);
// Guards the mutable fields of every Window (user data, extra bytes, destroying).
std::mutex& window_data_mutex();

void add_window(const std::shared_ptr<Window>& window);
void remove_window(HWND hwnd);
// Drops every window of a queue whose thread has ended (no messages reach them).
void forget_windows_of(const Queue* queue);

std::optional<WindowClass> find_class(LPCWSTR name_or_atom);

// Removes what is queued for a window that is going away.
void purge_window_messages(Queue& queue, HWND hwnd);

// Queues a sent message for the window's owner thread; false when the window is gone.
bool send_notify_message(HWND hwnd, UINT message, WPARAM wparam, std::vector<std::byte> payload);

}  // namespace orvena::winui
