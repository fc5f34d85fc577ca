// The printer application's system: where it listens (localhost unless told), its web
// pages and admin group, one printer per spooler queue, and the state of each printer
// kept up to date from a watcher thread that asks the spooler and the printers.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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
  std::thread thread;
};

Watch& watch() {
  static Watch w;
  return w;
}

void watch_queues() {
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.lock);
  while (!w.stop) {
    hold.unlock();
    std::vector<QueueState> queues;
    std::string error;
    const bool ok = read_queue_states(true, queues, error);
    hold.lock();
    if (ok) w.latest = std::move(queues);
    w.wake.wait_for(hold, kWatchInterval, [&] { return w.stop; });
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

// Adds a printer for every new queue, applies each queue's state, and deletes the
// printers of queues that are gone.
void sync_printers(pappl_system_t* system, const std::vector<QueueState>& queues) {
  std::set<std::string> names;
  for (const auto& queue : queues) {
    names.insert(queue.name);
    pappl_printer_t* printer = find_queue_printer(system, queue.name);
    if (printer == nullptr) {
      printer = papplPrinterCreate(system, 0, queue.name.c_str(), kDriverName,
                                   "MFG:Orvena;MDL:Card Printer;CMD:PWGRaster;", queue_device_uri(queue.name).c_str());
      if (printer == nullptr) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Creating a printer for the queue \"%s\" failed.", queue.name.c_str());
        continue;
      }
      papplLog(system, PAPPL_LOGLEVEL_INFO, "Printer for the queue \"%s\" added.", queue.name.c_str());
    }
    apply_state(printer, queue);
  }
  // Printers whose queue is gone, collected first: deleting one while iterating is not allowed.
  struct Gone {
    const std::set<std::string>* names;
    std::vector<pappl_printer_t*> printers;
  } gone{&names, {}};
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void* data) {
        auto* context = static_cast<Gone*>(data);
        std::string queue;
        if (queue_from_device_uri(papplPrinterGetDeviceURI(printer), queue) && context->names->count(queue) == 0)
          context->printers.push_back(printer);
      },
      &gone);
  for (pappl_printer_t* printer : gone.printers) {
    papplLog(system, PAPPL_LOGLEVEL_INFO, "The queue of printer \"%s\" is gone.", papplPrinterGetName(printer));
    papplPrinterDelete(printer);
  }
}

bool apply_latest(pappl_system_t* system, void*) {
  std::optional<std::vector<QueueState>> latest;
  {
    std::lock_guard<std::mutex> hold(watch().lock);
    latest.swap(watch().latest);
  }
  if (latest) sync_printers(system, *latest);
  return true;
}

const char* autoadd_driver(const char*, const char* device_uri, const char*, void*) {
  std::string queue;
  return queue_from_device_uri(device_uri, queue) ? kDriverName : nullptr;
}

pappl_loglevel_t log_level(const char* name) {
  static const struct {
    const char* name;
    pappl_loglevel_t level;
  } kLevels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG}, {"info", PAPPL_LOGLEVEL_INFO}, {"warn", PAPPL_LOGLEVEL_WARN},
                 {"error", PAPPL_LOGLEVEL_ERROR}, {"fatal", PAPPL_LOGLEVEL_FATAL}};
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
  const auto options_set = static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                                         PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY |
                                                         PAPPL_SOPTIONS_WEB_TLS);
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

  std::vector<QueueState> queues;
  std::string error;
  if (!read_queue_states(false, queues, error)) {
    std::fprintf(stderr, "orvena-ippd: %s; is orvena-spoold running (ORVENA_ROOT)?\n", error.c_str());
    papplSystemDelete(system);
    return nullptr;
  }
  sync_printers(system, queues);
  papplSystemAddTimerCallback(system, 0, kApplyInterval, apply_latest, nullptr);
  Watch& w = watch();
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
}

}  // namespace orvena::ipp
