// Costs of the kernel calls the trace channel and the monitors make per line or per
// exchange: taking and releasing a named mutex, setting and taking an event, critical
// sections and the performance counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel.h"

namespace {

// A namespace of this run's own, so nothing collides with other processes.
void use_private_namespace() {
  static const bool done = [] {
    ::setenv("ORVENA_NS", ("kbench" + std::to_string(::getpid())).c_str(), 1);
    return true;
  }();
  (void)done;
}

void BM_NamedMutexWaitRelease(benchmark::State& state) {
  use_private_namespace();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Global\\_MTX_09");
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}
BENCHMARK(BM_NamedMutexWaitRelease);

void BM_NamedEventSetWait(benchmark::State& state) {
  use_private_namespace();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Global\\bench_eve");
  for (auto _ : state) {
    SetEvent(event);
    benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
  }
  CloseHandle(event);
}
BENCHMARK(BM_NamedEventSetWait);

void BM_WaitForAnyOfFourEvents(benchmark::State& state) {
  HANDLE events[4];
  for (HANDLE& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    SetEvent(events[3]);
    benchmark::DoNotOptimize(WaitForMultipleObjects(4, events, FALSE, 0));
  }
  for (HANDLE e : events) CloseHandle(e);
}
BENCHMARK(BM_WaitForAnyOfFourEvents);

void BM_CriticalSection(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
  DeleteCriticalSection(&section);
}
BENCHMARK(BM_CriticalSection);

void BM_PerformanceCounter(benchmark::State& state) {
  LARGE_INTEGER now;
  for (auto _ : state) {
    QueryPerformanceCounter(&now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_PerformanceCounter);

void BM_OpenAndCloseNamedEvent(benchmark::State& state) {
  use_private_namespace();
  HANDLE keep = CreateEventW(nullptr, FALSE, FALSE, u"Global\\bench_open");
  for (auto _ : state) CloseHandle(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\bench_open"));
  CloseHandle(keep);
}
BENCHMARK(BM_OpenAndCloseNamedEvent);

}  // namespace
