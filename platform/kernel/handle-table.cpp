// The process's handle table and the handle functions every kind shares: CloseHandle,
// DuplicateHandle and the current-process pseudo handle.
#include <mutex>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/kernel-private.h"

namespace orvena::kernel {
namespace {

// One slot of the table: the object it keeps alive and the access mask given when it was inserted.
// A slot whose object is null is free.
struct Entry {
  std::shared_ptr<Object> object;
  DWORD access = 0;
};

struct Table {
  std::mutex lock;
  std::vector<Entry> entries;  // entry i is handle (i + 1) * 4
};

Table& table() {
  static Table* instance = new Table;  // outlives static destructors that close handles
  return *instance;
}

// Handle 4 is slot 0 and handle 8 is slot 1. Zero and any value that is not a multiple of 4 are
// rejected, and so is the pseudo handle (HANDLE)-1.
std::optional<std::size_t> index_of(HANDLE handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || value % 4 != 0) return std::nullopt;
  return value / 4 - 1;
}

}  // namespace

// A linear scan reuses the lowest free slot, so handle values stay small. The vector grows only
// when every slot is taken, and never beyond 2^24 slots.
HANDLE insert_handle(std::shared_ptr<Object> object, DWORD access) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  std::size_t i = 0;
  while (i < t.entries.size() && t.entries[i].object) ++i;
  if (i == t.entries.size()) {
    if (i >= (std::size_t{1} << 24)) {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    t.entries.emplace_back();
  }
  t.entries[i] = Entry{std::move(object), access};
  return reinterpret_cast<HANDLE>((i + 1) * 4);
}

std::shared_ptr<Object> find_handle(HANDLE handle, DWORD* access) {
  Table& t = table();
  auto i = index_of(handle);
  std::lock_guard guard(t.lock);
  // The index depends only on the handle value, so it is computed before the lock is taken.
  if (!i || *i >= t.entries.size() || !t.entries[*i].object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (access) *access = t.entries[*i].access;
  // The caller gets its own reference, so the object stays alive while it is used even if another
  // thread closes the handle.
  return t.entries[*i].object;
}

std::shared_ptr<Object> remove_handle(HANDLE handle) {
  Table& t = table();
  auto i = index_of(handle);
  std::shared_ptr<Object> object;
  {
    std::lock_guard guard(t.lock);
    if (!i || *i >= t.entries.size() || !t.entries[*i].object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    object = std::move(t.entries[*i].object);
    // Resetting the slot makes it free for the next insert_handle.
    t.entries[*i] = Entry{};
  }
  return object;  // released by the caller, outside the table lock
}

}  // namespace orvena::kernel

using namespace orvena::kernel;

BOOL CloseHandle(HANDLE handle) {
  // The lookup comes first so the kind can be checked before anything is removed; a timer's handle
  // stays in the table.
  auto object = find_handle(handle);
  if (!object) return FALSE;
  // Timers and timer queues go with DeleteTimerQueueTimer and DeleteTimerQueueEx, which
  // know how to wait for their callbacks.
  if (object->kind() == Kind::timer || object->kind() == Kind::timer_queue) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // This reference is dropped first so that the one returned by remove_handle may be the last, and
  // the object is destroyed outside the table lock. If another thread closes the handle in
  // between, remove_handle fails and the result is FALSE.
  object.reset();
  return remove_handle(handle) ? TRUE : FALSE;
}

// Table handles are multiples of 4 and index_of rejects this value, so it never matches an entry.
HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL, DWORD options) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || !target) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DWORD access = 0;
    auto object = find_handle(source, &access);
    if (!object || object->kind() == Kind::timer || object->kind() == Kind::timer_queue) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // With DUPLICATE_SAME_ACCESS the source's recorded mask is copied; otherwise desiredAccess is
    // stored as given. Both handles refer to one object.
    HANDLE copy = insert_handle(object, (options & DUPLICATE_SAME_ACCESS) ? access : desiredAccess);
    if (!copy) return FALSE;
    // The source is removed only after the copy was inserted, so a failed insert leaves the source
    // open.
    if (options & DUPLICATE_CLOSE_SOURCE) remove_handle(source);
    *target = copy;
    return TRUE;
  });
}
