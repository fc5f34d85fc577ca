// Opening and closing a port: the port record, its events, the port list under
// the spooler semaphore, the lower port, and the USB watcher's start and end.
#include <cassert>
#include <cstring>
#include <new>

#include "cardlang/reply-request.h"
#include "langmon/langmon-private.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

// Returns a heap copy that is freed with delete[]. Returns null when allocation fails, which
// create_port checks.
WCHAR* copy_name(const WCHAR* name) {
  std::size_t length = wide_length(name);
  auto* copy = new (std::nothrow) WCHAR[length + 1];
  if (copy) wide_copy(copy, length + 1, name);
  return copy;
}

// Case-sensitive comparison against an ASCII prefix. A name shorter than the prefix stops at its
// terminating 0, because that unit differs from every prefix character.
bool name_starts_with(const WCHAR* name, const char* prefix) {
  for (; *prefix; ++prefix, ++name)
    if (*name != static_cast<WCHAR>(*prefix)) return false;
  return true;
}

// Case-insensitive lookup on the global port list. It must run inside the spooler semaphore, which
// is checked first.
IniPort* find_port(const WCHAR* port_name) {
  check_in_spooler_semaphore();
  for (IniPort* p = g_ports; p; p = p->next)
    if (wide_compare_nocase(p->port_name, port_name) == 0) return p;
  return nullptr;
}

// Takes the handle by reference so the field is cleared and a second close does nothing.
void close_event(HANDLE& event) {
  if (event) CloseHandle(event);
  event = nullptr;
}

// Frees a record that is not (or no longer) on the list, its jobs included.
void free_port(IniPort* port) {
  // Each next pointer is saved before its job is deleted, because the node is freed.
  for (IniJob* job = port->jobs; job;) {
    IniJob* next = job->next;
    close_job_printer(job);
    delete job;
    job = next;
  }
  close_event(port->done_writing);
  close_event(port->switched_off);
  close_event(port->wake_up);
  if (port->lower) lower_table_free(port->lower);
  delete[] port->port_name;
  delete[] port->printer_name;
  // Cleared so the record no longer carries kPortSignature, which port_from_handle checks.
  port->signature = 0;
  delete port;
}

// Takes the record off the list; false when it is not there.
bool unlink_port(IniPort* port) {
  check_in_spooler_semaphore();
  // Walks the address of each next pointer, so the head and inner records are unlinked by the same
  // assignment.
  for (IniPort** link = &g_ports; *link; link = &(*link)->next) {
    if (*link == port) {
      *link = port->next;
      return true;
    }
  }
  return false;
}

// Creates the record with its events and names and puts it at the head of the list.
IniPort* create_port(LPWSTR port_name, LPWSTR printer_name) {
  check_in_spooler_semaphore();
  auto* port = new (std::nothrow) IniPort{};
  if (!port) return nullptr;
  // done_writing is auto-reset and starts signalled; switched_off and wake_up are auto-reset and
  // start unsignalled. Each event is created only if the previous one was, so a failure leaves the
  // later handles null, and free_port skips null handles.
  port->done_writing = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  if (!port->done_writing) dbg_print("<FF0000>CreateEvent_DoneWriting");
  port->switched_off = port->done_writing ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
  if (port->done_writing && !port->switched_off) dbg_print("<FF0000>CreateEvent_SwitchedOff");
  port->wake_up = port->switched_off ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
  if (port->switched_off && !port->wake_up) dbg_print("<FF0000>CreateEvent_WakeUp");
  port->port_name = copy_name(port_name);
  // A null printer name is stored as an empty string, so the record always holds one.
  port->printer_name = copy_name(printer_name ? printer_name : u"");
  // Any failure frees the partial record before it is linked, so the list never holds a half-built
  // port.
  if (!port->wake_up || !port->port_name || !port->printer_name) {
    free_port(port);
    return nullptr;
  }
  port->signature = kPortSignature;
  port->next = g_ports;
  g_ports = port;
  return port;
}

}  // namespace

// A handle is the record's address. It is accepted only when it is non-null and its signature
// matches, otherwise the result is null.
IniPort* port_from_handle(HANDLE handle) {
  auto* port = static_cast<IniPort*>(handle);
  return port && port->signature == kPortSignature ? port : nullptr;
}

bool port_is_usb(const IniPort* port) { return orvena::cardlang::port_is_usb(std::u16string_view(port->port_name)); }

BOOL OpenPortEx(LPWSTR port_name, LPWSTR printer_name, PHANDLE handle, MONITOR* lower) {
  dbg_print("<b>OpenPortEx(\"%ws\", \"%ws\")\n", printer_name, port_name);
  // These checks run before the semaphore is taken, so their failures need no unlock.
  if (!port_name || !handle || !lower_table_usable(lower)) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    dbg_print("<FF0000>OrvenaLang: Invalid port monitors passed to OpenPortEx\n");
    return FALSE;
  }
  enter_spooler_semaphore();
  IniPort* port = nullptr;
  // A second open of the same name, compared without case, fails with ERROR_BUSY.
  if (find_port(port_name)) {
    leave_spooler_semaphore();
    SetLastError(ERROR_BUSY);
    dbg_print("<FF0000>OrvenaLang: port already open\n");
    return FALSE;
  }
  port = create_port(port_name, printer_name);
  if (port) port->lower = lower_table_copy(lower);
  // A failed table copy happens after the record was put at the head of the list, so it is
  // unlinked before being freed.
  if (port && !port->lower) {
    unlink_port(port);
    free_port(port);
    port = nullptr;
  }
  leave_spooler_semaphore();
  if (!port) {
    // A failed record allocation and a failed table copy both report ERROR_NOT_ENOUGH_MEMORY.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }

  dbg_print("\t<i>before OpenPort()\n");
  // The lower port is opened outside the semaphore. The record is already listed, so an open of
  // the same name in the meantime gets ERROR_BUSY.
  BOOL ok = lower_open_port(port);
  if (ok) {
    dbg_print("\t<i>after OpenPort() - OK\n");
    *handle = port;
    // USB ports need a watcher thread. If it cannot start, the lower port, already open, is
    // closed, the record is removed and the caller's handle is reset to null.
    if (port_is_usb(port)) {
      if (port->watcher_thread) {
        dbg_print("<FF0000>Waiter thread already created???\n");
      } else if (!start_watcher(port)) {
        dbg_error("CreateThread_Waiter", 0);
        lower_close(port);
        enter_spooler_semaphore();
        unlink_port(port);
        free_port(port);
        leave_spooler_semaphore();
        *handle = nullptr;
        SetLastError(ERROR_INVALID_HANDLE);
        ok = FALSE;
      }
    } else if (name_starts_with(port_name, "KPX")) {
      ask_serial_number(port, nullptr);
    }
  } else {
    // The lower error is saved first, because the cleanup and trace calls may change it.
    DWORD error = GetLastError();
    dbg_print("\t<i>after OpenPort() - KO\n");
    enter_spooler_semaphore();
    unlink_port(port);
    free_port(port);
    leave_spooler_semaphore();
    dbg_print("<FF0000>OrvenaLang: OpenPort Failed\n");
    // Uses the caller's printer_name, since the record has already been freed.
    set_port_status(printer_name, kPrinterStatusOffline);
    SetLastError(error);
  }
  // Debug check that no path returns while this thread still owns the spooler semaphore.
  const bool still_held =
      g_spooler_semaphore.OwningThread.load() == reinterpret_cast<HANDLE>(std::uintptr_t{GetCurrentThreadId()});
  if (still_held) dbg_print("<FF0000>Pjlmon: Inside spooler semaphore!\n");
  assert(!still_held && "OpenPortEx leaves the spooler semaphore on every path");
  dbg_print("OpenPort() returns %d\n", ok);
  return ok;
}

BOOL ClosePort(HANDLE handle) {
  IniPort* port = port_from_handle(handle);
  dbg_print("<b>ClosePort(%ws)\n", port ? port->port_name : u"");
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000><b>ClosePort()</>: invalid hPort\n");
    return FALSE;
  }
  port->flags &= ~kPortInDocument;
  // The watcher is stopped before the lower port closes. The record is freed only after it is
  // taken off the list under the semaphore.
  stop_watcher(port);
  if (!lower_close(port)) dbg_print("<FF0000>\tPort Monitor returns KO, error %d\n", GetLastError());
  enter_spooler_semaphore();
  // A record missing from the list is still freed. ClosePort returns TRUE even when the lower
  // close fails.
  if (!unlink_port(port)) dbg_print("<FF0000>pjlmon: DeletePortEntry port not found\n");
  free_port(port);
  leave_spooler_semaphore();
  dbg_print("\treturns TRUE\n");
  return TRUE;
}

}  // namespace orvena::langmon
