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
#include <mutex>
#include <new>

namespace {

struct SlotTable {
  TraceSlot slots[10];
};

// Never destroyed: a library's unload entry (dbg_end) or a reader thread may still use it
// while the process exits, after static destructors ran. Static storage rather than the
// heap, so that a module unloaded before the exit leaves nothing behind.
SlotTable& slot_table() {
  alignas(SlotTable) static unsigned char storage[sizeof(SlotTable)];
  static SlotTable* const table = new (storage) SlotTable;
  return *table;
}

// A side closed again by another thread between our open and our use is opened again, a
// bounded number of times.
constexpr int kOpenAttempts = 8;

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

// Puts one side of a channel in use, opened when it was closed: on success its handles
// and view stay as they are until the caller's unlock_shared.
bool use_open_side(int channel, ChannelHandles& handles) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    handles.use.lock_shared();
    if (handles.mutex != nullptr) {
      return true;
    }
    handles.use.unlock_shared();
    // Reopened lazily (after a close, or in a process that never registered); two
    // threads of this process doing it at once open it once.
    std::lock_guard<std::shared_mutex> guard(handles.use);
    if (handles.mutex == nullptr && !open_channel(channel, handles)) {
      return false;
    }
  }
  SetLastError(ERROR_BUSY);
  return false;
}

}  // namespace

TraceSlot& trace_slot(int channel) { return slot_table().slots[channel]; }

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

void store_channel(ChannelHandles& handles, HANDLE section, TraceSection* view, HANDLE mutex) {
  handles.section = section;
  handles.view = view;
  handles.mutex = mutex;
  handles.stalled.store(false, std::memory_order_relaxed);
}

void close_channel_handles(ChannelHandles& handles) {
  close_handles(handles.section, handles.view, handles.mutex);
  store_channel(handles, nullptr, nullptr, nullptr);
}

bool open_channel(int channel, ChannelHandles& handles) {
  HANDLE section = open_channel_section(channel);
  TraceSection* view = section != nullptr ? map_channel_section(section) : nullptr;
  HANDLE mutex = view != nullptr ? open_channel_mutex(channel) : nullptr;
  if (mutex == nullptr) {
    close_handles(section, view, mutex);
    return false;
  }
  store_channel(handles, section, view, mutex);
  return true;
}

BOOL map_lock(int channel, TraceSide side) {
  if (!trace_channel_valid(channel)) {
    return FALSE;
  }
  ChannelHandles& handles = trace_slot(channel).side(side);
  if (!use_open_side(channel, handles)) {
    return FALSE;
  }
  const bool stalled = handles.stalled.load(std::memory_order_relaxed);
  const DWORD result = WaitForSingleObject(handles.mutex, stalled ? 0 : kLockWaitMs);
  // WAIT_ABANDONED: the previous holder died holding it; we own it now and go on.
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    const DWORD error = result == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
    if (result == WAIT_TIMEOUT) {
      handles.stalled.store(true, std::memory_order_relaxed);
    }
    handles.use.unlock_shared();
    SetLastError(error);
    return FALSE;
  }
  handles.stalled.store(false, std::memory_order_relaxed);
  if (!VerifySectionSize(handles.section)) {
    if (GetLastError() != ERROR_INVALID_DATA) {
      const DWORD error = GetLastError();
      ReleaseMutex(handles.mutex);
      handles.use.unlock_shared();
      SetLastError(error);
      return FALSE;
    }
    ring_clear(*handles.view);  // cut short and set back: what it holds is not ours
  }
  return TRUE;
}

void map_unlock(int channel, TraceSide side) {
  if (trace_channel_valid(channel)) {
    ChannelHandles& handles = trace_slot(channel).side(side);
    ReleaseMutex(handles.mutex);
    handles.use.unlock_shared();
  }
}

void close_channel(int channel, TraceSide side) {
  if (!trace_channel_valid(channel)) {
    return;
  }
  TraceSlot& slot = trace_slot(channel);
  ChannelHandles& handles = slot.side(side);
  std::lock_guard<std::shared_mutex> guard(handles.use);
  close_channel_handles(handles);
  if (side == TraceSide::reader) {
    std::memset(slot.name, 0, sizeof slot.name);
  } else {
    slot.mode.store(0, std::memory_order_relaxed);
    slot.timing.start.store(0, std::memory_order_relaxed);
    slot.timing.previous.store(0, std::memory_order_relaxed);
    slot.timing.frequency.store(1, std::memory_order_relaxed);
  }
}

void map_close(int channel) noexcept { close_channel(channel, TraceSide::reader); }
