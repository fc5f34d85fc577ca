// trace-writer: a small trace writer for the cross-process tests, the benchmark and
// the showcase. Usage: trace-writer NAME MODE [program|driver|network]
// It registers NAME, prints "init <channel>", then runs one command per input line
// and answers each with one line:
//   line TEXT            dbg_print of TEXT and a newline    -> "ok 1" / "ok 0"
//   long N               a line of N 'x' (cut at the limit)  -> "ok ..."
//   lines COUNT LEN TAG  COUNT checkable lines of LEN bytes  -> "ok <stored>"
//   threads N COUNT LEN  the same from N threads at once, tags T0, T1, ...
//   keeperror CODE       SetLastError(CODE), then a line, a dump and an error line
//                        -> "ok <last error afterwards>"
//   error LABEL CODE     dbg_error(LABEL, CODE)
//   lasterror LABEL CODE SetLastError(CODE), then dbg_error(LABEL, 0)
//   dump N CAPTION [B]   dbg_dump of the bytes 0, 1, ... N-1 (mod 256), or N bytes B
//   clear | end | hold   map_clear, dbg_end, take the channel mutex and keep it
//   sleep MS             wait MS milliseconds (to space timestamps apart)
//   drainer              a thread that drains the channel in this process until it exits
//                        -> "ok <bytes drained so far>" once it has drained once
// At the end of its input it ends its use of the channel (dbg_end) and exits, so the
// channel goes away with its last holder.
#include "platform/base/win32-errors.h"
#include "trace/channel-private.h"
#include "trace/tests/trace-line-check.h"
#include "trace/trace-reader.h"
#include "trace/trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TraceStyle style_named(const std::string& name) {
  if (name == "driver") return kTraceStyleDriver;
  if (name == "network") return kTraceStyleNetwork;
  return kTraceStyleProgram;
}

long write_check_lines(const std::string& tag, long count, std::size_t length) {
  long stored = 0;
  for (long i = 0; i < count; ++i) {
    stored += dbg_print("%s", make_check_line(tag, i, length).c_str());
  }
  return stored;
}

std::string run(int channel, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in >> std::ws, rest);
  std::istringstream args(rest);
  if (verb == "line") {
    return "ok " + std::to_string(dbg_print("%s\n", rest.c_str()));
  }
  if (verb == "long") {
    std::size_t n = 0;
    args >> n;
    return "ok " + std::to_string(dbg_print("%s\n", std::string(n, 'x').c_str()));
  }
  if (verb == "lines") {
    long count = 0;
    std::size_t length = 0;
    std::string tag;
    args >> count >> length >> tag;
    return "ok " + std::to_string(write_check_lines(tag, count, length));
  }
  if (verb == "threads") {
    int threads = 0;
    long count = 0;
    std::size_t length = 0;
    args >> threads >> count >> length;
    std::vector<std::thread> running;
    std::vector<long> stored(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] { stored[t] = write_check_lines("T" + std::to_string(t), count, length); });
    }
    long total = 0;
    for (int t = 0; t < threads; ++t) {
      running[t].join();
      total += stored[t];
    }
    return "ok " + std::to_string(total);
  }
  if (verb == "keeperror") {
    DWORD code = 0;
    args >> code;
    SetLastError(code);
    dbg_print("%s\n", "line");
    dbg_dump("ab", 2, "dump");
    dbg_error("Label", 5);
    return "ok " + std::to_string(GetLastError());
  }
  if (verb == "error" || verb == "lasterror") {
    std::string label;
    DWORD code = 0;
    args >> label >> code;
    if (verb == "lasterror") {
      SetLastError(code);
      code = 0;
    }
    dbg_error(label.c_str(), code);
    return "ok";
  }
  if (verb == "dump") {
    DWORD n = 0;
    std::string caption;
    int fill = -1;
    args >> n >> caption >> fill;
    std::vector<unsigned char> bytes(n);
    for (DWORD i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(fill >= 0 ? fill : static_cast<int>(i));
    dbg_dump(bytes.data(), n, "%s", caption.c_str());
    return "ok";
  }
  if (verb == "clear") return map_clear(channel) ? "ok" : "failed";
  if (verb == "end") {
    dbg_end();
    return "ok";
  }
  if (verb == "hold") return map_lock(channel, TraceSide::reader) ? "ok holding" : "failed";
  if (verb == "drainer") {
    // Never joined: it is still reading when dbg_end runs and the process exits.
    static std::atomic<long> drained = -1;
    std::thread([channel] {
      std::vector<char> buffer(kTraceDrainBufferSize);
      for (;;) {
        DWORD capacity = kTraceDrainBufferSize;
        const int result = map_get(channel, buffer.data(), &capacity);
        const long before = drained.load();
        drained.store((before < 0 ? 0 : before) + (result >= 0 ? static_cast<long>(capacity) : 0));
      }
    }).detach();
    while (drained.load() < 0) std::this_thread::yield();
    return "ok " + std::to_string(drained.load());
  }
  if (verb == "sleep") {
    int ms = 0;
    args >> ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return "ok";
  }
  return "unknown command";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: trace-writer NAME MODE [program|driver|network]\n");
    return 2;
  }
  dbg_set_style(style_named(argc > 3 ? argv[3] : "program"));
  const int channel = dbg_init(argv[1], std::atoi(argv[2]));
  std::cout << "init " << channel << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << run(channel, line) << std::endl;
  }
  dbg_end();
  return 0;
}
