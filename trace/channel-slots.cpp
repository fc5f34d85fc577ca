// The module-local slot table: naming the channel objects, their security, opening a
// channel by number, locking it and closing it.
#include "trace/channel-private.h"

#include "platform/base/format.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/sections.h"
#include "platform/kernel/security.h"
#include "platform/kernel/sync.h"
#include "trace/channel-objects.h"

#include <cstring>

namespace {

TraceSlot g_slots[10];

// Everyone may read and write the sections and synchronise with and modify the
// mutexes, and nothing more: writers run as services and as users of any session.
constexpr DWORD kSectionAccess = FILE_MAP_READ | FILE_MAP_WRITE;
constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// A writer holds the mutex for one copy into the ring. Longer means a holder that is
// stuck or hostile, and tracing must never hold up the caller's work (printing).
constexpr DWORD kLockWaitMs = 200;

// Built once per module and kept for its life; freed when the module unloads. Without a
// descriptor the objects get the default security and only this user reaches them.
struct ChannelSecurity {
  SECURITY_ATTRIBUTES section{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  SECURITY_ATTRIBUTES mutex{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

  ChannelSecurity() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;;0x00000006;;;WD)", SDDL_REVISION_1,
                                                             &descriptor, nullptr)) {
      section.lpSecurityDescriptor = descriptor;
    }
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;;0x00100001;;;WD)", SDDL_REVISION_1,
                                                             &descriptor, nullptr)) {
      mutex.lpSecurityDescriptor = descriptor;
    }
  }
  ~ChannelSecurity() {
    LocalFree(section.lpSecurityDescriptor);
    LocalFree(mutex.lpSecurityDescriptor);
  }
  ChannelSecurity(const ChannelSecurity&) = delete;
  ChannelSecurity& operator=(const ChannelSecurity&) = delete;
};

ChannelSecurity& channel_security() {
  static ChannelSecurity security;
  return security;
}

void object_name(const char* pattern, int channel, WCHAR* out) {
  char narrow[32];
  const int n = win_snprintf(narrow, sizeof narrow, pattern, channel);
  for (int i = 0; i <= n; ++i) {
    out[i] = static_cast<unsigned char>(narrow[i]);
  }
}

// Closes whatever of a record is open, keeping the last error of the failure that
// led here.
void close_handles(HANDLE section, void* view, HANDLE mutex) {
  const DWORD error = GetLastError();
  if (view != nullptr) UnmapViewOfFile(view);
  if (section != nullptr) CloseHandle(section);
  if (mutex != nullptr) CloseHandle(mutex);
  SetLastError(error);
}

bool trace_channel_valid(int channel) {
  if (channel < 0 || channel >= 10) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Unmaps and closes the record's objects (the caller holds its open_lock).
void close_channel_handles(TraceSlot& slot) {
  close_handles(slot.section, slot.view, slot.mutex.load(std::memory_order_acquire));
  slot.mutex.store(nullptr, std::memory_order_release);
  slot.section = nullptr;
  slot.view = nullptr;
}

}  // namespace

TraceSlot& trace_slot(int channel) { return g_slots[channel]; }

HANDLE open_channel_section(int channel) {
  WCHAR name[32];
  object_name("Global\\_MAP_%02d", channel, name);
  return OpenFileMappingW(kSectionAccess, FALSE, name);
}

HANDLE create_channel_section(int channel) {
  WCHAR name[32];
  object_name("Global\\_MAP_%02d", channel, name);
  return CreateFileMappingW(INVALID_HANDLE_VALUE, &channel_security().section, PAGE_READWRITE | SEC_COMMIT,
                            0, static_cast<DWORD>(kTraceSectionSize), name);
}

TraceSection* map_channel_section(HANDLE section) {
  // The whole layout, never "to the section's end": a section someone else made too
  // small fails here instead of being read past its end.
  return static_cast<TraceSection*>(MapViewOfFile(section, kSectionAccess, 0, 0, kTraceSectionSize));
}

HANDLE open_channel_mutex(int channel) {
  WCHAR name[32];
  object_name("Global\\_MTX_%02d", channel, name);
  return OpenMutexW(kMutexAccess, FALSE, name);
}

HANDLE create_channel_mutex(int channel) {
  WCHAR name[32];
  object_name("Global\\_MTX_%02d", channel, name);
  return CreateMutexW(&channel_security().mutex, FALSE, name);
}

void store_channel(TraceSlot& slot, HANDLE section, TraceSection* view, HANDLE mutex) {
  slot.section = section;
  slot.view = view;
  slot.mutex.store(mutex, std::memory_order_release);
}

bool open_channel(int channel, TraceSlot& slot) {
  HANDLE section = open_channel_section(channel);
  TraceSection* view = section != nullptr ? map_channel_section(section) : nullptr;
  HANDLE mutex = view != nullptr ? open_channel_mutex(channel) : nullptr;
  if (mutex == nullptr) {
    close_handles(section, view, mutex);
    return false;
  }
  store_channel(slot, section, view, mutex);
  return true;
}

BOOL map_lock(int channel) {
  if (!trace_channel_valid(channel)) {
    return FALSE;
  }
  TraceSlot& slot = g_slots[channel];
  HANDLE mutex = slot.mutex.load(std::memory_order_acquire);
  if (mutex == nullptr) {
    // Reopened lazily (after map_close, or in a process that never registered);
    // two threads of this process doing it at once open it once.
    std::lock_guard<std::mutex> guard(slot.open_lock);
    mutex = slot.mutex.load(std::memory_order_acquire);
    if (mutex == nullptr) {
      if (!open_channel(channel, slot)) {
        return FALSE;
      }
      mutex = slot.mutex.load(std::memory_order_acquire);
    }
  }
  const DWORD result = WaitForSingleObject(mutex, slot.stalled.load(std::memory_order_relaxed) ? 0 : kLockWaitMs);
  if (result == WAIT_TIMEOUT) {
    slot.stalled.store(true, std::memory_order_relaxed);
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
  }
  // WAIT_ABANDONED: the previous holder died holding it; we own it now and go on.
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    return FALSE;
  }
  slot.stalled.store(false, std::memory_order_relaxed);
  if (!VerifySectionSize(slot.section)) {
    if (GetLastError() != ERROR_INVALID_DATA) {
      const DWORD error = GetLastError();
      ReleaseMutex(mutex);
      SetLastError(error);
      return FALSE;
    }
    ring_clear(*slot.view);  // cut short and set back: what it holds is not ours
  }
  return TRUE;
}

void map_unlock(int channel) {
  if (trace_channel_valid(channel)) {
    ReleaseMutex(g_slots[channel].mutex.load(std::memory_order_acquire));
  }
}

void map_close(int channel) noexcept {
  if (!trace_channel_valid(channel)) {
    return;
  }
  TraceSlot& slot = g_slots[channel];
  std::lock_guard<std::mutex> guard(slot.open_lock);
  close_channel_handles(slot);
  slot.mode.store(0, std::memory_order_relaxed);
  slot.timing.start = 0;
  slot.timing.previous.store(0, std::memory_order_relaxed);
  slot.timing.frequency = 1;
  std::memset(slot.name, 0, sizeof slot.name);
}
