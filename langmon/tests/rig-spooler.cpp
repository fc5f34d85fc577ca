// The rig's processes (vprinter, orvena-spoold) and its calls on the spooler.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "langmon/tests/langmon-rig.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/spooler-control.h"
#include "platform/spooler/tests/job-state.h"
#include "platform/spooler/tests/print-calls.h"
#include "platform/spooler/winspool.h"

namespace langmon_test {

namespace fs = std::filesystem;
using orvena::testing::run_program;
using orvena::testing::spawn_program;
using orvena::testing::stop_program;
using orvena::testing::wait_program;
using orvena::testing::write_file;

namespace {

// The strings of a JSON array of strings starting at text[at] ('[').
std::vector<std::string> json_strings(const std::string& text, std::size_t at) {
  std::vector<std::string> values;
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != ']') {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    std::string value;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) {
        char e = text[++i];
        if (e == 'u' && i + 4 < text.size()) {
          value += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
          i += 4;
        } else {
          value += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
      } else {
        value += text[i];
      }
    }
    values.push_back(value);
    // Steps past the closing quote.
    ++i;
  }
  return values;
}

// Finds "key": and returns one of two things. A quoted value is decoded by wrapping it as a
// one-element array for json_strings. Anything else is the raw text up to the next ',' or '}', so
// "error":105} gives "105". A missing key gives an empty string.
std::string json_field(const std::string& line, const std::string& key) {
  std::string pattern = "\"" + key + "\":";
  auto at = line.find(pattern);
  if (at == std::string::npos) return {};
  at += pattern.size();
  if (line[at] == '"') return json_strings("[" + line.substr(at), 0).front();
  auto end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

// Use access only; on failure it returns null and leaves the error in GetLastError for the caller.
HANDLE open_printer(const std::string& name) {
  std::u16string wide = utf8_to_utf16(name);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(wide.c_str(), &h, &defaults)) return nullptr;
  return h;
}

}  // namespace

// Runs the cardjob tool on the sample front, with extra options after the output file. It returns
// the bytes of folder/card.prn and throws on a non-zero exit.
std::string sample_card_job(const std::string& folder, const std::vector<std::string>& options) {
  const std::string file = folder + "/card.prn";
  std::vector<std::string> args = {CARDJOB_PATH, SAMPLE_FRONT, "-o", file};
  args.insert(args.end(), options.begin(), options.end());
  if (orvena::testing::wait_program(spawn_program(args)) != 0) throw std::runtime_error("cardjob failed");
  return read_file(file);
}

std::string PrinterCommand::text() const {
  std::string t = mnemonic;
  for (const auto& p : params) t += " " + p;
  return t;
}

// The environment is set before anything starts, so the vprinters, the daemon and this process's
// spooler calls share one root, namespace and USB folder. Queues are added last because the daemon
// must already answer; start_daemon waits for that.
Rig::Rig(const RigOptions& options) : options_(options) {
  char pattern[] = "/tmp/langmon-test.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  setenv("ORVENA_ROOT", root_.c_str(), 1);
  // The namespace joins the pid and the six mkdtemp suffix characters, so two rigs never share
  // one.
  setenv("ORVENA_NS", ("lmt" + std::to_string(getpid()) + root_.substr(root_.size() - 6)).c_str(), 1);
  setenv("ORVENA_USB_DIR", (root_ + "/usb").c_str(), 1);
  fs::create_directories(root_ + "/usb");
  fs::create_directories(daemon_dir());
  trace_ = std::make_unique<TraceLog>();
  start_vprinter(0, options);
  if (options.second_printer) start_vprinter(1, options);
  if (!options.language_library.empty()) fs::copy_file(options.language_library, daemon_dir() + "/OrvenaRes_en.dll");
  start_daemon();
  add_queue("Card", "USB001");
  if (options.second_printer) add_queue("Card2", "USB002");
}

// The daemon stops before the printers, and the trace reader before the folder is removed; removal
// errors are ignored.
Rig::~Rig() {
  stop_program(daemon_);
  for (pid_t& pid : vprinters_) stop_program(pid);
  trace_.reset();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Rig::start_vprinter(int index, const RigOptions& options) {
  const std::string out = root_ + "/vprinter" + std::to_string(index);
  vprinters_.push_back(launch_vprinter(index, options, out));
  out_dirs_.push_back(out);
}

// The new printer writes to a fresh folder such as vprinter0.1, then vprinter0.2. The old folder's
// log stays for later reads. printers_made_ counts across all indexes.
void Rig::replace_printer(int index) {
  stop_program(vprinters_[index]);
  const std::string out = root_ + "/vprinter" + std::to_string(index) + "." + std::to_string(++printers_made_);
  vprinters_[index] = launch_vprinter(index, options_, out);
  out_dirs_[index] = out;
}

// SIGKILL gives the daemon no chance to clean up; daemon_ stays -1 until start_daemon runs again.
void Rig::kill_daemon() {
  kill(daemon_, SIGKILL);
  orvena::testing::wait_program(daemon_);
  daemon_ = -1;
}

// Printer 0 gets serial A000001 and any other index gets B000002; the serial is part of the device
// socket name. Returns only once both that socket and the control socket exist, and throws if they
// do not appear.
pid_t Rig::launch_vprinter(int index, const RigOptions& options, const std::string& out) {
  const std::string serial = index == 0 ? "A000001" : "B000002";
  fs::create_directories(out);
  std::vector<std::string> args = {VPRINTER_PATH, "--usb", "--usb-dir", root_ + "/usb", "--out", out, "--serial", serial};
  if (!options.scenario.empty()) {
    write_file(out + "/scenario", options.scenario);
    args.insert(args.end(), {"--scenario", out + "/scenario"});
  }
  args.insert(args.end(), options.vprinter_args.begin(), options.vprinter_args.end());
  pid_t pid = spawn_program(args);
  const std::string device = root_ + "/usb/usb-D4E7-0001-" + serial + ".sock";
  if (!wait_until([&] { return fs::exists(device) && fs::exists(out + "/vprinter.ctl"); }))
    throw std::runtime_error("vprinter did not create " + device + " within 30 s");
  return pid;
}

void Rig::start_daemon() {
  write_file(root_ + "/drivers.manifest",
             "[driver Solvanta]\n"
             "renderer = " ORVENA_DRIVER_PACKAGE
             "/liborvenadrv.so\n"
             "data-file = " ORVENA_DRIVER_PACKAGE
             "/orvena.gpc\n"
             // The build's own settings dialog library, the very file the manager's tests
             // link: a second copy loaded from the package would define its classes twice.
             "config-file = " DRIVER_UI_PATH
             "\n"
             "language-monitor = OrvenaLang\n"
             "[monitor OrvenaLang]\n"
             "library = " ORVENALANG_PATH "\n");
  // The daemon runs in daemon_dir, where the constructor copied any language library.
  daemon_ = spawn_program({SPOOLD_PATH, "--drivers", root_ + "/drivers.manifest"}, {-1, daemon_dir()});
  // The daemon counts as up once EnumPortsW answers the zero-size probe, either with success or
  // with ERROR_INSUFFICIENT_BUFFER.
  if (!wait_until([] {
        DWORD needed = 0, count = 0;
        return EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
      }))
    throw std::runtime_error("orvena-spoold did not answer within 30 s");
}

void Rig::add_queue(const std::string& name, const std::string& port) {
  const std::u16string printer = utf8_to_utf16(name), port_name = utf8_to_utf16(port);
  HANDLE h = orvena::spooler::testing::add_printer(printer.c_str(), port_name.c_str(), u"Solvanta");
  if (!h) throw std::runtime_error("AddPrinterW failed: " + std::to_string(GetLastError()));
  ClosePrinter(h);
}

void Rig::delete_queue(const std::string& name) {
  std::u16string printer = utf8_to_utf16(name);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printer.c_str(), &h, &admin))
    throw std::runtime_error("OpenPrinterW failed: " + std::to_string(GetLastError()));
  const bool deleted = DeletePrinter(h);
  // The error is read before ClosePrinter, which could overwrite it.
  const DWORD error = GetLastError();
  ClosePrinter(h);
  if (!deleted) throw std::runtime_error("DeletePrinter failed: " + std::to_string(error));
}

// Each whitespace-separated word becomes one argument, so "power off" passes "power" and "off" to
// vprinter ctl on that printer's socket.
std::string Rig::ctl(const std::string& directive, int printer) {
  std::vector<std::string> argv{VPRINTER_PATH, "ctl", "--socket", out_dirs_[printer] + "/vprinter.ctl"};
  std::istringstream words(directive);
  for (std::string word; words >> word;) argv.push_back(word);
  return run_program(argv).output;
}

// Keeps only "command" events from the printer's log, leaving out GUsb; a missing error field
// counts as 0.
std::vector<PrinterCommand> Rig::commands(int printer) const {
  std::vector<PrinterCommand> list;
  std::istringstream log(read_file(out_dirs_[printer] + "/log.jsonl"));
  for (std::string line; std::getline(log, line);) {
    if (json_field(line, "event") != "command") continue;
    PrinterCommand c;
    c.mnemonic = json_field(line, "mnemonic");
    if (c.mnemonic == "GUsb") continue;
    auto params = line.find("\"params\":[");
    // params + 9 lands on the array's '[' (the pattern is 10 characters), which json_strings
    // expects.
    if (params != std::string::npos) c.params = json_strings(line, params + 9);
    std::string error = json_field(line, "error");
    c.error = error.empty() ? 0 : std::stoi(error);
    list.push_back(c);
  }
  return list;
}

std::vector<std::string> Rig::pictures(int printer) const {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(out_dirs_[printer]))
    if (entry.path().extension() == ".png") files.push_back(entry.path().string());
  return files;
}

unsigned Rig::print(const std::string& data, int copies, const std::string& printer) {
  DEVMODEW devmode{};
  devmode.dmSpecVersion = DM_SPECVERSION;
  devmode.dmSize = sizeof devmode;
  // Only DM_COPIES is marked, so the copy count is the only field the DEVMODE sets.
  devmode.dmFields = DM_COPIES;
  devmode.dmCopies = static_cast<short>(copies);
  return orvena::spooler::testing::print_raw(utf8_to_utf16(printer), data, &devmode, u"card job");
}

bool Rig::job_gone(unsigned job, const std::string& printer) {
  return orvena::spooler::testing::job_gone(utf8_to_utf16(printer), job);
}

bool Rig::job_succeeded(unsigned job) {
  orvena::spooler::JobOutcome outcome;
  return orvena::spooler::query_job_outcome(job, outcome) == ERROR_SUCCESS && outcome.finished && outcome.succeeded;
}

bool Rig::job_status(unsigned job, unsigned& status, std::string& text, const std::string& printer) {
  const auto state = orvena::spooler::testing::job_state(utf8_to_utf16(printer), job);
  status = state.status;
  text = state.text;
  return state.found;
}

// ~0u means the queue could not be opened or read. The uint64 buffer keeps PRINTER_INFO_2W
// aligned, and needed/8+1 rounds the size up.
unsigned Rig::printer_status(const std::string& printer) {
  HANDLE h = open_printer(printer);
  if (!h) return ~0u;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<std::uint64_t> buffer(needed / 8 + 1);
  unsigned status = ~0u;
  if (GetPrinterW(h, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed))
    status = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->Status;
  ClosePrinter(h);
  return status;
}

// Returns the error of either OpenPrinter or GetPrinterDataW. Fills a zeroed buffer of `size`
// bytes and copies it into `whole` before trimming. bytes is then cut to the reported size capped
// at `size`, or emptied on error. For example, Version with 64 bytes leaves the text in `whole`
// and keeps 8 bytes.
unsigned Rig::printer_data(const std::string& name, std::string& bytes, unsigned size, const std::string& printer,
                           std::string* whole) {
  HANDLE h = open_printer(printer);
  if (!h) return GetLastError();
  std::u16string value = utf8_to_utf16(name);
  bytes.assign(size, '\0');
  DWORD type = 0, needed = 0;
  DWORD error = GetPrinterDataW(h, value.c_str(), &type, reinterpret_cast<LPBYTE>(bytes.data()), size, &needed);
  if (whole) *whole = bytes;
  bytes.resize(error == ERROR_SUCCESS ? std::min<DWORD>(needed, size) : 0);
  ClosePrinter(h);
  return error;
}

}  // namespace langmon_test
