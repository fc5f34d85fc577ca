// The kpx test bench: LAN addresses, daemon, virtual printers, queue helpers.
#include "netport/tests/kpx-lab.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/net/tests/private-network.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

namespace orvena::kpx::testing {

using namespace std::chrono_literals;
using orvena::net::testing::run_ip;
using orvena::testing::RunResult;
using orvena::testing::spawn_program;
using orvena::testing::stop_program;

namespace {

// The process that holds the printers' network namespace open.
pid_t g_printer_side = -1;

// The nsenter option that enters the network namespace of the process holding it open.
std::string printer_side_namespace() { return "--net=/proc/" + std::to_string(g_printer_side) + "/ns/net"; }

// The `ip` command inside the printers' namespace.
std::string run_printer_side_ip(const std::vector<std::string>& args) {
  // Returns an empty string on success, else the whole command line, its exit status and its
  // output.
  std::vector<std::string> argv{KPX_NSENTER, printer_side_namespace(), "ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = run_program(argv);
  if (result.status == 0) return "";
  std::string command;
  for (const auto& a : argv) command += a + " ";
  return command + "failed (status " + std::to_string(result.status) + "): " + result.output;
}

}  // namespace

std::string build_lan() {
  remove_lan();  // what an earlier test of this process left
  // unshare gives sleep a network namespace of its own. That process lives for 100000 seconds
  // unless remove_lan kills it, and while it lives the namespace exists.
  g_printer_side = spawn_program({KPX_UNSHARE, "--net", "--", "sleep", "100000"});
  // Waits until the child's namespace link differs from this process's, that is, until unshare has
  // switched. Before that, a veth end moved to its pid would stay here. A read error counts as not
  // yet.
  bool ready = wait_until(
      [] {
        std::error_code error;
        auto own = std::filesystem::read_symlink("/proc/self/ns/net", error);
        auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(g_printer_side) + "/ns/net", error);
        return !error && own != theirs;
      },
      10s);
  if (!ready) return "the printers' network namespace did not appear";
  // The veth pair is created here, and its lan1 end is moved at once into the printers' namespace
  // by pid.
  if (std::string failure = run_ip({"link", "add", "lan0", "type", "veth", "peer", "name", "lan1", "netns",
                                    std::to_string(g_printer_side)});
      !failure.empty())
    return failure;
  for (auto args : std::vector<std::vector<std::string>>{{"link", "set", "lan0", "up"},
                                                         {"addr", "add", "10.77.0.1/24", "dev", "lan0"}}) {
    if (std::string failure = run_ip(args); !failure.empty()) return failure;
  }
  // The printers' side gets no address here; add_lan_address puts each printer's address on lan1.
  for (auto args : std::vector<std::vector<std::string>>{{"link", "set", "lo", "up"}, {"link", "set", "lan1", "up"}}) {
    if (std::string failure = run_printer_side_ip(args); !failure.empty()) return failure;
  }
  return "";
}

void remove_lan() {
  // Deleting one end of a veth pair removes the other. The result is ignored because there may be
  // no LAN.
  run_ip({"link", "del", "lan0"});
  if (g_printer_side > 0) {
    kill(g_printer_side, SIGKILL);
    // Reaped so no zombie is left; -1 then tells VirtualPrinter and later calls that there is no
    // namespace.
    waitpid(g_printer_side, nullptr, 0);
    g_printer_side = -1;
  }
}

std::string add_lan_address(const std::string& address) {
  return run_printer_side_ip({"addr", "add", address + "/24", "dev", "lan1"});
}

std::string remove_lan_address(const std::string& address) {
  return run_printer_side_ip({"addr", "del", address + "/24", "dev", "lan1"});
}

void import_ports(const PrivateRoot& root, const std::vector<std::string>& ports) {
  // Each port becomes an empty key under the monitor's Ports key, in a .reg file with CRLF lines
  // that is imported silently. A failure throws with the tool's output.
  std::string file = root.path() + "/kpx.reg";
  std::ofstream out(file);
  out << "Windows Registry Editor Version 5.00\r\n";
  for (const auto& port : ports)
    out << "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Orvena "
           "TcpMon\\Ports\\"
        << port << "]\r\n";
  out.close();
  RunResult result = run_program({KPX_REGEDIT, "/s", file});
  if (result.status != 0) throw std::runtime_error("orvena-regedit /s " + file + " failed: " + result.output);
}

Daemon::Daemon(const PrivateRoot& root) : root_(root) {
  std::string manifest = root.path() + "/drivers.manifest";
  // The manifest names each driver's renderer, data file and language monitor and each monitor's
  // library, with kpx loaded as Orvena TcpMon.
  std::ofstream(manifest) << "[driver Solvanta]\n"
                             "renderer = " ORVENA_DRIVER_PACKAGE
                             "/liborvenadrv.so\n"
                             "data-file = " ORVENA_DRIVER_PACKAGE
                             "/orvena.gpc\n"
                             "language-monitor = OrvenaLang\n"
                             "[driver Raw Card]\n"
                             "renderer = liborvenadrv.so\n"
                             "[monitor OrvenaLang]\n"
                             "library = " KPX_LANGMON_LIBRARY
                             "\n"
                             "[monitor Orvena TcpMon]\n"
                             "library = " KPX_LIBRARY "\n";
  pid_ = spawn_program({KPX_SPOOLD, "--drivers", manifest});
  // Throws when the spooler does not answer within 20 s.
  if (!wait_until(orvena::spooler::testing::spooler_answers, 20s)) throw std::runtime_error("orvena-spoold did not answer within 20 s in " + root.path());
}

Daemon::~Daemon() { stop_program(pid_); }

std::string Daemon::log() const { return read_file(root_.path() + "/log/spoold.log"); }

VirtualPrinter::VirtualPrinter(const PrivateRoot& root, const std::string& address, const std::string& name,
                               const std::vector<std::string>& options)
    : out_(root.path() + "/" + name) {
  std::filesystem::create_directories(out_);
  std::vector<std::string> argv{KPX_VPRINTER, "--tcp", address + ":9100", "--out", out_};
  // With a LAN, the command is prefixed so that vprinter runs inside the printers' namespace;
  // without one, it runs here.
  if (g_printer_side > 0) argv.insert(argv.begin(), {KPX_NSENTER, printer_side_namespace()});
  argv.insert(argv.end(), options.begin(), options.end());
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn_program(argv, {pipe_fds[1], {}});
  // The parent's copy of the write end is closed so that read returns end of file if vprinter
  // exits without saying ready, instead of waiting forever.
  close(pipe_fds[1]);
  // It says "ready" once it listens.
  std::string said;
  char buffer[256];
  ssize_t n;
  // Output is gathered across reads, since ready may arrive split or after other lines.
  while (said.find("ready\n") == std::string::npos && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    said.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  if (said.find("ready\n") == std::string::npos)
    throw std::runtime_error("vprinter on " + address + ":9100 did not start: " + said);
}

VirtualPrinter::~VirtualPrinter() { stop_program(pid_); }

std::string VirtualPrinter::log() const { return read_file(out_ + "/log.jsonl"); }

void VirtualPrinter::control(const std::string& directive) const {
  // The directive is split on whitespace into separate arguments after the control socket path.
  std::vector<std::string> argv{KPX_VPRINTER, "ctl", "--socket", out_ + "/vprinter.ctl"};
  std::istringstream words(directive);
  for (std::string word; words >> word;) argv.push_back(word);
  RunResult result = run_program(argv);
  if (result.status != 0) throw std::runtime_error("vprinter ctl " + directive + " failed: " + result.output);
}

void add_queue(const std::u16string& name, const std::u16string& port, const std::u16string& driver) {
  HANDLE h = orvena::spooler::testing::add_printer(name.c_str(), port.c_str(), driver.c_str());
  if (!h) throw std::runtime_error("AddPrinterW failed: " + std::to_string(GetLastError()));
  // The handle is only needed to show that the queue was added.
  ClosePrinter(h);
}

DWORD queue_status(const std::u16string& name) {
  HANDLE h = nullptr;
  // An open or read failure gives ~0u.
  if (!OpenPrinterW(name.c_str(), &h, nullptr)) return ~0u;
  PRINTER_INFO_6 info{~0u};
  DWORD needed = 0;
  if (!GetPrinterW(h, 6, reinterpret_cast<LPBYTE>(&info), sizeof info, &needed)) info.dwStatus = ~0u;
  ClosePrinter(h);
  return info.dwStatus;
}

DWORD print_raw(const std::u16string& queue, const std::string& data, int copies) {
  DEVMODEW devmode{};
  devmode.dmSpecVersion = DM_SPECVERSION;
  devmode.dmSize = sizeof devmode;
  devmode.dmFields = DM_COPIES;
  // Only the copies field is marked valid, and the count is narrowed to short.
  devmode.dmCopies = static_cast<short>(copies);
  return orvena::spooler::testing::print_raw(queue, data, &devmode);
}

std::string sample_card_job(const PrivateRoot& root) {
  const std::string file = root.path() + "/card.prn";
  RunResult result = run_program({KPX_CARDJOB, KPX_SAMPLE_FRONT, "-o", file});
  if (result.status != 0) throw std::runtime_error("cardjob failed: " + result.output);
  return read_file(file);
}

int open_connections_to_9100() {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  // The first line is the column header.
  std::getline(in, line);
  int open = 0;
  // The third field is the remote ADDRESS:PORT in hex and the tenth is the socket's inode. 238C is
  // 9100 in hex, and the length check keeps substr in range. This file lists IPv4 sockets only.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >> inode;
    // An inode of 0 is a connection no descriptor holds any more (TIME_WAIT and the like).
    if (remote.size() > 5 && remote.substr(remote.size() - 4) == "238C" && inode != "0") ++open;
  }
  return open;
}

}  // namespace orvena::kpx::testing
