// A small program the kernel tests start as a second process. It works in the
// namespace it inherits ($ORVENA_NS) and reports readiness by setting the named event
// given as its first argument.
//
//   kernel-helper READY hold-section NAME SIZE TEXT  create a section, write TEXT, stay
//   kernel-helper READY hold-mutex NAME              own a mutex, stay
//   kernel-helper READY hold-event NAME              create an auto-reset event, stay
//   kernel-helper READY set-event NAME               set an existing event, exit
//   kernel-helper READY sleep                        stay
//   kernel-helper READY exit CODE                    exit with CODE
//   kernel-helper READY churn NAME COUNT             create, write, check and close a
//                                                    section COUNT times; exit 0 if all held
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"

namespace {

std::u16string wide(const char* text) { return utf8_to_utf16(text); }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kernel-helper: %s failed, error %u\n", what, GetLastError());
  std::exit(100);
}

void report_ready(const char* readyName) {
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(readyName).c_str());
  if (!ready || !SetEvent(ready)) fail("reporting ready");
  CloseHandle(ready);
}

[[noreturn]] void stay() {
  for (;;) ::pause();
}

bool churn_section(LPCWSTR name, int count) {
  for (int i = 0; i < count; ++i) {
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
    if (!section) return false;
    auto* view =
        static_cast<volatile std::uint32_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return false;
    view[1] = 1;  // every process writes the same value: a view must always be usable
    const bool held = view[1] == 1;
    UnmapViewOfFile(const_cast<std::uint32_t*>(view));
    CloseHandle(section);
    if (!held) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kernel-helper READY COMMAND [ARGS...]\n");
    return 2;
  }
  const char* ready = argv[1];
  const std::string command = argv[2];
  if (command == "hold-section" && argc == 6) {
    const DWORD size = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                        wide(argv[3]).c_str());
    if (!section) fail("CreateFileMappingW");
    void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
    if (!view) fail("MapViewOfFile");
    std::memcpy(view, argv[5], std::strlen(argv[5]));
    report_ready(ready);
    stay();
  }
  if (command == "hold-mutex" && argc == 4) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(argv[3]).c_str());
    if (!mutex || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) fail("taking the mutex");
    report_ready(ready);
    stay();
  }
  if (command == "hold-event" && argc == 4) {
    if (!CreateEventW(nullptr, FALSE, FALSE, wide(argv[3]).c_str())) fail("CreateEventW");
    report_ready(ready);
    stay();
  }
  if (command == "set-event" && argc == 4) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(argv[3]).c_str());
    if (!event || !SetEvent(event)) fail("setting the event");
    report_ready(ready);
    return 0;
  }
  if (command == "sleep" && argc == 3) {
    report_ready(ready);
    stay();
  }
  if (command == "exit" && argc == 4) {
    report_ready(ready);
    return std::atoi(argv[3]);
  }
  if (command == "churn" && argc == 5) {
    report_ready(ready);
    return churn_section(wide(argv[3]).c_str(), std::atoi(argv[4])) ? 0 : 1;
  }
  std::fprintf(stderr, "kernel-helper: unknown command or arguments: %s\n", command.c_str());
  return 2;
}
