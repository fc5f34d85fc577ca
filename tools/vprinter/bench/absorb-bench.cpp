// How fast a running vprinter takes card jobs over loopback TCP, decoding every
// panel: photo-like colour panels at 7 bits and a black panel per card, each
// command followed by a reply request and its reply, as the language monitor sends them.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cardlang/command-encode.h"

extern char** environ;

namespace {

// Run-length codes colour values the way the driver's coder does.
std::string code_colour(const std::vector<std::uint8_t>& values) {
  std::string out;
  std::size_t i = 0;
  bool first = true;
  while (i < values.size()) {
    std::size_t run = 1;
    while (i + run < values.size() && values[i + run] == values[i] && run < 127) ++run;
    if (run > 1 || first) out += static_cast<char>(0x80 + run);
    out += static_cast<char>(values[i]);
    i += run;
    first = false;
  }
  return out;
}

// A smooth picture with grain: runs are short, as in a photograph.
std::string photo_panel(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> values(642560);
  for (std::size_t i = 0; i < values.size(); ++i) {
    int smooth = static_cast<int>((i / 640 + i % 640) % 110);
    values[i] = static_cast<std::uint8_t>(smooth + static_cast<int>(random() % 4) * ((i / 3) % 2));
  }
  return code_colour(values);
}

std::string black_panel() {
  std::string out;
  for (int line = 0; line < 1004; ++line) {
    // Every line: 40 bytes of no ink, 40 bytes of a pattern (coded inverted).
    out += "\xA8\xFF";
    out += static_cast<char>(40);
    for (int k = 0; k < 40; ++k) out += static_cast<char>(~(k * 37));
  }
  return out;
}

class Printer {
 public:
  Printer() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    // An untagged ribbon never runs out, however many cards the benchmark prints.
    const char* argv[] = {VPRINTER_PATH, "--tcp", "127.0.0.1:0", "--untagged", nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("cannot start vprinter");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (text.find("ready") == std::string::npos && (n = read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int port = std::stoi(text.substr(text.find("tcp ") + 4));
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      stop();  // the printer process must not outlive a failed start
      throw std::runtime_error("cannot connect to vprinter");
    }
  }
  ~Printer() { stop(); }

  // Sends a command with a reply request; true when the printer acknowledged it.
  bool exchange(const std::string& command) {
    std::string bytes = command + "\x1bGTcp\r";
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    char reply[64];
    return recv(fd_, reply, sizeof reply, 0) == 1 && reply[0] == '\x06';
  }

 private:
  void stop() {
    if (fd_ >= 0) close(fd_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

void absorb_cards(benchmark::State& state) {
  Printer printer;
  std::vector<std::string> colour;
  for (int c = 0; c < 3; ++c) {
    std::string block;
    std::string payload = photo_panel(static_cast<unsigned>(c));
    orvena::cardlang::append_data_block(block, "bGc", {0, c, 0, 0, 1004, 640},
                                        {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    colour.push_back(block);
  }
  std::string black;
  std::string payload = black_panel();
  orvena::cardlang::append_data_block(black, "bGm", {0, 0, 0, 0, 1004, 640, 0},
                                      {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
  std::size_t bytes = 0;
  std::vector<std::string> card{orvena::cardlang::command_text("mCM", {1, 2}),
                                orvena::cardlang::command_text("mCM", {2, 5})};
  for (int c = 0; c < 3; ++c) {
    card.push_back(colour[static_cast<std::size_t>(c)]);
    card.push_back(orvena::cardlang::command_text("Prp", {0, c}));
  }
  card.insert(card.end(),
              {black, orvena::cardlang::command_text("Prp", {0, 3}), orvena::cardlang::command_text("Prp", {0, 4}),
               orvena::cardlang::command_text("mCM", {5, 6})});
  for (auto _ : state) {
    for (const std::string& command : card) {
      if (!printer.exchange(command)) {
        state.SkipWithError("the printer refused a command of the job");
        return;
      }
      bytes += command.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["cards_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["job_bytes_per_card"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(absorb_cards)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
