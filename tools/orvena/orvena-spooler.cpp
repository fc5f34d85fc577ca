// `orvena spooler start|stop|status`: the "spooler" service of $ORVENA_ROOT,
// driven through service control as the installer drives it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/runtime-root.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winsvc.h"
#include "tools/orvena/orvena.h"

namespace orvena::cli {

namespace {

using namespace std::chrono_literals;

// Upper bound on how long start and stop wait for the service to reach the state they want.
constexpr auto kWaitTimeout = 30s;

// Any state other than the three named ones, such as paused, is shown as "stopped".
const char* state_name(DWORD state) {
  switch (state) {
    case SERVICE_RUNNING: return "running";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    default: return "stopped";
  }
}

// The service manager and the spooler service, opened with the rights asked for.
class Service {
 public:
  // Opens the manager first and the service through it; if the manager fails, the service handle
  // stays null and error_ keeps the manager's failure, so open_error explains either step.
  Service(DWORD manager_access, DWORD service_access) {
    manager_ = OpenSCManagerW(nullptr, nullptr, manager_access);
    if (manager_) service_ = OpenServiceW(manager_, u"spooler", service_access);
    if (!service_) error_ = GetLastError();
  }
  ~Service() {
    // The service handle is closed before the manager it was opened through.
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  SC_HANDLE get() const { return service_; }
  DWORD open_error() const { return error_; }

  // The process form of the status also carries the service's pid, which print_state shows.
  bool query(SERVICE_STATUS_PROCESS& status) const {
    DWORD needed = 0;
    return QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                                &needed);
  }

  // Polls every 100 ms until the service is in `wanted`, has stopped while
  // starting, or the time is up; the last status read. (A service told to stop
  // may still take calls for a moment.)
  SERVICE_STATUS_PROCESS wait_for(DWORD wanted) const {
    SERVICE_STATUS_PROCESS status{};
    auto deadline = std::chrono::steady_clock::now() + kWaitTimeout;
    while (query(status) && status.dwCurrentState != wanted && std::chrono::steady_clock::now() < deadline) {
      if (wanted == SERVICE_RUNNING && status.dwCurrentState == SERVICE_STOPPED) break;
      std::this_thread::sleep_for(100ms);
    }
    return status;
  }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

// The pid is 0 when the service is not running, so the human form leaves it out while JSON always
// carries it.
int print_state(const Options& options, const SERVICE_STATUS_PROCESS& status) {
  const std::string root = orvena::runtime_root();
  if (options.json) {
    std::printf("{\"spooler\":\"%s\",\"pid\":%u,\"root\":%s}\n", state_name(status.dwCurrentState),
                status.dwProcessId, json_string(root).c_str());
  } else if (status.dwProcessId) {
    std::printf("spooler %s (pid %u, %s)\n", state_name(status.dwCurrentState), status.dwProcessId, root.c_str());
  } else {
    std::printf("spooler %s (%s)\n", state_name(status.dwCurrentState), root.c_str());
  }
  return 0;
}

// Used when the wait ran out or the service stopped while starting; always returns exit code 1.
int fail_waiting(const char* what, const SERVICE_STATUS_PROCESS& status) {
  std::fprintf(stderr, "orvena: the spooler is %s after %s; its log: %s/log/spoold.log\n",
               state_name(status.dwCurrentState), what, orvena::runtime_root().c_str());
  return 1;
}

int start(const Options& options, const std::string& drivers) {
  Service service(SC_MANAGER_ALL_ACCESS, SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service.get()) return report_error("opening the spooler service", service.open_error());
  std::vector<std::u16string> words;
  if (!drivers.empty()) {
    // The service runs from "/", so the manifest is named by its full path.
    words = {u"--drivers", to_utf16(std::filesystem::absolute(drivers).lexically_normal().string())};
  }
  // The pointers point into words, which stays alive through the StartServiceW call; with no words
  // the service starts with no arguments.
  std::vector<LPCWSTR> arguments;
  for (const auto& word : words) arguments.push_back(word.c_str());
  // An already running service counts as started: the code goes on to the wait, which returns at
  // once and prints the state.
  if (!StartServiceW(service.get(), static_cast<DWORD>(arguments.size()), arguments.empty() ? nullptr : arguments.data()) &&
      GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    // Read again after the condition; no call in between has changed it.
    const DWORD error = GetLastError();
    // A spooler that aborted while starting gets a pointer to its log before the general error
    // message.
    if (error == ERROR_PROCESS_ABORTED)
      std::fprintf(stderr, "orvena: the spooler gave up while starting; its log: %s/log/spoold.log\n",
                   orvena::runtime_root().c_str());
    return report_error("starting the spooler", error);
  }
  // Only the running state counts as started; a service that stopped, or is still pending when the
  // timeout ends, fails with the log hint.
  SERVICE_STATUS_PROCESS status = service.wait_for(SERVICE_RUNNING);
  if (status.dwCurrentState != SERVICE_RUNNING) return fail_waiting("starting", status);
  return print_state(options, status);
}

int stop(const Options& options) {
  Service service(SC_MANAGER_ALL_ACCESS, SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service.get()) return report_error("opening the spooler service", service.open_error());
  SERVICE_STATUS ignored{};
  // A service that is not running is already where stop wants it, so the wait below returns at
  // once.
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
    return report_error("stopping the spooler", GetLastError());
  SERVICE_STATUS_PROCESS status = service.wait_for(SERVICE_STOPPED);
  if (status.dwCurrentState != SERVICE_STOPPED) return fail_waiting("stopping", status);
  return print_state(options, status);
}

int status(const Options& options) {
  // Connect rights on the manager and query rights on the service are enough to read the state.
  Service service(SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS state{};
  if (!service.get()) return report_error("opening the spooler service", service.open_error());
  if (!service.query(state)) return report_error("asking the spooler service", GetLastError());
  print_state(options, state);
  // Exit code 0 only when running, and 3 for any other state, pending ones included.
  return state.dwCurrentState == SERVICE_RUNNING ? 0 : 3;
}

}  // namespace

void add_spooler_commands(CLI::App& app, const Options& options, int& exit_code) {
  auto* spooler = app.add_subcommand("spooler", "start, stop or show the spooler service");
  // A bare `orvena spooler` is rejected: start, stop or status must follow.
  spooler->require_subcommand(1);
  auto* start_cmd = spooler->add_subcommand(
      "start", "start the service and wait until it serves (administrators; $ORVENA_SPOOLD overrides its program)");
  // Static because the start callback runs during CLI11_PARSE, after this function returns; an
  // empty string passes no --drivers to the service.
  static std::string drivers;
  start_cmd->add_option("--drivers", drivers, "driver package manifest (default: the one of its last start)");
  start_cmd->callback([&] { exit_code = start(options, drivers); });
  spooler->add_subcommand("stop", "stop the service cleanly and wait until it has (administrators)")->callback([&] {
    exit_code = stop(options);
  });
  spooler->add_subcommand("status", "show the service's state; exit 0 when it runs, 3 otherwise")->callback([&] {
    exit_code = status(options);
  });
}

}  // namespace orvena::cli
