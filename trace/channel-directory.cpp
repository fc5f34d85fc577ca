// The directory of channels (the module names of the existing sections) and the
// registration of a module name in it.
#include "trace/channel-objects.h"
#include "trace/trace-reader.h"

#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sections.h"

#include <cstring>

namespace {

// Another process may create the section we found free between our look at the
// directory and our create; we then look again, a bounded number of times.
constexpr int kRegisterAttempts = 64;

enum class Registration { Done, Failed, Raced };

// Creates channel n for the name. Raced when it turned out to exist already.
Registration create_channel(int channel, const char* module_name, TraceSlot& slot) {
  HANDLE section = create_channel_section(channel);
  if (section != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(section);
    return Registration::Raced;
  }
  TraceSection* view = section != nullptr ? map_channel_section(section) : nullptr;
  HANDLE mutex = view != nullptr ? create_channel_mutex(channel) : nullptr;
  if (mutex == nullptr) {
    const DWORD error = GetLastError();
    if (view != nullptr) UnmapViewOfFile(view);
    if (section != nullptr) CloseHandle(section);
    SetLastError(error);
    return Registration::Failed;
  }
  // The name goes in last: whoever finds it can also open the mutex.
  ring_write_name(*view, module_name);
  store_channel(slot, section, view, mutex);
  std::memcpy(slot.name, view->module_name, kTraceNameSize);
  return Registration::Done;
}

Registration register_once(const char* module_name, int& channel) {
  if (!dir_get()) {
    return Registration::Failed;
  }
  int free_channel = -1;
  for (int n = 0; n < kTraceChannels; ++n) {
    TraceSlot& slot = trace_slot(n);
    if (std::strncmp(slot.name, module_name, kTraceNameSize) == 0) {
      if (!open_channel(n, slot)) {
        return Registration::Raced;  // it went away since dir_get: look again
      }
      channel = n;
      return Registration::Done;
    }
    if (free_channel < 0 && slot.name[0] == '\0') {
      free_channel = n;
    }
  }
  if (free_channel < 0) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return Registration::Failed;
  }
  TraceSlot& slot = trace_slot(free_channel);
  std::lock_guard<std::mutex> guard(slot.open_lock);
  const Registration result = create_channel(free_channel, module_name, slot);
  if (result == Registration::Done) {
    channel = free_channel;
  }
  return result;
}

}  // namespace

BOOL dir_get() noexcept {
  for (int n = 0; n < kTraceChannels; ++n) {
    map_close(n);
  }
  for (int n = 0; n < kTraceChannels; ++n) {
    HANDLE section = open_channel_section(n);
    if (section == nullptr) {
      continue;
    }
    TraceSection* view = map_channel_section(section);
    if (view == nullptr) {
      CloseHandle(section);
      return FALSE;
    }
    TraceSlot& slot = trace_slot(n);
    std::lock_guard<std::mutex> guard(slot.open_lock);
    // A section cut short is set back first (its name then reads empty): reading
    // past the file's end would fault.
    if (VerifySectionSize(section) || GetLastError() == ERROR_INVALID_DATA) {
      ring_read_name(*view, slot.name);
    }
    UnmapViewOfFile(view);
    CloseHandle(section);
  }
  return TRUE;
}

const char* dir_name(int channel) noexcept {
  return channel >= 0 && channel < kTraceChannels ? trace_slot(channel).name : "";
}

int map_init(const char* module_name) {
  for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
    int channel = -1;
    switch (register_once(module_name, channel)) {
      case Registration::Done:
        return channel;
      case Registration::Failed:
        return -1;
      case Registration::Raced:
        break;
    }
  }
  return -1;
}
