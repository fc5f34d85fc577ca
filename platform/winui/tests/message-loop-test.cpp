// Hidden windows and message queues: creation and destruction messages, posting from
// other threads, quitting, filters, window data and ownership rules.
#include "platform/base/win32-errors.h"
#include "platform/winui/tests/test-window-class.h"
#include "platform/winui/winuser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvena::winui::testing::ensure_class;
using orvena::winui::testing::register_class;

// One procedure call as the log keeps it; lParam is not kept, so only the handle, the message and
// wParam can be checked afterwards.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
};

// The log is global and guarded, because window procedures run on each window's owner thread while
// the test thread reads the log.
std::mutex seen_mutex;
std::vector<Seen> seen;

void record(HWND hwnd, UINT message, WPARAM wparam) {
  std::lock_guard lock(seen_mutex);
  seen.push_back({hwnd, message, wparam});
}

// Copies only the message numbers, under the lock, so a test can compare the whole call order with
// a single vector equality.
std::vector<UINT> messages_seen() {
  std::lock_guard lock(seen_mutex);
  std::vector<UINT> out;
  for (const auto& s : seen) out.push_back(s.message);
  return out;
}

// Logs every call before handling it. At WM_CREATE it keeps the creation parameter as user data.
// At WM_DESTROY it posts quit code 7, which ends the owner thread's GetMessageW loop. Everything
// else goes to DefWindowProcW, which turns WM_CLOSE into DestroyWindow.
LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  record(hwnd, message, wparam);
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
      // The last CreateWindowExW argument arrives in CREATESTRUCTW::lpCreateParams; storing it
      // lets the test thread read it back with GetWindowLongPtrW.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      return 0;
    }
    // The 7 becomes the wParam of the WM_QUIT that the owner thread's loop reads.
    case WM_DESTROY: PostQuitMessage(7); return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// WM_NCCREATE falls through to DefWindowProcW, which returns TRUE, so creation reaches WM_CREATE.
// There, -1 refuses creation after the procedure sets its own last error.
LRESULT CALLBACK refusing_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  record(hwnd, message, wparam);
  if (message == WM_CREATE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class MessageLoop : public ::testing::Test {
 protected:
  // The log outlives each test, so it is emptied first and each test sees only its own windows'
  // messages.
  void SetUp() override {
    std::lock_guard lock(seen_mutex);
    seen.clear();
  }
};

TEST_F(MessageLoop, HiddenWindowInAThreadRunsUntilClosed) {
  ASSERT_TRUE(ensure_class(u"LoopTestClass", recording_proc, 8));
  // The test thread must not touch the handle before the owner thread has created it;
  // wait(nullptr) blocks until the store and notify_all below.
  std::atomic<HWND> window{nullptr};
  int marker = 0;
  // Starts at -2 so the check after join shows the loop really ended on FALSE.
  BOOL loop_end = -2;
  WPARAM quit_code = 0;
  std::thread owner([&] {
    // The lower-case class name still finds "LoopTestClass", because class names compare without
    // ASCII case. &marker is the creation parameter that recording_proc stores.
    HWND hwnd = CreateWindowExW(0, u"looptestclass", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, &marker);
    window = hwnd;
    window.notify_all();
    MSG msg;
    // Testing > 0 ends the loop on -1 as well as on the FALSE of WM_QUIT.
    while ((loop_end = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // After FALSE, msg holds WM_QUIT, whose wParam is the PostQuitMessage code.
    quit_code = msg.wParam;
  });
  window.wait(nullptr);
  HWND hwnd = window.load();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&marker));
  // A thread that does not own the window cannot destroy it, so the window stays alive for the
  // posts below.
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);  // only its own thread may

  // Posted from the test thread to the owner's queue. wParams 1 to 3 let the order be checked at
  // seen[2] and seen[4].
  for (WPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(PostMessageW(hwnd, WM_APP, i, 0));
  // The procedure then runs WM_CLOSE, DestroyWindow, WM_DESTROY and PostQuitMessage(7) in turn on
  // the owner thread, which lets join return.
  EXPECT_TRUE(PostMessageW(hwnd, WM_CLOSE, 0, 0));
  owner.join();

  EXPECT_EQ(loop_end, FALSE);
  EXPECT_EQ(quit_code, 7u);
  EXPECT_EQ(messages_seen(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_APP, WM_APP, WM_APP, WM_CLOSE, WM_DESTROY,
                                                WM_NCDESTROY}));
  std::lock_guard lock(seen_mutex);
  EXPECT_EQ(seen[2].wparam, 1u);
  EXPECT_EQ(seen[4].wparam, 3u);
  // The destroyed handle is gone from the window table, so posting to it fails.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageLoop, ClassesAreUniqueByNameInAnyCase) {
  // Classes last as long as the process, so a repeated run in one process gets a fresh suffix
  // instead of finding the name taken.
  static int run = 0;
  std::string suffix = std::to_string(run++);
  std::u16string name = u"UniqueTestClass" + std::u16string(suffix.begin(), suffix.end());
  std::u16string upper = u"UNIQUETESTCLASS" + std::u16string(suffix.begin(), suffix.end());
  ASSERT_TRUE(register_class(name.c_str(), recording_proc));
  // The name differs only in ASCII case, so it counts as the same class.
  EXPECT_FALSE(register_class(upper.c_str(), recording_proc));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_FALSE(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  // cbSize is left 0, so registration is refused as an invalid parameter before any name lookup.
  WNDCLASSEXW no_size{};
  no_size.lpfnWndProc = recording_proc;
  no_size.lpszClassName = u"NoSizeClass";
  EXPECT_FALSE(RegisterClassExW(&no_size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MessageLoop, RefusedCreationDestroysTheWindowAndKeepsTheProceduresError) {
  ASSERT_TRUE(ensure_class(u"RefusingClass", refusing_proc));
  EXPECT_EQ(CreateWindowExW(0, u"RefusingClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // WM_DESTROY appears because the refusal came at WM_CREATE; the error that refusing_proc set
  // still survives these clean-up messages.
  EXPECT_EQ(messages_seen(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(MessageLoop, WindowDataIsBoundedByTheClassExtraBytes) {
  ASSERT_TRUE(ensure_class(u"ExtraBytesClass", DefWindowProcW, 8));
  HWND hwnd = CreateWindowExW(0, u"ExtraBytesClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Each set returns the previous word: 0 for the zero-filled new bytes, then 1234.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 1234), 0);
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 5678), 1234);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 5678);
  // With an 8-byte LONG_PTR only offset 0 fits in 8 extra bytes. Offsets 1 and 8 run past the end,
  // and -1 is negative but is not GWLP_USERDATA.
  for (int index : {1, 8, -1}) {
    // Cleared first, so the check proves that this very call set the error.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, index), 0) << index;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << index;
  }
  EXPECT_TRUE(DestroyWindow(hwnd));
  // 0 is also a value a word can hold, so only the last error shows that the call failed.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageLoop, FiltersPeekingAndQuitOrdering) {
  ASSERT_TRUE(ensure_class(u"FilterClass", recording_proc));
  // A fresh thread has its own queue, with nothing left over from other tests.
  std::thread([] {
    HWND hwnd = CreateWindowExW(0, u"FilterClass", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    MSG msg;
    // Creation messages go straight to the procedure, so nothing is queued yet.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    PostMessageW(hwnd, WM_APP + 1, 0, 0);
    // A null handle posts to the calling thread's own queue.
    PostMessageW(nullptr, WM_APP + 2, 0, 0);  // a thread message
    PostMessageW(hwnd, WM_USER, 0, 0);
    // A range filter takes the later message first; peeking leaves it queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    // A window filter sees neither thread messages nor WM_QUIT.
    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 1);
    EXPECT_FALSE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    // WM_QUIT comes only after what is still posted, whatever the range.
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_APP + 2);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(GetMessageW(&msg, nullptr, WM_USER, WM_USER), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // A loop on one window ends with -1 once that window is gone.
    EXPECT_TRUE(DestroyWindow(hwnd));
    // -1 is told apart from FALSE, so a loop that tests > 0 stops instead of spinning.
    EXPECT_EQ(GetMessageW(&msg, hwnd, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }).join();
}

TEST_F(MessageLoop, WindowsEndWithTheirThread) {
  ASSERT_TRUE(ensure_class(u"ThreadEndClass", DefWindowProcW));
  HWND hwnd = nullptr;
  // The handle is read only after join, which orders the thread's write before the read.
  std::thread([&] {
    hwnd = CreateWindowExW(0, u"ThreadEndClass", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }).join();
  ASSERT_NE(hwnd, nullptr);
  // The window is gone without any DestroyWindow call, once its thread has ended.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP, 0, 0));
}

}  // namespace
