// Threads, critical sections, clocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;

namespace {

// The start routine hands its pointer argument back as the exit code, so a test picks the code by
// the value it passes: 42 passed in comes back as 42 from GetExitCodeThread.
DWORD WINAPI return_parameter(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

TEST(KernelThreads, HandleIsSignalledAtTheEndAndGivesTheExitCode) {
  DWORD id = 0;
  // The 16 KiB stack request is below the smallest stack a thread gets, so it is raised to that
  // size rather than refused.
  HANDLE thread = CreateThread(nullptr, 16 * 1024, return_parameter, reinterpret_cast<LPVOID>(42),
                               CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT) << "suspended";
  // ResumeThread returns the previous suspend count, which is 1 for a thread created suspended.
  // Only after this call can the thread run and signal its handle.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(KernelThreads, AThreadRunsOnAfterItsHandleIsClosed) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID event) -> DWORD {
        Sleep(10);
        SetEvent(static_cast<HANDLE>(event));
        return 0;
      },
      done, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  CloseHandle(thread);
  EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  CloseHandle(done);
}

TEST(KernelCriticalSections, AreRecursiveAndExcludeOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // A second entry by the owner succeeds and raises RecursionCount to 2. Each entry needs its own
  // Leave, which is why two Leave calls come before OwningThread reads null.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  EXPECT_EQ(section.OwningThread.load(),
            reinterpret_cast<HANDLE>(std::uintptr_t{GetCurrentThreadId()}));
  EXPECT_EQ(section.RecursionCount, 2);
  BOOL other_entered = TRUE;
  // The try from another thread must fail while this thread holds the section. Joining before the
  // check makes the write to other_entered visible here.
  std::thread([&] { other_entered = TryEnterCriticalSection(&section); }).join();
  EXPECT_FALSE(other_entered);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  EXPECT_EQ(section.OwningThread.load(), nullptr);

  int counter = 0;
  std::vector<std::thread> threads;
  // Four threads each add 10000 under the section, so the total must be exactly 40000. A lost
  // update would show up as a smaller count.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&section);
}

TEST(KernelClocks, CounterAndTickCountAdvanceWithTime) {
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // The performance counter runs in nanoseconds, so 30 ms of Sleep must advance it by at least 30
  // * 1000000.
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  const ULONGLONG ticks_before = GetTickCount64();
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  Sleep(30);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  EXPECT_GE(after.QuadPart - before.QuadPart, 30 * 1000000LL);
  EXPECT_GE(GetTickCount64() - ticks_before, 29u);
  const auto ticks64 = static_cast<DWORD>(GetTickCount64());
  // GetTickCount is read after the 64-bit count, so it may be ahead by at most 1. If it were
  // behind, the unsigned subtraction would wrap to a huge value and the check would fail.
  EXPECT_LE(GetTickCount() - ticks64, 1u) << "the 32-bit count is the low part of the 64-bit one";

  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_GE(utc.wYear, 2024);
  EXPECT_TRUE(utc.wMonth >= 1 && utc.wMonth <= 12 && utc.wDay >= 1 && utc.wDay <= 31);
  EXPECT_LT(utc.wMilliseconds, 1000);
}

}  // namespace
