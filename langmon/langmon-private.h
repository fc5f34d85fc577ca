// OrvenaLang's records and internal operations: the port and job records, the
// module's port list and its lock, the exchange primitives on the lower port, the
// interpreter, the dialogue, the queries and the spooler calls.
//
// Calls on the lower port monitor live in lower-port.cpp and calls on the spooler
// in spooler-calls.cpp; the rest of the monitor reaches them through this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/win32-types.h"
#include "platform/kernel/threads.h"

struct MONITOR;
struct MONITOREX;

namespace orvena::langmon {

// Port record signature, checked by every entry point.
inline constexpr DWORD kPortSignature = 0x4E47;

// Flag bits of IniPort::flags.
inline constexpr DWORD kPortInDocument = 0x1;
inline constexpr DWORD kPortOffline = 0x8;
inline constexpr DWORD kPortQueryBusy = 0x200;

// Printer status words.
inline constexpr DWORD kPrinterStatusNormal = 0;
inline constexpr DWORD kPrinterStatusOffline = 128;

// What the command being sent does; chooses the read time-out and the recovery.
enum Operation : DWORD {
  OP_NONE = 0,
  OP_SET = 1,
  OP_MOVE = 2,
  OP_FRONT_FEED = 3,
  OP_DOWNLOAD = 4,
  OP_PRINT = 5,
  OP_QUERY = 6,
};

// Outcome of the user dialogue.
enum UserChoice : int { kUserRetry = 1, kUserAbort = 2, kUserContinue = 3 };

// Outcome of the chip-encoding handshake.
enum class ChipOutcome { missing, success, failure, timeout, other };

inline constexpr std::size_t kReplyBufferSize = 256;
inline constexpr std::size_t kNameCapacity = 128;
inline constexpr std::size_t kVersionCapacity = 64;
inline constexpr std::size_t kSerialCapacity = 8;
// A status text: room for the longest message.
inline constexpr std::size_t kStatusTextCapacity = 128;

struct IniJob {
  IniJob* next;
  HANDLE printer;  // the queue opened "RAW" with full access
  DWORD job_id;
  WCHAR printer_name[kNameCapacity];
  WCHAR document_name[kNameCapacity];
  DWORD first_write_pending;
};

struct IniPort {
  DWORD signature;
  IniPort* next;
  WCHAR* port_name;
  WCHAR* printer_name;
  std::atomic<DWORD> flags;  // changed without a lock by the job, the watcher and queries
  IniJob* jobs;
  HANDLE lower_handle;
  HANDLE done_writing;  // auto-reset, created signalled
  HANDLE switched_off;  // auto-reset, created non-signalled
  HANDLE wake_up;       // auto-reset; nothing waits on it
  LONG skip_cards;
  LONG current_card;
  DWORD keep_job;
  LONG remaining_copies;
  MONITOR* lower;  // own copy of the lower monitor's table
  BYTE rfid_presence;
  BYTE rfid_ribbon;
  BYTE rfid_type;
  DWORD supplies_first;
  DWORD supplies_second;
  DWORD aborting_writes;
  DWORD pending_data;
  DWORD operation;
  DWORD status_request;
  DWORD read_timeout;
  char version[kVersionCapacity];
  char serial_number[kSerialCapacity];
  HANDLE chip_events[3];
  HANDLE watcher_thread;
  HANDLE alert, ack, retry, abort, resume;  // the tray application's events while used
  HWND watcher_window;
  BYTE reply[kReplyBufferSize];
  DWORD reply_length;
  LARGE_INTEGER job_start;
  // A command header cut by the end of a WritePort buffer, kept for the next one.
  std::string held_header;
};

// The current job of a port (the head of its job list), or null.
inline IniJob* current_job(const IniPort* port) { return port->jobs; }

// Module state: the port list and the spooler semaphore that guards it and the
// job lists.
extern IniPort* g_ports;
extern CRITICAL_SECTION g_spooler_semaphore;
void enter_spooler_semaphore();
void leave_spooler_semaphore();
// Traces "Not in spooler semaphore!" when the caller does not hold it.
void check_in_spooler_semaphore();
// Guards the port's offline flag together with the queue status reported for it.
extern CRITICAL_SECTION g_port_status_lock;
// Library attach and detach: the trace channel and the semaphore.
void monitor_process_attach();
void monitor_process_detach();

// The port functions of the monitor's table.
BOOL OpenPortEx(LPWSTR port_name, LPWSTR printer_name, PHANDLE handle, MONITOR* lower);
BOOL StartDocPort(HANDLE handle, LPWSTR printer_name, DWORD job_id, DWORD level, LPBYTE doc_info);
BOOL WritePort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written);
BOOL EndDocPort(HANDLE handle);
BOOL ClosePort(HANDLE handle);
BOOL GetPrinterDataFromPort(HANDLE handle, DWORD control_id, LPWSTR value_name, LPWSTR in_buffer, DWORD in_size,
                            LPWSTR out_buffer, DWORD out_size, LPDWORD returned);
MONITOREX* initialize_print_monitor(LPWSTR registry_root);

// A valid port record behind a spooler handle, or null.
IniPort* port_from_handle(HANDLE handle);

// --- the lower port monitor (lower-port.cpp) ---
// Copies the lower table; false when OpenPort, StartDocPort, WritePort, ReadPort
// or ClosePort is missing.
bool lower_table_usable(const MONITOR* table);
MONITOR* lower_table_copy(const MONITOR* table);
void lower_table_free(MONITOR* table);
BOOL lower_open_port(IniPort* port);
BOOL lower_start_doc(IniPort* port, LPWSTR printer_name, DWORD job_id, DWORD level, LPBYTE doc_info);
BOOL lower_write(IniPort* port, const BYTE* data, DWORD size, DWORD* written);
BOOL lower_read(IniPort* port, BYTE* buffer, DWORD capacity, DWORD* read);
BOOL lower_end_doc(IniPort* port);
BOOL lower_close(IniPort* port);
bool lower_has_get_data(const IniPort* port);
BOOL lower_get_data(IniPort* port, DWORD control_id, LPWSTR value_name, LPWSTR in, DWORD in_size, LPWSTR out,
                    DWORD out_size, LPDWORD returned);
// The lower SetPortTimeOuts with read interval 500, read constant as given, write 20000.
BOOL lower_set_timeouts(IniPort* port, DWORD read_constant);

// --- exchanges with the printer (port-io.cpp, send-command.cpp) ---
DWORD mywrite(IniPort* port, const BYTE* data, DWORD count);
DWORD myread(IniPort* port, BYTE* buffer, DWORD capacity);
// Sets the lower port's time-outs; 0 chooses by the current operation.
BOOL set_port_timeouts(IniPort* port, DWORD read_timeout);
// The bytes of the port's reply request ("\eGUsb\r" or "\eGTcp\r").
const char* reply_request(const IniPort* port);
bool port_is_usb(const IniPort* port);
DWORD send_command(IniPort* port, const BYTE* data, DWORD count, DWORD* counter, BYTE** reply, bool request_reply,
                   bool recovery);
// send_command of a text command.
DWORD send_text_command(IniPort* port, const char* command, bool recovery = true);

// --- the spooler (spooler-calls.cpp) ---
void set_job_status(IniPort* port, const WCHAR* text);
void set_job_status_text(IniPort* port, const char* text);
// Records in the spooler's job (its pages printed) how many cards have left the
// printer (CurrentCard counts on through the copies), so that the job, restarted
// after the spooler or the printer went away, resumes after them.
void set_job_cards_printed(IniPort* port, LONG cards);
void set_port_status(const WCHAR* printer_name, DWORD status);
// The port's offline flag and its queue's status change together, under one lock:
// a write that failed just before the printer came back, seen by one thread, and the
// arrival seen by another must never leave the flag clear with the queue off line
// (nothing would put it on line again). `mark_port_online` with `only_if_offline`
// reports nothing when the flag is already clear.
void mark_port_offline(IniPort* port);
void mark_port_online(IniPort* port, bool only_if_offline);
// Opens the job's queue "RAW" with full access; false with the last error.
bool open_job_printer(IniJob* job);
void close_job_printer(IniJob* job);
// The copy count of the job's device mode and the cards the spooler recorded as
// printed; false when GetJob failed.
bool job_copies(IniJob* job, LONG* copies, LONG* printed);
// SetJob with a command; the last error on failure.
bool job_control(IniJob* job, DWORD command);
// SetPort level 3: status 0, no text, severity 0.
bool clear_port_status(IniPort* port);
// Restarts the current job in the spooler after a retry (keep job, skip cards).
void restart_after_retry(IniPort* port, const char* label);
// The account that submitted the port's current job; empty when it cannot be read.
std::u16string job_user_name(IniPort* port);
// The port's current job is being deleted or is gone (cancelled while it printed).
bool job_deleted(IniPort* port);

// --- the interpreter (interpret.cpp) and the chip handshake (chip.cpp) ---
DWORD interpret_stream(IniPort* port, BYTE* buffer, DWORD size, DWORD* written);
ChipOutcome chip_handshake(IniPort* port);

// --- a card left inside by a stopped or cut-off job (card-left.cpp) ---
void eject_card_left(IniPort* port);

// --- recovery and dialogue (dialogue.cpp) ---
int wait_user_event(IniPort* port);
DWORD recover_error(IniPort* port, DWORD code);
DWORD clean_printer(IniPort* port);

// --- queries (queries.cpp) ---
void ask_ribbon(IniPort* port);
void ask_version(IniPort* port);
bool ask_configuration(IniPort* port, DWORD* flags);
bool ask_led_status(IniPort* port, DWORD* status);
bool ask_serial_number(IniPort* port, char* out);
bool ask_output_hopper(IniPort* port);

// --- message texts (messages.cpp) ---
// The message of an error code as 8-bit text (empty for a code without one).
std::string message_text(DWORD code);

// --- the USB presence watcher (usbwatch.cpp) ---
// Asks the watcher's window to close and waits for the thread.
// Starts the watcher thread (16 KiB stack); false when it cannot be created.
bool start_watcher(IniPort* port);
void stop_watcher(IniPort* port);

}  // namespace orvena::langmon
