// tracecat: the trace channels on a terminal. Lists the channels, drains one once,
// or follows it every 250 ms until Ctrl-C, with the mark-up as colour and emphasis;
// or writes what it drains, mark-up kept, to a scrambled trace file for the viewer.
#include "tools/tracecat/channel-choice.h"
#include "tools/tracecat/terminal-render.h"
#include "platform/base/win32-errors.h"
#include "trace/trace-file.h"
#include "trace/trace-reader.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// Where drained text goes: the terminal (rendered), or a scrambled trace file.
struct Output {
  TerminalRender* render = nullptr;
  std::FILE* trace_file = nullptr;
};

bool write_scrambled(std::FILE* file, std::string text) {
  trace_file_scramble(text.data(), text.size());
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

enum class Drain { Done, Locked, Failed };

// One drain. Locked: another process held the channel longer than a writer would (the
// wait for it is bounded, so a signal still ends tracecat). Failed: the channel can no
// longer be read, or the trace file written.
Drain drain_once(int channel, std::vector<char>& buffer, const Output& output) {
  DWORD capacity = static_cast<DWORD>(buffer.size());
  const int result = map_get(channel, buffer.data(), &capacity);
  if (result < 0) {
    return GetLastError() == WAIT_TIMEOUT ? Drain::Locked : Drain::Failed;
  }
  if (capacity == 0) {
    return Drain::Done;
  }
  const std::string_view overflow = result > 0 ? "... overflow ...\n" : "";
  const std::string_view text(buffer.data(), capacity);
  if (output.trace_file != nullptr) {
    return write_scrambled(output.trace_file, std::string(overflow) + std::string(text)) ? Drain::Done
                                                                                          : Drain::Failed;
  }
  write_out(output.render->render(overflow) + output.render->render(text));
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
  std::string trace_file_path;
  app.add_flag("-l,--list", list, "List the 10 channels with the module names registered on them");
  app.add_flag("-f,--follow", follow, "Keep draining the channel every 250 ms until Ctrl-C");
  app.add_option("--color", colour, "Colour and emphasis: auto (on a terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->default_str("auto");
  app.add_option("--scrambled-file", trace_file_path,
                 "Write what is drained, mark-up kept, to FILE as a scrambled trace file (each byte\n"
                 "exclusive-or 0xA5) for tracevue's \"Open trace file\"; the viewer shows its first\n"
                 "204764 bytes");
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
  Output output{&render, nullptr};
  if (!trace_file_path.empty()) {
    output.trace_file = std::fopen(trace_file_path.c_str(), "wb");
    if (output.trace_file == nullptr) {
      std::fprintf(stderr, "tracecat: cannot create %s: %s\n", trace_file_path.c_str(), std::strerror(errno));
      map_close(*channel);
      return 1;
    }
  }
  std::vector<char> buffer(kTraceDrainBufferSize);
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  int status = 0;
  const Drain first = drain_once(*channel, buffer, output);
  if (first == Drain::Failed || (first == Drain::Locked && !follow)) {
    if (first == Drain::Locked)
      std::fprintf(stderr, "tracecat: trace channel %d is held locked by another process; try again\n", *channel);
    else
      std::fprintf(stderr, "tracecat: cannot read trace channel %d%s\n", *channel,
                   output.trace_file != nullptr ? " or write the trace file" : "");
    status = 1;
  }
  // While another process holds the channel, following goes on and tries again.
  while (follow && status == 0 && !g_stop) {
    sleep_interruptibly(250);
    if (!g_stop && drain_once(*channel, buffer, output) == Drain::Failed) {
      std::fprintf(stderr, "tracecat: trace channel %d can no longer be read\n", *channel);
      status = 1;
    }
  }
  if (output.trace_file != nullptr) {
    if (std::fclose(output.trace_file) != 0 && status == 0) {
      std::fprintf(stderr, "tracecat: cannot write %s: %s\n", trace_file_path.c_str(), std::strerror(errno));
      status = 1;
    }
  } else {
    write_out(render.finish());
  }
  map_close(*channel);
  return status;
}
