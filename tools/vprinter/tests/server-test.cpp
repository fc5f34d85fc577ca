// The real vprinter process over TCP, the virtual USB device and the control
// socket: exchanges, reply delay, silence, switch-off and unplug.
#include "platform/base/tests/test-process.h"
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits up to 10 s for a condition.
template <typename F>
bool eventually(F condition) {
  // Polls every 20 ms, so a late change is still seen within the ten seconds.
  return orvena::testing::wait_until(condition, std::chrono::seconds(10), std::chrono::milliseconds(20));
}

// Runs a program to its end; returns its exit status and stdout+stderr.
int run(const std::vector<std::string>& args, std::string* output = nullptr) {
  // Standard error is merged into the output, so the messages callers look for may come from
  // either stream.
  auto result = orvena::testing::run_program(args, {.merge_errors = true});
  if (output) *output = result.output;
  return result.status;
}

class VPrinter {
 public:
  explicit VPrinter(std::vector<std::string> extra) {
    // The static counter together with the process id gives each instance in one test process its
    // own folder.
    dir_ = fs::temp_directory_path() / ("vprinter-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_ / "usb");
    std::vector<std::string> args{VPRINTER_PATH, "--out", dir_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<orvena::testing::Child>(args);
    // The process prints "key value" lines and then "ready". Waiting for that line means every
    // listener is open before the parse below.
    EXPECT_TRUE(process_->wait_for_output("ready\n", std::chrono::seconds(10)))
        << "vprinter did not start: " << process_->output() << process_->errors();
    const std::string text = process_->output();
    std::istringstream lines(text);
    // Reads words in pairs until "ready", which has no value; keys other than tcp, usb and ctl are
    // skipped along with their values.
    for (std::string key, value; lines >> key;) {
      if (key == "ready") break;
      lines >> value;
      if (key == "tcp") port_ = std::stoi(value);
      if (key == "usb") usb_path_ = value;
      if (key == "ctl") ctl_path_ = value;
    }
  }

  ~VPrinter() {
    // The process is stopped before its folder is removed, so nothing writes into a deleted tree.
    stop();
    fs::remove_all(dir_);
  }

  int stop() { return process_ ? process_->stop() : -1; }

  // Runs "vprinter ctl" with a directive; returns its first output line.
  std::string ctl(const std::string& directive) {
    std::vector<std::string> args{VPRINTER_PATH, "ctl", "--socket", ctl_path_};
    std::istringstream words(directive);
    // The directive is split on spaces into separate arguments, so "fail 11 1 mCM 1 2" becomes six
    // words after the socket option.
    for (std::string w; words >> w;) args.push_back(w);
    std::string out;
    run(args, &out);
    // When there is no newline, find returns npos and the whole output is kept.
    return out.substr(0, out.find('\n'));
  }

  int port() const { return port_; }
  const std::string& usb_path() const { return usb_path_; }
  const fs::path& dir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
  std::unique_ptr<orvena::testing::Child> process_;
  int port_ = 0;
  std::string usb_path_;
  std::string ctl_path_;
};

int connect_tcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // Always connects to the loopback address, which every test here gives the printer.
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int connect_unix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying at most one byte fewer than sun_path keeps the zeroed last byte as the terminator; a
  // longer path is cut short.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends bytes and reads one reply (a reply ends with ACK or EOT), waiting at most
// timeout_ms; an empty text when nothing came.
std::string exchange(int fd, const std::string& bytes, int timeout_ms = 10000) {
  // With empty bytes nothing is sent, which lets callers only wait to see whether the printer
  // answers, stays silent or closes.
  if (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // would end the test process.
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  std::string reply;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Reads until the last byte is ACK or EOT, so a reply split across reads is joined. It stops
  // early at the deadline, on a poll timeout, or when recv reports end of stream or an error.
  while (reply.empty() || (reply.back() != '\x06' && reply.back() != '\x04')) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) != 1) break;
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

TEST(VPrinterProcess, TcpExchangeDelayAndSilence) {
  // Port 0 lets the system pick a free port, which the constructor reads from the ready output.
  VPrinter printer({"--tcp", "127.0.0.1:0", "--serial", "C000042"});
  ASSERT_GT(printer.port(), 0);
  int fd = connect_tcp(printer.port());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange(fd, "\x1bpGSN\r\x1bGTcp\r"), "C000042\x06");

  EXPECT_EQ(printer.ctl("delay 300"), "ok");
  // Timing starts before the send, so the elapsed time can only overstate the reply's delay.
  auto start = Clock::now();
  EXPECT_EQ(exchange(fd, "\x1bSt\r\x1bGTcp\r"), "\x06");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300)) << "the reply came before its delay";

  EXPECT_EQ(printer.ctl("delay 0"), "ok");
  EXPECT_EQ(printer.ctl("silence on"), "ok");
  // A short timeout keeps the test quick, since an empty result is the only sign of silence.
  EXPECT_EQ(exchange(fd, "\x1bSt\r\x1bGTcp\r", 300), "") << "a silent printer answers nothing";
  EXPECT_EQ(printer.ctl("silence off"), "ok");
  EXPECT_EQ(exchange(fd, "\x1bSt\r\x1bGTcp\r"), "\x06");

  EXPECT_EQ(printer.ctl("fail 11 1 mCM 1 2"), "ok");
  // The literal is split so "11" is not read as more hex digits of \x15.
  EXPECT_EQ(exchange(fd, "\x1bmCM 1 2\r\x1bGTcp\r"), "\x15" "11\x04");
  // The control channel passes the engine's own error text back.
  EXPECT_EQ(printer.ctl("set nonsense"), "error: unknown condition \"nonsense\"");
  EXPECT_NE(printer.ctl("status").find("\"serial\":\"C000042\""), std::string::npos);
  close(fd);
}

TEST(VPrinterProcess, SwitchOffRefusesTcpUntilSwitchedOn) {
  VPrinter printer({"--tcp", "127.0.0.1:0"});
  int fd = connect_tcp(printer.port());
  ASSERT_GE(fd, 0);
  // Switching off closes the open connection, so a read-only exchange sees end of stream instead
  // of a reply.
  EXPECT_EQ(printer.ctl("power off"), "ok");
  EXPECT_EQ(exchange(fd, "", 5000), "") << "the connection is closed";
  close(fd);
  // The listener is closed as well; retried until connecting fails.
  EXPECT_TRUE(eventually([&] {
    int probe = connect_tcp(printer.port());
    if (probe >= 0) close(probe);
    return probe < 0;
  })) << "connections still accepted after switch-off";
  EXPECT_EQ(printer.ctl("power on"), "ok");
  int again = -1;
  // Reconnects are retried until the listener is back after switch-on.
  ASSERT_TRUE(eventually([&] { return (again = connect_tcp(printer.port())) >= 0; })) << "not back after switch-on";
  EXPECT_EQ(exchange(again, "\x1bSTJOB\r\x1bGTcp\r"), "\x06");
  close(again);
}

TEST(VPrinterProcess, VirtualUsbDevicePlugAndUnplug) {
  auto usb_dir = fs::temp_directory_path() / ("vprinter-usb-" + std::to_string(getpid()));
  fs::create_directories(usb_dir);
  {
    VPrinter printer({"--usb", "--usb-dir", usb_dir.string(), "--serial", "B765432", "--vid", "0xD4E7", "--pid", "2"});
    // The socket name joins the vendor and product ids, as four upper-case hex digits each, with
    // the serial: 0xD4E7 and 2 give D4E7-0002.
    const fs::path sock = usb_dir / "usb-D4E7-0002-B765432.sock";
    EXPECT_EQ(printer.usb_path(), sock.string());
    ASSERT_TRUE(fs::exists(sock));
    std::ifstream id(usb_dir / "usb-D4E7-0002-B765432.1284");
    std::string device_id((std::istreambuf_iterator<char>(id)), std::istreambuf_iterator<char>());
    // The .1284 file holds the device ID text, starting with the manufacturer and model fields.
    EXPECT_TRUE(device_id.starts_with("MFG:Orvena;MDL:Solvanta;")) << device_id;

    int fd = connect_unix(sock.string());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "\x1bVers\r\x1bGUsb\r"), "Solvanta 2.1.4\x06");

    EXPECT_EQ(printer.ctl("power off"), "ok");
    // Power off removes both files, as an unplugged device would vanish.
    EXPECT_FALSE(fs::exists(sock)) << "unplugged: the device socket is gone";
    EXPECT_FALSE(fs::exists(usb_dir / "usb-D4E7-0002-B765432.1284"));
    EXPECT_EQ(exchange(fd, "", 5000), "");
    close(fd);
    EXPECT_EQ(printer.ctl("power on"), "ok");
    ASSERT_TRUE(fs::exists(sock));
    fd = connect_unix(sock.string());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "\x1bpGSN\r\x1bGUsb\r"), "B765432\x06");
    close(fd);
    // A clean stop exits 0, removes the socket and leaves summary.json in the output folder.
    EXPECT_EQ(printer.stop(), 0);
    EXPECT_FALSE(fs::exists(sock)) << "a stopped printer is unplugged";
    EXPECT_TRUE(fs::exists(printer.dir() / "summary.json"));
  }
  fs::remove_all(usb_dir);
}

// A firmware image over USB: the device drops off for the restart time and comes back
// with the new version, as a restarting printer would.
TEST(VPrinterProcess, FirmwareUpdateUnplugsTheDeviceUntilTheRestartEnds) {
  auto usb_dir = fs::temp_directory_path() / ("vprinter-fw-" + std::to_string(getpid()));
  fs::create_directories(usb_dir);
  {
    VPrinter printer({"--usb", "--usb-dir", usb_dir.string(), "--restart-ms", "1500"});
    const std::string sock = printer.usb_path();
    int fd = connect_unix(sock);
    ASSERT_GE(fd, 0);
    // The version text ends at the NUL; the 5000 filler bytes make an image of 5006 bytes.
    const std::string image = std::string("7.1.0") + '\0' + std::string(5000, 'x');
    // The literal is split so D is not read as a hex digit of \x1b. The length follows as four
    // bytes, high first: 5006 = 0x138E gives 0, 0, 0x13, 0x8E.
    std::string block = std::string(
                            "\x1b"
                            "DCODE ") +
                        char(0) + char(0) + char(image.size() >> 8) + char(image.size() & 0xFF) + image + "\xFF\r";
    ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    EXPECT_EQ(exchange(fd, "", 5000), "") << "the connection ends with the restart";
    close(fd);
    // Checked right after the connection closes, inside the 1500 ms restart, so the socket must
    // already be gone.
    EXPECT_FALSE(fs::exists(sock)) << "the device stayed plugged in through the restart";
    ASSERT_TRUE(eventually([&] { return fs::exists(sock); })) << "the device did not come back";
    fd = connect_unix(sock);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "\x1bVers\r\x1bGUsb\r"), "Solvanta 7.1.0\x06");
    close(fd);
    // Both the update and the end of the restart must appear in the event log.
    const std::string log = orvena::testing::read_file((printer.dir() / "log.jsonl").string());
    EXPECT_NE(log.find("\"event\":\"firmware_update\""), std::string::npos);
    EXPECT_NE(log.find("\"event\":\"restarted\""), std::string::npos);
  }
  fs::remove_all(usb_dir);
}

// A stalled printer stops reading a download part-way: its sender waits, while queries
// on other connections are answered; released, it takes the rest and answers.
TEST(VPrinterProcess, AStalledPrinterHoldsADownloadUntilReleased) {
  VPrinter printer({"--tcp", "127.0.0.1:0"});
  EXPECT_EQ(printer.ctl("stall on"), "ok");
  int fd = connect_tcp(printer.port());
  ASSERT_GE(fd, 0);
  const std::string data(5000, '\x11');
  // The header declares a 5000-byte payload and is sent alone, so the download is left in progress
  // on a stalled printer. The split keeps b from joining the \x1b escape.
  const std::string header = std::string(
                                 "\x1b"
                                 "bGc 0 0 0 0 10 10 ") +
                             '\0' + '\0' + char(5000 >> 8) + char(5000 & 0xFF);
  ASSERT_EQ(send(fd, header.data() + 0, header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
  // status reports the held download once the header has been read.
  ASSERT_TRUE(eventually([&] { return printer.ctl("status").find("\"downloads_held\":1") != std::string::npos; }))
      << "the download was not held";
  // The rest of the payload and a reply request go unanswered while stalled.
  EXPECT_EQ(exchange(fd, data + "\r\x1bGTcp\r", 300), "") << "a stalled download was answered";
  int other = connect_tcp(printer.port());
  ASSERT_GE(other, 0);
  // A query on another connection is still answered while the download waits.
  EXPECT_EQ(exchange(other, "\x1bpGSN\r\x1bGTcp\r"), "A000001\x06") << "queries stopped too";
  close(other);
  EXPECT_EQ(printer.ctl("stall off"), "ok");
  // Only that some reply arrives after release is checked, not its content.
  EXPECT_FALSE(exchange(fd, "", 5000).empty()) << "the held download was not taken up";
  close(fd);
  // The stall directive accepts only on and off.
  EXPECT_NE(printer.ctl("stall maybe").find("error"), std::string::npos);
}

TEST(VPrinterProcess, ScenarioLogSummaryAndPictures) {
  auto scenario = fs::temp_directory_path() / ("vprinter-scenario-" + std::to_string(getpid()));
  {
    std::ofstream out(scenario);
    // Scenario lines may carry # comments, trailing comments and blank lines. The fail line makes
    // the second card's move into the print station fail.
    out << "# the second card jams on its way into the print station\n"
           "fail 53 2 mCM 2 5   # once\n"
           "\n"
           "set output-full\n"
           "clear output-full\n";
  }
  VPrinter printer({"--tcp", "127.0.0.1:0", "--scenario", scenario.string()});
  int fd = connect_tcp(printer.port());
  ASSERT_GE(fd, 0);
  const std::string card = "\x1bmCM 1 2\r\x1bmCM 2 5\r\x1bPrp 0 4\r\x1bmCM 5 6\r\x1bGTcp\r";
  EXPECT_EQ(exchange(fd, "\x1bSTJOB\r\x1bGTcp\r"), "\x06");
  EXPECT_EQ(exchange(fd, card), "\x06");
  // The failed move leaves the card in the flip-over station, so the next exchange resumes with
  // mCM 2 5 on the same card 2.
  EXPECT_EQ(exchange(fd, "\x1bmCM 1 2\r\x1bmCM 2 5\r\x1bGTcp\r"), "\x15" "53\x04");
  EXPECT_EQ(exchange(fd, "\x1bmCM 2 5\r\x1bPrp 0 4\r\x1bmCM 5 6\r\x1b" "ENDJOB\r\x1bGTcp\r"), "\x06");
  close(fd);
  // The stop is awaited, so the log and summary are complete before they are read.
  EXPECT_EQ(printer.stop(), 0);
  fs::remove(scenario);

  std::ifstream log(printer.dir() / "log.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  auto count = [&](const std::string& needle) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  };
  EXPECT_EQ(count("\"event\":\"card_out\""), 2);
  EXPECT_EQ(count("\"card\":2,\"event\":\"card_out\""), 1);
  // Log lines are matched as exact text, so the keys must keep this order.
  EXPECT_EQ(count("\"card\":2,\"event\":\"command\",\"session\":1,\"mnemonic\":\"mCM\",\"params\":[\"5\",\"6\"]"), 1)
      << "the command that ejects a card is logged with that card";
  EXPECT_EQ(count("\"error\":53,\"message\":\"INPUT CARD ERROR IN PRINT STATION\""), 1);
  // There is one reply event per exchange, four in all.
  EXPECT_EQ(count("\"event\":\"reply\""), 4);
  for (const std::string& line : lines) {
    // Every line is one JSON object whose first key is seq.
    EXPECT_TRUE(line.starts_with("{\"seq\":") && line.ends_with("}")) << line;
  }
  std::ifstream summary_file(printer.dir() / "summary.json");
  std::string summary((std::istreambuf_iterator<char>(summary_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(summary.find("\"cards_out\":2"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"command_errors\":1"), std::string::npos) << summary;
  for (const char* picture : {"card-0001-front.png", "card-0001-back.png", "card-0002-front.png", "card-0002-back.png"}) {
    EXPECT_TRUE(fs::exists(printer.dir() / picture)) << picture;
  }
}

TEST(VPrinterProcess, ScenarioErrorsNameTheLine) {
  auto scenario = fs::temp_directory_path() / ("vprinter-bad-scenario-" + std::to_string(getpid()));
  {
    std::ofstream out(scenario);
    out << "delay 10\nfail 53 mCM\n";
  }
  std::string out;
  EXPECT_NE(run({VPRINTER_PATH, "--tcp", "127.0.0.1:0", "--scenario", scenario.string()}, &out), 0);
  EXPECT_NE(out.find(":2: fail: occurrence number"), std::string::npos) << out;
  fs::remove(scenario);
}

TEST(VPrinterProcess, AnOutputFolderOthersCouldPlantLinksInIsRefusedAndLinksAreNeverFollowed) {
  const fs::path base = fs::temp_directory_path() / ("vprinter-out-" + std::to_string(getpid()));
  fs::create_directories(base);
  const fs::path precious = base / "precious";
  { std::ofstream(precious) << "keep"; }
  // The three output folders are each refused for their own reason: a link to a folder, a folder
  // anyone may write (0777), and one already holding a link named log.jsonl that points at a file
  // outside.
  const fs::path linked = base / "linked", open = base / "open", own = base / "own";
  fs::create_directory_symlink(base, linked);
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  fs::create_directory(own);
  fs::create_symlink(precious, own / "log.jsonl");  // planted before the start
  struct Case {
    fs::path out;
    std::string message;
  } cases[] = {
      {linked, "a symbolic link is refused"},
      {open, "may be written by other users (mode 0777)"},
      {own, "cannot write " + (own / "log.jsonl").string()},
  };
  for (const Case& c : cases) {
    std::string out;
    // Each refusal must exit with status 2 and name its reason.
    EXPECT_EQ(run({VPRINTER_PATH, "--tcp", "127.0.0.1:0", "--out", c.out.string()}, &out), 2) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  std::ifstream kept(precious);
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  // The planted link must not be followed, so the file it points at keeps its text.
  EXPECT_EQ(text, "keep") << "a file behind a link was written";
  fs::remove_all(base);
}

TEST(VPrinterProcess, CommandLineErrorsAreClear) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Only an IPv4 address with a port from 0 to 65535 passes, so a host name and port 70000 both
  // fail. A serial needs 7 characters, and /dev/null is not a folder, so nothing can be made under
  // it.
  const std::vector<Case> cases{
      {{"--tcp", "localhost:9100"}, "bad TCP address"},
      {{"--tcp", "127.0.0.1:70000"}, "bad TCP address"},
      {{"--serial", "abc"}, "7 characters"},
      {{"--usb", "--usb-dir", ""}, "--usb needs"},
      {{"--frobnicate"}, "frobnicate"},
      {{"--tcp", "127.0.0.1:0", "--out", "/dev/null/cards"}, "cannot make the folder /dev/null/cards"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{VPRINTER_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_NE(run(args, &out), 0) << c.message;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  std::string help;
  // --help exits 0 and lists the options.
  EXPECT_EQ(run({VPRINTER_PATH, "--help"}, &help), 0);
  EXPECT_NE(help.find("--tcp"), std::string::npos);
}

}  // namespace
