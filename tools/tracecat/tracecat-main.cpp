// tracecat: the trace channels on a terminal. Lists the channels, drains one once,
// or follows it every 250 ms until Ctrl-C, with the mark-up as colour and emphasis.
#include "tools/tracecat/channel-choice.h"
#include "tools/tracecat/terminal-render.h"
#include "platform/base/win32-errors.h"
#include "trace/trace-reader.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void request_stop(int) { g_stop = 1; }

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

enum class Drain { Done, Locked, Failed };

// One drain. Locked: another process held the channel longer than a writer would (the
// wait for it is bounded, so a signal still ends tracecat).
Drain drain_once(int channel, std::vector<char>& buffer, TerminalRender& render) {
  DWORD capacity = static_cast<DWORD>(buffer.size());
  const int result = map_get(channel, buffer.data(), &capacity);
  if (result < 0) {
    return GetLastError() == WAIT_TIMEOUT ? Drain::Locked : Drain::Failed;
  }
  if (capacity > 0) {
    write_out(render.render(result > 0 ? "... overflow ...\n" : "") +
              render.render(std::string_view(buffer.data(), capacity)));
  }
  return Drain::Done;
}

void sleep_interruptibly(long milliseconds) {
  timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&delay, nullptr);  // Ctrl-C cuts it short
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows the trace channels of the card printer system: the lines the drivers, monitors and\n"
               "programs trace, with their colours. Draining a channel empties it (as the viewer does)."};
  app.name("tracecat");
  bool list = false;
  bool follow = false;
  std::string colour = "auto";
  std::string channel_arg;
  app.add_flag("-l,--list", list, "List the 10 channels with the module names registered on them");
  app.add_flag("-f,--follow", follow, "Keep draining the channel every 250 ms until Ctrl-C");
  app.add_option("--color", colour, "Colour and emphasis: auto (on a terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->default_str("auto");
  app.add_option("channel", channel_arg, "Channel number 0-9 or module name, e.g. \"Orvena Monitor\"");
  CLI11_PARSE(app, argc, argv);

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  if (list) {
    const std::string text = list_channels();
    if (text.empty()) {
      std::fprintf(stderr, "tracecat: cannot read the trace channel directory\n");
      return 1;
    }
    write_out(terminal_safe_text(text, terminal));
    return 0;
  }
  if (channel_arg.empty()) {
    std::fprintf(stderr, "tracecat: name a channel (number or module name), or use --list; see --help\n");
    return 2;
  }
  std::string error;
  const auto channel = choose_channel(channel_arg, &error);
  if (!channel) {
    std::fprintf(stderr, "tracecat: %s\n", error.c_str());
    return 1;
  }

  TerminalRender render({colour == "always" || (colour == "auto" && terminal), terminal});
  std::vector<char> buffer(kTraceDrainBufferSize);
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  int status = 0;
  const Drain first = drain_once(*channel, buffer, render);
  if (first == Drain::Failed || (first == Drain::Locked && !follow)) {
    std::fprintf(stderr,
                 first == Drain::Locked ? "tracecat: trace channel %d is held locked by another process; try again\n"
                                        : "tracecat: cannot read trace channel %d\n",
                 *channel);
    status = 1;
  }
  // While another process holds the channel, following goes on and tries again.
  while (follow && status == 0 && !g_stop) {
    sleep_interruptibly(250);
    if (!g_stop && drain_once(*channel, buffer, render) == Drain::Failed) {
      std::fprintf(stderr, "tracecat: trace channel %d can no longer be read\n", *channel);
      status = 1;
    }
  }
  write_out(render.finish());
  map_close(*channel);
  return status;
}
