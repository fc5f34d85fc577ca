// vprinter: a virtual card printer on TCP and as a virtual USB device, and
// "vprinter ctl" to put faults on a running one.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/base/own-folder.h"
#include "tools/vprinter/event-log.h"
#include "tools/vprinter/printer.h"
#include "tools/vprinter/server.h"

namespace {

int run_control(const std::string& socket_path, const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit together with its terminating NUL, because the memcpy below copies size() +
  // 1 bytes.
  if (socket_path.size() >= sizeof addr.sun_path) {
    std::cerr << "vprinter ctl: socket path too long\n";
    return 2;
  }
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // connect is tried only when socket succeeded. The errno printed comes from whichever of the two
  // calls failed.
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::cerr << "vprinter ctl: cannot connect to " << socket_path << ": " << std::strerror(errno) << "\n";
    if (fd >= 0) close(fd);
    return 2;
  }
  line += "\n";
  // There is a single write call, and a short write counts as failure with no retry; every local
  // failure exits with 2.
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::cerr << "vprinter ctl: write failed\n";
    close(fd);
    return 2;
  }
  std::string answer;
  char buf[4096];
  ssize_t n;
  while (answer.find('\n') == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  close(fd);
  std::cout << answer;
  // The exit code is 1 when the printer answered nothing or its answer starts with "error", and 0
  // for any other answer, multi-line ones included.
  return answer.starts_with("error") || answer.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Virtual card printer: speaks the card command language on TCP and as a virtual USB device,\n"
               "logs every command and writes a PNG of every card side it prints."};
  app.set_help_all_flag("--help-all", "Show the help of the ctl command too");

  orvena::vprinter::PrinterConfig config;
  std::string tcp;
  bool usb = false;
  std::string usb_dir;
  std::string out_dir;
  std::string ctl_path;
  std::string scenario;
  std::string device_id;
  std::string options_netbios;
  bool no_magnetic = false, no_chip = false, no_flip = false, untagged = false;

  app.add_option("--tcp", tcp, "Listen on ADDR:PORT (port 0: any free port, printed at start)")
      ->default_str("127.0.0.1:9100");
  app.add_flag("--usb", usb, "Appear as a virtual USB device in --usb-dir");
  app.add_option("--usb-dir", usb_dir, "Folder of virtual USB devices (default $ORVENA_USB_DIR)");
  app.add_option("--out", out_dir, "Folder for log.jsonl, summary.json and the card pictures (made if missing)");
  app.add_option("--ctl", ctl_path, "Control socket (default OUT/vprinter.ctl when --out is given)");
  app.add_option("--scenario", scenario, "File of fault directives applied at start")->check(CLI::ExistingFile);
  app.add_option("--model", config.model, "Model name")->capture_default_str();
  app.add_option("--firmware", config.firmware, "Firmware version (2.x: 7 bits per colour pixel, else 5)")
      ->capture_default_str();
  app.add_option("--serial", config.serial, "Serial number, 7 characters")->capture_default_str();
  app.add_option("--vid", config.vendor_id, "USB vendor id")->capture_default_str();
  app.add_option("--pid", config.product_id, "USB product id")->capture_default_str();
  app.add_option("--device-id", device_id, "IEEE 1284 device id (default MFG:Orvena;MDL:<model>;...)");
  app.add_option("--netbios", options_netbios,
                 "Answer NetBIOS node status queries on UDP 137 of the --tcp address with this name (at most 15 "
                 "characters, e.g. K42X0012345)");
  app.add_flag("--no-magnetic", no_magnetic, "Without magnetic encoder");
  app.add_flag("--no-chip", no_chip, "Without chip encoder");
  app.add_flag("--no-flip-over", no_flip, "Without flip-over station");
  app.add_flag("--manual-feeder", config.manual_feeder, "With manual feeder");
  app.add_flag("--card-in-manual-feeder", config.card_in_manual_feeder, "A card waits in the manual feeder");
  app.add_option("--since-standard-cleaning", config.cards_since_standard_cleaning,
                 "Cards printed since the last standard cleaning")
      ->capture_default_str();
  app.add_option("--since-advanced-cleaning", config.cards_since_advanced_cleaning,
                 "Cards printed since the last advanced cleaning")
      ->capture_default_str();
  app.add_option("--ribbon", config.ribbon_kind, "Ribbon kind digit: 0 K, 1 YMCKO, 2 YMCKOK, 5 YMC, 8 KO")
      ->capture_default_str();
  app.add_option("--ribbon-type", config.ribbon_type, "Ribbon type digit")->capture_default_str();
  app.add_flag("--untagged", untagged, "The ribbon has no RFID tag");
  app.add_option("--ribbon-capacity", config.ribbon_capacity, "Card sides a new ribbon prints")->capture_default_str();
  app.add_option("--ribbon-remaining", config.ribbon_remaining, "Card sides left on the ribbon")->capture_default_str();
  app.add_option("--restart-ms", config.restart_ms,
                 "Milliseconds a firmware update keeps the printer away (off USB and TCP) before it comes "
                 "back with the new version")
      ->capture_default_str();

  CLI::App* ctl = app.add_subcommand("ctl",
                                     "Send a directive to a running vprinter and print its answer:\n"
                                     "  fail CODE [every] NTH MNEMONIC [PARAMS...], set|clear CONDITION, clear all,\n"
                                     "  delay MS, silence on|off, stall on|off, power on|off, status\n"
                                     "Conditions: ribbon-out no-ribbon input-empty output-full cover-open\n"
                                     "  jam-flipover jam-contact jam-print jam-magnetic");
  std::string ctl_socket;
  std::vector<std::string> words;
  ctl->add_option("--socket", ctl_socket, "Control socket of the printer")->required();
  ctl->add_option("directive", words, "The directive")->required();

  CLI11_PARSE(app, argc, argv);
  // The ctl subcommand returns here, before any printer configuration is checked, so its exit code
  // is exactly that of run_control.
  if (*ctl) return run_control(ctl_socket, words);

  // The --no-* and --untagged flags default to false, so each capability stays on unless its flag
  // is given.
  config.magnetic = !no_magnetic;
  config.chip = !no_chip;
  config.flip_over = !no_flip;
  config.ribbon_tagged = !untagged;
  // When only the capacity is given, a fresh ribbon is assumed: --ribbon-capacity 500 also sets
  // remaining to 500. When both are given, both are kept as written.
  if (app.count("--ribbon-capacity") && !app.count("--ribbon-remaining")) config.ribbon_remaining = config.ribbon_capacity;
  if (std::string problem = config.check(); !problem.empty()) {
    std::cerr << "vprinter: " << problem << "\n";
    return 2;
  }

  // The length check runs after the printer configuration check, so a bad configuration is
  // reported first. Both exit with 2.
  if (options_netbios.size() > 15) {
    std::cerr << "vprinter: --netbios: a NetBIOS name holds at most 15 characters\n";
    return 2;
  }
  orvena::vprinter::ServerOptions options;
  options.netbios_name = options_netbios;
  if (!usb || app.count("--tcp")) options.tcp = tcp.empty() ? "127.0.0.1:9100" : tcp;
  if (usb) {
    // The command-line folder wins over the environment. An unset or empty ORVENA_USB_DIR with
    // --usb is an error.
    if (usb_dir.empty()) {
      const char* env = std::getenv("ORVENA_USB_DIR");
      if (!env || !*env) {
        std::cerr << "vprinter: --usb needs --usb-dir or $ORVENA_USB_DIR\n";
        return 2;
      }
      usb_dir = env;
    }
    options.usb_dir = usb_dir;
  }
  options.device_id = device_id.empty() ? config.device_id() : device_id;
  // The control socket is the explicit --ctl path, else OUT/vprinter.ctl when --out is given, else
  // empty, in which case the ctl line below is not printed.
  options.ctl_path = !ctl_path.empty() ? ctl_path : out_dir.empty() ? "" : out_dir + "/vprinter.ctl";

  orvena::vprinter::EventLog log;
  std::error_code made;
  // The folder is made only when it is missing, and may include missing parents. made carries the
  // reason when creation fails.
  if (!out_dir.empty() && !std::filesystem::is_directory(out_dir) &&
      !std::filesystem::create_directories(out_dir, made)) {
    std::cerr << "vprinter: cannot make the folder " << out_dir << ": " << made.message() << "\n";
    return 2;
  }
  // check_own_folder runs only after the folder exists. Any non-empty message it returns stops
  // start-up with 2.
  if (std::string problem = out_dir.empty() ? "" : orvena::check_own_folder(out_dir); !problem.empty()) {
    std::cerr << "vprinter: --out: " << problem << "\n";
    return 2;
  }
  // The event log is opened only with --out; without it, log stays unopened and no folder is
  // passed to the printer.
  if (!out_dir.empty() && !log.open(out_dir)) {
    std::cerr << "vprinter: cannot write " << out_dir << "/log.jsonl: " << std::strerror(errno) << "\n";
    return 2;
  }
  orvena::vprinter::Printer printer(config, log, out_dir);
  if (!scenario.empty()) {
    // The scenario is loaded before the server starts, so its faults are in force for the very
    // first command.
    if (std::string problem = printer.faults().load_file(scenario); !problem.empty()) {
      std::cerr << "vprinter: " << problem << "\n";
      return 2;
    }
    // take_power_request consumes a pending power directive from the scenario. Only "off" is
    // refused here, since the printer must start powered.
    if (printer.faults().take_power_request() == "off") {
      std::cerr << "vprinter: a scenario cannot start switched off\n";
      return 2;
    }
  }
  orvena::vprinter::Server server(printer, options);
  // A start failure exits with 1, unlike the argument and folder problems above, which exit with
  // 2.
  if (std::string problem = server.start(); !problem.empty()) {
    std::cerr << "vprinter: " << problem << "\n";
    return 1;
  }
  // One line is printed per enabled endpoint: "tcp PORT" (the real port, even when 0 was asked),
  // "usb PATH" and "ctl PATH". Then "ready" follows, flushed so that a process reading the pipe
  // sees all of them before run blocks.
  if (options.tcp) std::printf("tcp %d\n", server.tcp_port());
  if (options.usb_dir) std::printf("usb %s\n", server.usb_socket_path().c_str());
  if (!options.ctl_path.empty()) std::printf("ctl %s\n", options.ctl_path.c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  // run blocks until the server stops. The summary is written only after a normal return from it.
  server.run();
  printer.write_summary();
  return 0;
}
