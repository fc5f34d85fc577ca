// The writer's registration and its lines: dbg_init, dbg_print with the timestamp
// prefix and the line limit, dbg_end, and the module's style.
#include "trace/channel-private.h"
#include "trace/trace-reader.h"

#include "platform/base/format.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/threads.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <system_error>

namespace {

std::atomic<bool> g_enabled = false;
std::atomic<int> g_shidx = -1;
TraceStyle g_style = kTraceStyleProgram;

std::int64_t counter_now() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

// "<000080>%-15.2f</>\t" with the milliseconds the slot's mode asks for.
int format_timestamp(TraceSlot& slot, int mode, char* out, std::size_t cap) {
  const std::int64_t now = counter_now();
  const std::int64_t previous = slot.timing.previous.exchange(now, std::memory_order_relaxed);
  const std::int64_t reference = mode == 1 ? previous : slot.timing.start.load(std::memory_order_relaxed);
  const double milliseconds = static_cast<double>(now - reference) * 1000.0 /
                              static_cast<double>(slot.timing.frequency.load(std::memory_order_relaxed));
  // std::to_chars gives exactly what "%.2f" gives, several times faster; this is on
  // every line's path. A 64-bit count in milliseconds has at most 22 digits before the
  // point, so the number and the prefix always fit (cap is at least 65).
  char number[48];
  const auto [end, error] = std::to_chars(number, number + sizeof number, milliseconds, std::chars_format::fixed, 2);
  if (error != std::errc{} || cap < 64) {
    return 0;
  }
  const std::size_t digits = static_cast<std::size_t>(end - number);
  const std::size_t width = digits < 15 ? 15 : digits;
  std::memcpy(out, "<000080>", 8);
  std::memcpy(out + 8, number, digits);
  std::memset(out + 8 + digits, ' ', width - digits);
  std::memcpy(out + 8 + width, "</>\t", 4);
  out[8 + width + 4] = '\0';
  return static_cast<int>(8 + width + 4);
}

bool ends_with_newline(const char* format) {
  const std::size_t n = std::strlen(format);
  return n != 0 && format[n - 1] == '\n';
}

// The program's path, as the first lines and dbg_end show it.
void program_path(char* out, DWORD size) {
  if (GetModuleFileNameA(nullptr, out, size) == 0) {
    out[0] = '\0';
  }
}

// dbg_print from a va_list.
BOOL dbg_vprint(const char* format, va_list args) {
  const int channel = g_shidx.load(std::memory_order_relaxed);
  if (!g_enabled.load(std::memory_order_relaxed) || channel < 0 || format == nullptr) {
    return FALSE;
  }
  const DWORD saved_error = GetLastError();
  char line[kTraceLineLimitMax + 1];
  const std::size_t cap = static_cast<std::size_t>(g_style.line_limit) + 1;
  TraceSlot& slot = trace_slot(channel);
  std::size_t length = 0;
  if (const int mode = slot.mode.load(std::memory_order_relaxed); mode != 0) {
    length = static_cast<std::size_t>(format_timestamp(slot, mode, line, cap));
    length = length < cap ? length : cap - 1;
  }
  const int text = win_vsnprintf(line + length, cap - length, format, args);
  if (length + static_cast<std::size_t>(text) >= cap && ends_with_newline(format)) {
    line[cap - 2] = '\n';  // cut, but still a line of its own
  }
  const BOOL stored = map_put(channel, line);
  SetLastError(saved_error);
  return stored;
}

}  // namespace

const TraceStyle& trace_style() { return g_style; }

void dbg_set_style(const TraceStyle& style) noexcept {
  g_style = style;
  if (g_style.line_limit < 64) g_style.line_limit = 64;
  if (g_style.line_limit > kTraceLineLimitMax) g_style.line_limit = kTraceLineLimitMax;
}

BOOL dbg_print(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const BOOL stored = dbg_vprint(format, args);
  va_end(args);
  return stored;
}

int dbg_init(const char* module_name, int timestamp_mode) noexcept {
  const DWORD saved_error = GetLastError();
  g_enabled.store(true, std::memory_order_relaxed);
  const int earlier = g_shidx.load(std::memory_order_relaxed);
  const int channel = map_init(module_name != nullptr ? module_name : "");
  g_shidx.store(channel, std::memory_order_relaxed);
  if (earlier >= 0 && earlier != channel) {
    close_channel(earlier, TraceSide::writer);  // registered again, elsewhere: the earlier hold ends
  }
  if (channel < 0) {
    SetLastError(saved_error);
    return -1;
  }
  char path[MAX_PATH];
  program_path(path, sizeof path);
  const char* version = module_version(nullptr);
  dbg_print("<b>dbg_init()</b> called by module \"%.127s\", pid %#x, version \"%s\"\n", path,
            GetCurrentProcessId(), version);

  // The module that called: every module links its own copy of this library (hidden
  // symbols), so it is the image holding this very function. Unlike the caller's
  // return address, this survives inlining and tail calls.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&dbg_init), &module) ||
      GetModuleFileNameA(module, path, sizeof path) == 0) {
    dbg_print("GetModuleFileName_1() ko: dbg_init() does not operate\n");
    SetLastError(saved_error);
    return -1;
  }
  version = module_version(module);
  dbg_print("<b>current module:</b> \"%.127s\", version: \"%s\", g_shidx: %d\n", path, version, channel);

  TraceSlot& slot = trace_slot(channel);
  if (timestamp_mode != 0) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    const std::int64_t now = counter_now();
    slot.timing.frequency.store(frequency.QuadPart > 0 ? frequency.QuadPart : 1, std::memory_order_relaxed);
    slot.timing.start.store(now, std::memory_order_relaxed);
    slot.timing.previous.store(now, std::memory_order_relaxed);
  }
  slot.mode.store(timestamp_mode, std::memory_order_relaxed);
  SetLastError(saved_error);
  return channel;
}

void dbg_end() noexcept {
  const DWORD saved_error = GetLastError();
  char path[MAX_PATH];
  program_path(path, sizeof path);
  dbg_print("<b>dbg_end()</b> called by module \"%s\"\n", path);
  const int channel = g_shidx.load(std::memory_order_relaxed);
  if (channel >= 0) {
    close_channel(channel, TraceSide::writer);  // this process's reader, if any, keeps its own
  }
  SetLastError(saved_error);
}
