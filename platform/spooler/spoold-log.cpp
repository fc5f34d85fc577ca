// The daemon's log file under $ORVENA_ROOT/log: one timestamped line per event.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/base/own-folder.h"
#include "platform/spooler/spoold-private.h"

namespace orvena::spoold {

namespace {
// g_lock serialises log_open against the write in log_line, so lines from different threads never
// interleave and the file is never swapped mid-write.
std::mutex g_lock;
FILE* g_file = nullptr;
}  // namespace

void log_open(const std::string& path) {
  std::lock_guard guard(g_lock);
  if (g_file) std::fclose(g_file);
  g_file = orvena::open_own_file(path, true);
}

void log_line(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // A longer message is cut to 1023 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Formatting and the clock read run outside the lock; only the write and flush hold it, and
  // stderr takes the lines while g_file is null.
  std::lock_guard guard(g_lock);
  FILE* out = g_file ? g_file : stderr;
  // Milliseconds come from the nanoseconds: 123456789 ns prints as ".123".
  std::fprintf(out, "%s.%03ld %s\n", stamp, now.tv_nsec / 1000000, text);
  std::fflush(out);
}

}  // namespace orvena::spoold
