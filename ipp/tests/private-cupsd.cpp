// The private cupsd's files and process.
#include "ipp/tests/private-cupsd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/base/tests/test-process.h"

namespace orvena::ipp::testing {

namespace {

// The same path is checked by unavailable() and started by the constructor.
constexpr char kCupsd[] = "/usr/sbin/cupsd";

}  // namespace

// The checks run in order and the first failing one is returned, so only one reason is ever
// reported.
std::string PrivateCupsd::unavailable() {
  if (access(kCupsd, X_OK) != 0) return std::string(kCupsd) + " is not installed (scripts/setup.sh installs it)";
  if (access("/usr/lib/cups/backend/ipp", X_OK) != 0) return "the CUPS ipp backend is not installed (package cups)";
  // Root is needed because cupsd switches to the "User lp" set in cups-files.conf.
  if (geteuid() != 0) return "a private cupsd must start as root (it runs its filters as user lp)";
  return "";
}

// The order matters: the directory tree, then both configuration files, then the process, then
// polling, because cupsd reads its files at start.
PrivateCupsd::PrivateCupsd() {
  // mkdtemp overwrites the XXXXXX in place, so afterwards pattern holds the real path.
  char pattern[] = "/tmp/orvena-ipp-cupsd.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed for the private cupsd");
  dir_ = pattern;
  // mkdtemp creates the directory with mode 0700, which filters running as lp could not enter.
  chmod(dir_.c_str(), 0755);  // filters run as lp and read below
  for (const char* sub : {"conf", "conf/ppd", "conf/ssl", "spool", "spool/tmp", "cache", "state", "log", "run"})
    std::filesystem::create_directories(dir_ + "/" + sub);
  chmod((dir_ + "/run").c_str(), 0700);  // only root reaches the queue, which asks no password
  // The mode is sticky and world-writable, like /tmp, so filters running as lp can create
  // temporary files there.
  chmod((dir_ + "/spool/tmp").c_str(), 01777);
  socket_ = dir_ + "/run/cups.sock";
  orvena::testing::write_file(dir_ + "/conf/cups-files.conf",
                              "ServerRoot " + dir_ + "/conf\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                                  "/spool/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\nErrorLog " +
                                  dir_ + "/log/error_log\nAccessLog " + dir_ + "/log/access_log\nPageLog " + dir_ +
                                  "/log/page_log\nPrintcap " + dir_ +
                                  "/state/printcap\nServerBin /usr/lib/cups\nUser lp\nGroup lp\nSystemGroup root\n");
  // cupsd listens only on the local socket, with browsing, sharing and the web interface off. The
  // default policy lets every operation through without authentication.
  orvena::testing::write_file(dir_ + "/conf/cupsd.conf",
                              "LogLevel info\nListen " + socket_ +
                                  "\nBrowsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
                                  "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow localhost\n"
                                  "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                  "</Policy>\n");
  // -f keeps cupsd in the foreground, so pid_ is the daemon itself and stop_program can end it.
  pid_ = orvena::testing::spawn_program(
      {kCupsd, "-f", "-c", dir_ + "/conf/cupsd.conf", "-s", dir_ + "/conf/cups-files.conf"});
  // lpstat -r succeeds once the scheduler answers on the socket. It is polled every 50 ms for up
  // to 30 s.
  const bool up = orvena::testing::wait_until(
      [&] {
        return orvena::testing::run_program({"/usr/bin/lpstat", "-h", socket_, "-r"}).status == 0;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(50));
  // A throwing constructor never gets its destructor, so the process is stopped here. The log is
  // read first so the exception carries cupsd's own explanation.
  if (!up) {
    const std::string log = error_log();
    orvena::testing::stop_program(pid_);
    throw std::runtime_error("the private cupsd did not answer within 30 s:\n" + log);
  }
}

PrivateCupsd::~PrivateCupsd() {
  orvena::testing::stop_program(pid_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// The log is read afresh on each call, so it includes everything written up to that moment.
std::string PrivateCupsd::error_log() const { return orvena::testing::read_file(dir_ + "/log/error_log"); }

}  // namespace orvena::ipp::testing
