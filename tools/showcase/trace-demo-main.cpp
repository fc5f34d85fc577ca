// trace-demo: a stand-in deliverable for the showcase. It registers on the trace
// channel under a module name, traces the lines such a module traces when a card job
// starts (entry points in bold, details in grey, errors in red ...), prints
// "ready <channel>" and keeps its channel until its standard input ends; then it ends
// its use of the channel (dbg_end), so the channel goes away with its last holder.
#include "platform/base/win32-errors.h"
#include "trace/trace.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void trace_manager_lines() {
  dbg_print("<b>PrinterManager::start()</b> watching %d card printer queue(s)\n", 1);
  dbg_print("<808080>tray icon shown, selected printer \"%ws\"\n", u"Solvanta");
  dbg_print("<10D510>created event Global\\%ws_eve_alert\n", u"Solvanta");
  dbg_print("<B75727><b>SpoolerThread::run()</b> waiting for job notifications\n");
  dbg_print("<DD0099>job %d \"%s\": printing panel %hs on %hs, card %d\n", 12, "badge.pdf", "Yellow", "front", 1);
  SetLastError(ERROR_NOT_READY);
  dbg_error("OpenPrinter_RFID", 0);
  dbg_print("<158015>job %d printed without errors\n", 12);
}

void trace_monitor_lines() {
  dbg_print("<b>OpenPortEx(\"%ws\", \"%ws\")\n", u"Solvanta", u"USB001");
  dbg_print("<b>StartDocPort(\"%ws\" on \"%ws\", job id %d, level %d)\n", u"badge.pdf", u"Solvanta", 12, 1);
  dbg_print("\t<i>before OpenPort()\n");
  dbg_print("<DD0099>IEEE 1284 device ID string: %s\n", "MFG:Orvena;CMD:CARD;MDL:Solvanta;");
  dbg_print("<B75727>\"%ws\" signalled\n", u"Solvanta");
  static const char stream[] = "\x1bSTJOB\r\x1bPrp 0 1\x1bGUsb\r";
  dbg_dump(stream, sizeof stream - 1, "<808080>WritePort(%d bytes):", static_cast<int>(sizeof stream - 1));
  dbg_print("<158015>return TRUE\n");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Traces the lines of a card printer module into the trace channel, then keeps the\n"
               "channel open until its standard input ends (used by the showcase)."};
  app.name("trace-demo");
  std::string module = "Printer Manager";
  app.add_option("module", module, "Module name: \"Printer Manager\" or \"Orvena Monitor\"")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  const bool monitor = module == "Orvena Monitor";
  dbg_set_style(monitor ? kTraceStyleDriver : kTraceStyleProgram);
  const int channel = dbg_init(module.c_str(), 1);
  if (channel < 0) {
    std::fprintf(stderr, "trace-demo: no trace channel for \"%s\" (all 10 in use?)\n", module.c_str());
    return 1;
  }
  if (monitor) {
    trace_monitor_lines();
  } else {
    trace_manager_lines();
  }
  std::printf("ready %d\n", channel);
  std::fflush(stdout);
  char ignored[64];
  while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  dbg_end();
  return 0;
}
