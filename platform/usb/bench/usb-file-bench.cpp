// Figures for the device file path against a virtual printer: the command/reply round
// trip the maintenance pages make (overlapped write, then read of the reply) and the
// throughput of large job writes.
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/usb/tests/fake-device.h"
#include "platform/usb/usb-file.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One overlapped request, finished by waiting on its event as callers do.
bool run(HANDLE file, OVERLAPPED& ov, bool write, void* data, DWORD size, DWORD& done) {
  BOOL ok = write ? WriteFile(file, data, size, &done, &ov) : ReadFile(file, data, size, &done, &ov);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  return WaitForSingleObject(ov.hEvent, 10000) == WAIT_OBJECT_0 && GetOverlappedResult(file, &ov, &done, FALSE);
}

void CommandRoundTrip(benchmark::State& state) {
  UsbFolder folder;
  FakeDevice device(folder, 0xD4E7, 0x0001, "1234567");
  device.answer("\x1bGUsb\r", "\x06");
  HANDLE file = CreateFileW(device.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string command = "\x1bpGSO\r\x1bGUsb\r";
  char reply[128];
  for (auto _ : state) {
    DWORD done = 0;
    if (!run(file, ov, true, command.data(), static_cast<DWORD>(command.size()), done) ||
        !run(file, ov, false, reply, sizeof reply, done)) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  CloseHandle(ov.hEvent);
  CloseHandle(file);
}
BENCHMARK(CommandRoundTrip)->UseRealTime();

void JobWrite(benchmark::State& state) {
  UsbFolder folder;
  FakeDevice device(folder, 0xD4E7, 0x0001, "1234567");
  HANDLE file = CreateFileW(device.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string job(static_cast<std::size_t>(state.range(0)), 'k');
  for (auto _ : state) {
    DWORD done = 0;
    if (!run(file, ov, true, job.data(), static_cast<DWORD>(job.size()), done) || done != job.size()) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  CloseHandle(ov.hEvent);
  CloseHandle(file);
}
BENCHMARK(JobWrite)->Arg(1 << 20)->UseRealTime();

}  // namespace
