// The spooler test fixture: private root, manifest of test monitors, daemon process.
#include "platform/spooler/tests/spooler-fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler::testing {

using orvena::testing::spawn_program;
using orvena::testing::wait_program;

// EnumPortsW is called with no buffer. Either success or ERROR_INSUFFICIENT_BUFFER means the
// daemon replied; any other error counts as not answering.
bool spooler_answers() {
  DWORD needed = 0, count = 0;
  return EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// The root and environment are set before the manifest is written and the daemon started, so the
// daemon and this process's own winspool calls use the same root.
Daemon::Daemon(DaemonOptions options) : options_(std::move(options)) {
  char pattern[] = "/tmp/orvena-spooler-test.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // Other users must reach the socket (the access tests run a probe as nobody).
  chmod(root_.c_str(), 0755);
  setenv("ORVENA_ROOT", root_.c_str(), 1);
  // The namespace joins the process id with the last six characters of the root, mkdtemp's random
  // suffix, so two Daemons in one process get different namespaces.
  setenv("ORVENA_NS", ("spt" + std::to_string(getpid()) + root_.substr(root_.size() - 6)).c_str(), 1);
  write_file(path("drivers.manifest"),
             "[driver Card Driver]\n"
             "renderer = liborvenadrv.so\n"
             "data-file = orvena.gpc\n"
             "language-monitor = Test Lang\n"
             "[driver Plain Driver]\n"
             "renderer = liborvenadrv.so\n"
             "[monitor Test Lang]\n"
             "library = " ORVENA_TEST_LANGMON "\n"
             "[monitor Test Port]\n"
             "library = " ORVENA_TEST_PORTMON "\n");
  // prepare runs after the manifest is written and before start, so it can lay out folders in the
  // root that the daemon then finds.
  if (options_.prepare) options_.prepare(root_);
  start();
}

Daemon::~Daemon() {
  // stop and kill_hard set pid_ to -1, so a daemon already killed and not restarted is not
  // signalled again.
  if (pid_ > 0) stop();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void Daemon::start() {
  std::vector<std::string> command = options_.wrapper;
  // The wrapper comes first. For example, {"/usr/bin/prlimit", "--nofile=96:96", "--"} gives
  // prlimit … -- ORVENA_SPOOLD --drivers <root>/drivers.manifest followed by the daemon's own
  // arguments.
  command.insert(command.end(), {ORVENA_SPOOLD, "--drivers", path("drivers.manifest")});
  command.insert(command.end(), options_.arguments.begin(), options_.arguments.end());
  pid_ = spawn_program(command);
  if (!wait_until(spooler_answers, std::chrono::seconds(20))) throw std::runtime_error("orvena-spoold did not answer within 20 s in " + root_);
}

int Daemon::stop() {
  kill(pid_, SIGTERM);
  int status = wait_program(pid_);
  pid_ = -1;
  return status;
}

void Daemon::kill_hard() {
  kill(pid_, SIGKILL);
  wait_program(pid_);
  pid_ = -1;
}

// Creates the empty hold file at once. release unlinks it, and the destructor calls release again,
// ignoring the result of unlink if the file is already gone.
HeldPort::HeldPort(std::string path) : path_(std::move(path)) { write_file(path_, ""); }

HeldPort::~HeldPort() { release(); }

void HeldPort::release() const { unlink(path_.c_str()); }

void add_test_printers() {
  struct {
    const char16_t* name;
    const char16_t* port;
    const char16_t* driver;
  } printers[] = {{u"Card", u"TEST1", u"Card Driver"}, {u"Plain", u"TEST2", u"Plain Driver"}};
  for (auto& p : printers) {
    // Each printer's handle is closed right after it is added; a failure throws with the
    // GetLastError code in its message.
    HANDLE h = add_printer(p.name, p.port, p.driver);
    if (!h) throw std::runtime_error("AddPrinterW failed: " + std::to_string(GetLastError()));
    ClosePrinter(h);
  }
}

bool job_printing(const std::u16string& printer, DWORD job) {
  // JOB_STATUS_PRINTING is tested as a single bit, so other status bits set alongside it do not
  // change the result.
  return (job_state(printer, job).status & JOB_STATUS_PRINTING) != 0;
}

}  // namespace orvena::spooler::testing
