// The private cupsd: its configuration files, its process, the wait for its queue,
// and the libcups calls of one job.
#include "platform/spooler/bench/cups-side.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Declared so that posix_spawn can hand cupsd this process's environment unchanged.
extern char** environ;

namespace orvena::spooler::bench {

namespace {

// unavailable() checks this path for execute permission, and the constructor spawns the same path.
constexpr char kCupsd[] = "/usr/sbin/cupsd";
// Written as ServerBin into cups-files.conf; unavailable() also looks for the socket backend below
// it.
constexpr char kServerBin[] = "/usr/lib/cups";
// One name serves three places: the printer in printers.conf, the printer-uri of the readiness
// probe, and the destination of every job.
constexpr char kQueue[] = "bench";
// Bounds the constructor's polling loop; the error text there says 30 s, so the two must change
// together.
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr int kConnectTimeoutMs = 5000;

// A port of 127.0.0.1 that nothing listens on now.
std::uint16_t free_loopback_port() {
  // Binding port 0 makes the kernel choose a port, and getsockname reads it back. The socket is
  // closed before returning, so cupsd binds the port later through its Listen line.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof where;
  // Short-circuiting runs bind only after socket succeeded and getsockname only after bind did, so
  // errno is that of the first failing call.
  bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&where), &length) == 0;
  // Closed before the throw as well, so a failure leaks no descriptor.
  if (s >= 0) close(s);
  if (!ok) throw std::runtime_error(std::string("cupsd: no free port on 127.0.0.1: ") + std::strerror(errno));
  return ntohs(where.sin_port);
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // flush returns the stream, whose state also carries a failed open or write, so one test catches
  // either.
  if (!out.flush()) throw std::runtime_error("cupsd: cannot write " + path);
}

// cups-files.conf: every folder and log of this instance inside `dir`.
std::string files_conf(const std::string& dir) {
  // Every path lies under `dir`, so this instance shares no state with a system CUPS. User lp is
  // why the constructor widens the temporary folder to 0755.
  return "ServerRoot " + dir + "/conf\n"
         "RequestRoot " + dir + "/spool\n"
         "TempDir " + dir + "/spool/tmp\n"
         "CacheDir " + dir + "/cache\n"
         "StateDir " + dir + "/state\n"
         "ErrorLog " + dir + "/log/error_log\n"
         "AccessLog " + dir + "/log/access_log\n"
         "PageLog " + dir + "/log/page_log\n"
         "Printcap " + dir + "/state/printcap\n"
         "ServerBin " + kServerBin + "\n"
         "User lp\n"
         "Group lp\n"
         "SystemGroup root\n"
         "FileDevice No\n";
}

// cupsd.conf: loopback and the private socket only, no browsing, no authentication,
// and no job history to grow over a long run.
std::string cupsd_conf(const std::string& dir, std::uint16_t port) {
  // MaxJobs 0 sets no limit on the number of jobs. In the default policy, Limit All with Order
  // deny,allow and no Deny line lets every operation through without authentication.
  return "LogLevel warn\n"
         "MaxLogSize 0\n"
         "Listen 127.0.0.1:" + std::to_string(port) + "\n"
         "Listen " + dir + "/run/cups.sock\n"
         "Browsing No\n"
         "BrowseLocalProtocols none\n"
         "DefaultShared No\n"
         "WebInterface No\n"
         "MaxJobs 0\n"
         "PreserveJobHistory No\n"
         "PreserveJobFiles No\n"
         "DefaultAuthType None\n"
         "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
         "<Policy default>\n"
         "  JobPrivateAccess default\n  JobPrivateValues default\n"
         "  SubscriptionPrivateAccess default\n  SubscriptionPrivateValues default\n"
         "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
}

// The raw queue: no PPD, so the document goes to the backend as it is.
std::string printers_conf(std::uint16_t sink_port) {
  // The socket backend opens a TCP connection to the sink at this URI. No PPD is written to
  // conf/ppd, so the queue is raw.
  return std::string("<Printer ") + kQueue + ">\n" +
         "Info Benchmark sink\n"
         "DeviceURI socket://127.0.0.1:" + std::to_string(sink_port) + "\n"
         "State Idle\n"
         "Accepting Yes\n"
         "Shared No\n"
         "JobSheets none none\n"
         "ErrorPolicy abort-job\n"
         "OpPolicy default\n"
         "</Printer>\n";
}

// cupsLastErrorString reports the latest libcups call, so this must run right after the call that
// failed.
std::string cups_failed(const char* call) { return std::string(call) + " failed: " + cupsLastErrorString(); }

// The queue answers Get-Printer-Attributes.
bool queue_answers(http_t* http) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", kQueue);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ipp_t* response = cupsDoRequest(http, request, "/");
  // A null response, from a broken connection or a failed request, counts as no answer. Status
  // codes up to IPP_STATUS_OK_EVENTS_COMPLETE are the successful ones.
  bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  ippDelete(response);
  return ok;
}

}  // namespace

// The checks run in order: binary, backend, then root. The first that fails gives the reason, and
// an empty string means CUPS can run.
std::string CupsSide::unavailable() {
  if (access(kCupsd, X_OK) != 0) return std::string(kCupsd) + " is not installed (scripts/setup.sh installs it)";
  if (access((std::string(kServerBin) + "/backend/socket").c_str(), X_OK) != 0)
    return "the CUPS socket backend is not installed (Debian package cups)";
  if (geteuid() != 0) return "a private cupsd must start as root (it runs its backends as user lp)";
  return "";
}

// The constructor makes the folder, its subfolders and the three config files, then spawns cupsd
// and polls until the queue answers. The catch below runs stop() on any failure, so a partial
// start leaves neither a process nor a folder behind.
CupsSide::CupsSide(std::uint16_t sink_port) {
  // mkdtemp rewrites the XXXXXX in place, so after the call `pattern` holds the created path.
  char pattern[] = "/tmp/orvena-cupsbench.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error(std::string("cupsd: mkdtemp: ") + std::strerror(errno));
  dir_ = pattern;
  try {
    // mkdtemp creates the folder with mode 0700.
    chmod(dir_.c_str(), 0755);  // the backends run as lp and read the spool below
    // create_directories also makes missing parents; its filesystem_error reaches the catch below.
    for (const char* sub : {"conf", "conf/ppd", "conf/ssl", "spool", "spool/tmp", "cache", "state", "log", "run"})
      std::filesystem::create_directories(dir_ + "/" + sub);
    // The queue takes every operation without authentication: only root reaches its socket
    // (the TCP listener is inside this run's own network namespace).
    chmod((dir_ + "/run").c_str(), 0700);
    // cups-files.conf names the folders made just above, so they must exist before cupsd reads it.
    write_text(dir_ + "/conf/cups-files.conf", files_conf(dir_));
    write_text(dir_ + "/conf/cupsd.conf", cupsd_conf(dir_, free_loopback_port()));
    write_text(dir_ + "/conf/printers.conf", printers_conf(sink_port));

    // -f keeps cupsd in the foreground, so pid_ is the daemon itself and waitpid sees it exit. -c
    // and -s point it at the private files.
    std::vector<std::string> argv{kCupsd, "-f", "-c", dir_ + "/conf/cupsd.conf", "-s", dir_ + "/conf/cups-files.conf"};
    std::vector<char*> args;
    // posix_spawn wants mutable char*. The pointers come from `argv`, which lives until after the
    // spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = dir_ + "/log/cupsd.out";
    // Both stdout and stderr go to cupsd.out, which is the first file log_tail shows.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    int rc = posix_spawn(&pid_, kCupsd, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("cannot start cupsd: ") + std::strerror(rc));

    // The same path as the second Listen line of cupsd.conf.
    const std::string socket_path = dir_ + "/run/cups.sock";
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Each round checks whether cupsd exited, then the deadline, then tries to connect and probe,
    // then sleeps 20 ms. The loop ends only by setting http_ or by throwing.
    while (!http_) {
      // WNOHANG reaps an exited cupsd without blocking. pid_ becomes -1 so stop() neither signals
      // nor waits for a reaped process.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("cupsd exited at start:\n" + log_tail());
      }
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("cupsd's queue did not answer within 30 s:\n" + log_tail());
      http_t* http = nullptr;
      // A connection is tried only once the socket file exists.
      if (access(socket_path.c_str(), F_OK) == 0)
        http = httpConnect2(socket_path.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, kConnectTimeoutMs,
                            nullptr);
      // An open socket alone does not count as ready; the queue must also answer the probe.
      if (http && queue_answers(http)) {
        http_ = http;
        break;
      }
      // The connection of a failed probe is closed before the next try.
      httpClose(http);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } catch (...) {
    stop();
    throw;
  }
}

CupsSide::~CupsSide() { stop(); }

// Serves both the destructor and the constructor's failure path, so it handles each partial state:
// no connection, pid_ of -1, a missing folder. The folder is removed only after cupsd has been
// waited for, and remove_all with an error_code does not throw.
void CupsSide::stop() {
  httpClose(http_);
  http_ = nullptr;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// Gives the last 2000 bytes of each log; a 5000-byte error_log shows from offset 3000. A file that
// does not exist gives an empty section.
std::string CupsSide::log_tail() const {
  std::string text;
  for (const std::string name : {"cupsd.out", "error_log"}) {
    std::ifstream in(dir_ + "/log/" + name);
    std::ostringstream all;
    all << in.rdbuf();
    std::string s = all.str();
    text += name + ": " + (s.size() > 2000 ? s.substr(s.size() - 2000) : s) + "\n";
  }
  return text;
}

// The lambda captures `this`: it must not outlive this object, and all jobs share the one
// connection, so calls must not overlap. It returns "" on success and an error text otherwise.
SubmitJob CupsSide::submitter() {
  return [this](const std::string& payload, Clock::time_point& handed_over) -> std::string {
    // cupsCreateJob returns job id 0 on failure.
    int job = cupsCreateJob(http_, kQueue, "bench job", 0, nullptr);
    if (job == 0) return cups_failed("cupsCreateJob");
    // last_document = 1 makes this the job's only document; HTTP_STATUS_CONTINUE means the request
    // is open for data.
    if (cupsStartDocument(http_, kQueue, job, "bench job", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
      return cups_failed("cupsStartDocument");
    if (cupsWriteRequestData(http_, payload.data(), payload.size()) != HTTP_STATUS_CONTINUE)
      return cups_failed("cupsWriteRequestData");
    // Stamped after all data is written and just before cupsFinishDocument is entered.
    handed_over = Clock::now();
    if (cupsFinishDocument(http_, kQueue) != IPP_STATUS_OK) return cups_failed("cupsFinishDocument");
    return "";
  };
}

}  // namespace orvena::spooler::bench
