// The printer application's system: where it listens (localhost unless told), its web
// pages and admin group, one printer per spooler queue, and the state of each printer
// kept up to date from a watcher thread that asks the spooler and the printers. PAPPL
// runs its timers under the system's lock, so the timer only applies states and lists
// the printers to add or delete; the watcher asks the server for those over a private
// local socket (where PAPPL grants administration), touching no PAPPL object itself.
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "ipp/ippd-private.h"
#include "ipp/queue-watch.h"

namespace orvena::ipp {

namespace {

constexpr int kDefaultPort = 8631;
constexpr auto kWatchInterval = std::chrono::seconds(2);
constexpr int kApplyInterval = 1;  // seconds between two updates of the printers
constexpr int kOwnReasons = PAPPL_PREASON_OTHER | PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_MARKER_SUPPLY_EMPTY |
                            PAPPL_PREASON_MARKER_SUPPLY_LOW | PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM |
                            PAPPL_PREASON_OFFLINE;

// The latest reading of the queues, handed from the watcher thread to PAPPL's main loop.
struct Watch {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::optional<std::vector<QueueState>> latest;
  std::set<std::string> to_create;  // queues without a printer
  std::set<int> to_delete;          // printer ids whose queue is gone
  std::string control_dir;          // private folder of the control socket
  std::thread thread;
};

Watch& watch() {
  static Watch w;
  return w;
}

std::string control_socket(const Watch& w) { return w.control_dir + "/control.sock"; }

// A request to our own system service, its operation attributes begun.
ipp_t* new_system_request(ipp_op_t operation) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// One administrative request to our own server (the request is consumed); false when it failed.
bool ask_server(const std::string& socket, ipp_t* request) {
  http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (http == nullptr) {
    ippDelete(request);
    return false;
  }
  ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
  const bool ok = ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  ippDelete(response);
  httpClose(http);
  return ok;
}

void create_printer(const std::string& socket, const std::string& queue) {
  ipp_t* request = new_system_request(IPP_OP_CREATE_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "printer-service-type", nullptr, "print");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-driver", nullptr, kDriverName);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "smi55357-device-uri", nullptr,
               queue_device_uri(queue).c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, queue.c_str());
  if (!ask_server(socket, request))
    std::fprintf(stderr, "orvena-ippd: adding a printer for the queue \"%s\" failed: %s\n", queue.c_str(),
                 cupsLastErrorString());
}

void delete_printer(const std::string& socket, int id) {
  ipp_t* request = new_system_request(IPP_OP_DELETE_PRINTER);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", id);
  if (!ask_server(socket, request))
    std::fprintf(stderr, "orvena-ippd: deleting printer %d failed: %s\n", id, cupsLastErrorString());
}

void watch_queues() {
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.lock);
  while (!w.stop) {
    const std::set<std::string> create = std::exchange(w.to_create, {});
    const std::set<int> remove = std::exchange(w.to_delete, {});
    const std::string socket = control_socket(w);
    hold.unlock();
    for (const auto& queue : create) create_printer(socket, queue);
    for (int id : remove) delete_printer(socket, id);
    std::vector<QueueState> queues;
    std::string error;
    const bool ok = read_queue_states(true, queues, error);
    hold.lock();
    if (ok) w.latest = std::move(queues);
    w.wake.wait_for(hold, kWatchInterval, [&] { return w.stop || !w.to_create.empty() || !w.to_delete.empty(); });
  }
}

pappl_printer_t* find_queue_printer(pappl_system_t* system, const std::string& queue) {
  return papplSystemFindPrinter(system, nullptr, 0, queue_device_uri(queue).c_str());
}

void apply_state(pappl_printer_t* printer, const QueueState& queue) {
  papplPrinterSetReasons(printer, queue.reasons, static_cast<pappl_preason_t>(kOwnReasons & ~queue.reasons));
  pappl_supply_t ribbon{};
  ribbon.color = PAPPL_SUPPLY_COLOR_MULTIPLE;
  std::snprintf(ribbon.description, sizeof ribbon.description, "Ribbon");
  ribbon.is_consumed = true;
  ribbon.level = queue.ribbon_level;
  ribbon.type = PAPPL_SUPPLY_TYPE_RIBBON_WAX;
  papplPrinterSetSupplies(printer, 1, &ribbon);
}

// Applies each queue's state to its printer; lists the queues without a printer and
// the printers whose queue is gone.
void apply_queues(pappl_system_t* system, const std::vector<QueueState>& queues, std::set<std::string>& missing,
                  std::set<int>& gone) {
  std::set<std::string> names;
  for (const auto& queue : queues) {
    names.insert(queue.name);
    if (pappl_printer_t* printer = find_queue_printer(system, queue.name))
      apply_state(printer, queue);
    else
      missing.insert(queue.name);
  }
  struct Context {
    const std::set<std::string>* names;
    std::set<int>* gone;
  } context{&names, &gone};
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void* data) {
        auto* c = static_cast<Context*>(data);
        std::string queue;
        if (queue_from_device_uri(papplPrinterGetDeviceURI(printer), queue) && c->names->count(queue) == 0)
          c->gone->insert(papplPrinterGetID(printer));
      },
      &context);
}

bool apply_latest(pappl_system_t* system, void*) {
  Watch& w = watch();
  std::optional<std::vector<QueueState>> latest;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    latest.swap(w.latest);
  }
  if (!latest) return true;
  std::set<std::string> missing;
  std::set<int> gone;
  apply_queues(system, *latest, missing, gone);
  if (!missing.empty() || !gone.empty()) {
    std::lock_guard<std::mutex> hold(w.lock);
    w.to_create.insert(missing.begin(), missing.end());
    w.to_delete.insert(gone.begin(), gone.end());
    w.wake.notify_all();
  }
  return true;
}

bool save_state(pappl_system_t* system, void* file) {
  return papplSystemSaveState(system, static_cast<const std::string*>(file)->c_str());
}

const char* autoadd_driver(const char*, const char* device_uri, const char*, void*) {
  std::string queue;
  return queue_from_device_uri(device_uri, queue) ? kDriverName : nullptr;
}

pappl_loglevel_t log_level(const char* name) {
  static const struct {
    const char* name;
    pappl_loglevel_t level;
  } kLevels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG},
                 {"info", PAPPL_LOGLEVEL_INFO},
                 {"warn", PAPPL_LOGLEVEL_WARN},
                 {"error", PAPPL_LOGLEVEL_ERROR},
                 {"fatal", PAPPL_LOGLEVEL_FATAL}};
  for (const auto& level : kLevels)
    if (name != nullptr && std::strcmp(name, level.name) == 0) return level.level;
  return PAPPL_LOGLEVEL_INFO;
}

}  // namespace

pappl_system_t* create_card_system(int num_options, cups_option_t* options, void*) {
  static pappl_pr_driver_t drivers[] = {{kDriverName, "Orvena card printer", nullptr, nullptr}};
  const char* port_text = cupsGetOption("server-port", num_options, options);
  char* end = nullptr;
  const long port = port_text ? std::strtol(port_text, &end, 10) : kDefaultPort;
  if (port_text && (*end != '\0' || port < 1 || port > 65535)) {
    std::fprintf(stderr, "orvena-ippd: server-port \"%s\" is not a port number (1 to 65535).\n", port_text);
    return nullptr;
  }
  const char* listen = cupsGetOption("listen-hostname", num_options, options);
  const char* log_file = cupsGetOption("log-file", num_options, options);
  const auto options_set =
      static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                    PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_WEB_TLS);
  pappl_system_t* system =
      papplSystemCreate(options_set, "Orvena Card Printers", static_cast<int>(port), "_print,_universal",
                        cupsGetOption("spool-directory", num_options, options), log_file ? log_file : "-",
                        log_level(cupsGetOption("log-level", num_options, options)),
                        cupsGetOption("auth-service", num_options, options), false);
  if (system == nullptr) {
    std::fprintf(stderr, "orvena-ippd: the printer application could not be created.\n");
    return nullptr;
  }
  // Only this machine reaches the printers unless the administrator names an address.
  if (!papplSystemAddListeners(system, listen ? (std::strcmp(listen, "*") == 0 ? nullptr : listen) : "localhost")) {
    std::fprintf(stderr, "orvena-ippd: cannot listen on %s port %ld; choose another with -o server-port=N.\n",
                 listen ? listen : "localhost", port);
    papplSystemDelete(system);
    return nullptr;
  }
  if (const char* group = cupsGetOption("admin-group", num_options, options)) papplSystemSetAdminGroup(system, group);
  papplSystemSetFooterHTML(system, "Orvena card printers");
  papplSystemSetPrinterDrivers(system, 1, drivers, autoadd_driver, nullptr, card_driver_setup, nullptr);
  add_queue_device_scheme();
  add_picture_filters(system);

  std::vector<QueueState> queues;
  std::string error;
  if (!read_queue_states(false, queues, error)) {
    std::fprintf(stderr, "orvena-ippd: %s; is orvena-spoold running (ORVENA_ROOT)?\n", error.c_str());
    papplSystemDelete(system);
    return nullptr;
  }
  // A state file named on the command line is this server's alone (the main loop's default
  // is one per user, shared by every server of that user): printer settings kept there come
  // back, and only queues without a printer get one.
  if (const char* state = cupsGetOption("state-file", num_options, options)) {
    static std::string state_file;
    state_file = state;
    if (access(state, F_OK) == 0 && !papplSystemLoadState(system, state))
      papplLog(system, PAPPL_LOGLEVEL_WARN, "The state file \"%s\" could not be read; starting afresh.", state);
    papplSystemSetSaveCallback(system, save_state, &state_file);
  }
  // Before the server runs, printers are added directly.
  for (const auto& queue : queues) {
    if (find_queue_printer(system, queue.name) != nullptr) continue;
    if (papplPrinterCreate(system, 0, queue.name.c_str(), kDriverName, "MFG:Orvena;MDL:Card Printer;CMD:PWGRaster;",
                           queue_device_uri(queue.name).c_str()) == nullptr)
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "Creating a printer for the queue \"%s\" failed.", queue.name.c_str());
  }
  Watch& w = watch();
  char dir[] = "/tmp/orvena-ippd.XXXXXX";  // mode 0700: only this user reaches the control socket
  if (mkdtemp(dir) == nullptr) {
    std::fprintf(stderr, "orvena-ippd: no private folder for the control socket in /tmp.\n");
    papplSystemDelete(system);
    return nullptr;
  }
  if (!papplSystemAddListeners(system, (std::string(dir) + "/control.sock").c_str())) {
    std::fprintf(stderr, "orvena-ippd: the private control socket in %s could not be made.\n", dir);
    rmdir(dir);
    papplSystemDelete(system);
    return nullptr;
  }
  w.control_dir = dir;
  papplSystemAddTimerCallback(system, 0, kApplyInterval, apply_latest, nullptr);
  if (!w.thread.joinable()) w.thread = std::thread(watch_queues);
  return system;
}

void stop_queue_watch() {
  Watch& w = watch();
  {
    std::lock_guard<std::mutex> hold(w.lock);
    w.stop = true;
  }
  w.wake.notify_all();
  if (w.thread.joinable()) w.thread.join();
  if (!w.control_dir.empty()) {
    unlink(control_socket(w).c_str());
    rmdir(w.control_dir.c_str());
  }
}

}  // namespace orvena::ipp
