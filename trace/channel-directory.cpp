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

using ChannelNames = char[kTraceChannels][kTraceNameSize + 1];

// Reads the module names of the existing channels ("" for absent ones), opening and
// closing each section on its own. FALSE when one exists but cannot be mapped (the names
// after it stay empty).
bool read_names(ChannelNames& names) {
  std::memset(names, 0, sizeof names);
  for (int n = 0; n < kTraceChannels; ++n) {
    HANDLE section = open_channel_section(n);
    if (section == nullptr) {
      continue;
    }
    TraceSection* view = map_channel_section(section);
    if (view == nullptr) {
      CloseHandle(section);
      return false;
    }
    // A section cut short is set back first (its name then reads empty): reading
    // past the file's end would fault.
    if (VerifySectionSize(section) || GetLastError() == ERROR_INVALID_DATA) {
      ring_read_name(*view, names[n]);
    }
    UnmapViewOfFile(view);
    CloseHandle(section);
  }
  return true;
}

// Creates channel n for the name into the writer's closed handles. Raced when it turned
// out to exist already.
Registration create_channel(int channel, const char* module_name, ChannelHandles& handles) {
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
  store_channel(handles, section, view, mutex);
  return Registration::Done;
}

// One look at the directory and one open or create. Only the writer's handles of the
// channel it ends on are touched: the reader's records of this process stay as they are.
Registration register_once(const char* module_name, int& channel) {
  ChannelNames names;
  if (!read_names(names)) {
    return Registration::Failed;
  }
  int found = -1;
  int free_channel = -1;
  for (int n = 0; n < kTraceChannels && found < 0; ++n) {
    if (std::strncmp(names[n], module_name, kTraceNameSize) == 0) {
      found = n;
    } else if (free_channel < 0 && names[n][0] == '\0') {
      free_channel = n;
    }
  }
  const int target = found >= 0 ? found : free_channel;
  if (target < 0) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return Registration::Failed;
  }
  ChannelHandles& handles = trace_slot(target).writer;
  std::lock_guard<std::shared_mutex> guard(handles.use);
  close_channel_handles(handles);  // a registration again replaces the earlier one
  if (found >= 0) {
    // Raced: it went away since we looked; look again.
    return open_channel(found, handles) ? (channel = found, Registration::Done) : Registration::Raced;
  }
  const Registration result = create_channel(free_channel, module_name, handles);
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
  ChannelNames names;
  const bool complete = read_names(names);
  for (int n = 0; n < kTraceChannels; ++n) {
    TraceSlot& slot = trace_slot(n);
    std::lock_guard<std::shared_mutex> guard(slot.reader.use);
    std::memcpy(slot.name, names[n], sizeof slot.name);
  }
  return complete ? TRUE : FALSE;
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
