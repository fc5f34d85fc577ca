// orvena-spoold's running parts: the socket listener that knows each peer's
// credentials, the loaded monitors, a queue's opened port stack, the per-queue
// printing thread, and the engine that ties them to the store.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler/spoold-private.h"
#include "platform/spooler/spooler-in-process.h"
#include "platform/spooler/spooler-instance.h"
#include "platform/spooler/winsplp.h"

namespace grpc {
class Server;
class ServerContext;
}

namespace orvena::spoold {

// Who is calling: the peer's credentials taken from the Unix socket at accept.
struct PeerIdentity {
  uid_t uid = 65534;
  pid_t pid = 0;
  bool admin = false;  // root or the daemon's own user
};

// Accepts connections on the RPC socket, records SO_PEERCRED of each, and hands
// the connection to gRPC. A call's peer text ("fd:N") names its connection. It
// also watches each client process and reports its end, so that what a client
// left half done (a document being spooled) is not kept for ever.
class Listener {
 public:
  ~Listener();
  // Called on the listener's thread when a client process has ended. Set before start.
  void on_client_exit(std::function<void(pid_t)> handler) { client_exit_ = std::move(handler); }
  bool start(const std::string& path, grpc::Server* server, std::string& error);
  void stop();
  // The caller of an RPC: the daemon itself for its in-process channel, else the
  // credentials of the connection the call came on (nobody when unknown).
  PeerIdentity identify(const grpc::ServerContext& call) const;

 private:
  void accept_loop();
  void accept_connection();
  void watch_client(pid_t pid);
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  // Accepting failed for want of descriptors or memory: paused until then (listener thread only).
  std::chrono::steady_clock::time_point accept_paused_until_{};
  bool accept_failing_ = false;
  grpc::Server* server_ = nullptr;
  std::thread thread_;
  std::function<void(pid_t)> client_exit_;
  std::map<pid_t, int> clients_;  // client process -> its pidfd (listener thread only)
  mutable std::mutex lock_;
  std::map<int, PeerIdentity> peers_;
};

// A loaded monitor library: a language monitor (MONITOREX) or a port monitor (MONITOR2).
struct LoadedMonitor {
  std::string name;
  void* library = nullptr;
  LPMONITOREX language = nullptr;
  LPMONITOR2 port = nullptr;
  HANDLE port_handle = nullptr;
  MONITORINIT init{};
  HKEY registry_root = nullptr;
};

// The built-in USB port monitor for ports "USB001" to "USB049".
std::unique_ptr<LoadedMonitor> usb_port_monitor();

// Loads the manifest's monitors, learns the port monitors' ports, and gives a
// language monitor the lower port's functions as a MONITOR table.
class MonitorHost {
 public:
  ~MonitorHost();
  void load(const Manifest& manifest, const std::string& library_dir, Store& store);
  const LoadedMonitor* language_monitor(const std::string& name) const;
  const LoadedMonitor* port_monitor_for(const std::string& port) const;
  // The lower table a language monitor receives in OpenPortEx.
  static MONITOR lower_table(const LoadedMonitor& port_monitor);
  void shutdown();

 private:
  void register_port_monitor(std::unique_ptr<LoadedMonitor> m, Store& store);
  std::vector<std::unique_ptr<LoadedMonitor>> monitors_;
  std::map<std::string, const LoadedMonitor*> port_owner_;  // upper-cased port name
};

// One queue's opened port: the language monitor's port stacked on the port
// monitor's, or the port monitor's alone.
class PortStack {
 public:
  ~PortStack();
  DWORD open(const MonitorHost& monitors, const std::string& port, const std::string& printer,
             const std::string& language_monitor);
  bool is_open() const { return handle_ != nullptr; }
  bool has_language_monitor() const { return language_ != nullptr; }
  BOOL start_doc(const std::string& printer, DWORD job_id, const std::string& document,
                 const std::string& datatype);
  BOOL write(const BYTE* data, DWORD size, DWORD& written);
  BOOL end_doc();
  void close();
  // GetPrinterDataFromPort into a buffer of `capacity` bytes: the buffer as the
  // monitor left it and the length it reported, or the error.
  DWORD get_data(const std::string& name, DWORD capacity, std::string& out, DWORD& reported);

 private:
  const LoadedMonitor* language_ = nullptr;
  const LoadedMonitor* port_ = nullptr;
  MONITOR lower_{};
  HANDLE handle_ = nullptr;
};

class Engine;

// A queue's printing thread: prints its jobs one after the other, in order.
class PrinterQueue {
 public:
  PrinterQueue(Engine& engine, std::string printer);
  ~PrinterQueue();
  void kick();
  // Stops the printing thread and waits for it; a job cut off prints again later.
  void stop();
  // The queue was deleted: its job is given up and its thread ends after the
  // port's current write, without anyone waiting for it.
  void retire();
  // The thread has ended (after stop or retire) and closed the port.
  bool finished() const { return finished_; }
  const std::string& printer() const { return printer_; }
  // A job's state could not be written: the data being sent stops and no job is
  // taken until the queue's state can be written again.
  void state_unwritable();
  // The queue takes no work because its state cannot be written.
  bool held();
  // Job control from SetJob while the job prints.
  // Returns false when the job is not the one printing.
  bool request(DWORD job_id, DWORD command);
  DWORD query_port(const std::string& name, DWORD capacity, std::string& out, DWORD& reported);
  // EndDoc offers the job whose data it is about to flush: an idle queue whose port
  // has no language monitor starts the port's document for it meanwhile.
  void offer(DWORD job_id);
  // The offered job's flush is over: handed over to the queue (ready) or not. Wakes
  // the queue in either case.
  void offer_settled(DWORD job_id, bool ready);

 private:
  void run();
  void serve();
  // What became of a job's data at the port.
  struct SendOutcome {
    bool language_monitor = false;
    bool started = false;   // StartDocPort succeeded
    bool complete = false;  // every byte of the spool file went to the port
  };
  // Takes the job through the port, then settles its status. With port_started the
  // port is already in the job's document (started while the job was offered).
  void print(JobRow job, bool port_started = false);
  // StartDocPort (unless started), the spool file in pieces through WritePort
  // (retried while the port refuses), EndDocPort.
  SendOutcome send(const JobRow& job, bool port_started);
  // EndDocPort, its failure logged.
  void end_document(DWORD job_id);
  // Waits for work while no job is ready; takes an offered job early.
  void idle();
  // Starts the port's document for an offered job, waits for its flush and prints it
  // when it is the queue's next job; otherwise ends the document with no data.
  void start_early(DWORD job_id);
  // The job's status after sending, by what the monitors asked for meanwhile.
  void settle(DWORD job_id, const SendOutcome& outcome);
  void mark(DWORD job_id, DWORD set, DWORD clear);
  // Asks the printer's status through the port; true when the queue is on line.
  bool printer_back();
  // A write of the queue's record: true (and no longer held) when it succeeds.
  bool state_writable_again();
  // Sleeps up to the timeout; false when the queue is stopping.
  bool pause(std::chrono::milliseconds timeout);
  bool wait_for(std::chrono::milliseconds timeout);
  DWORD ensure_port(const PrinterRow& printer);

  Engine& engine_;
  std::string printer_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool kicked_ = false;
  DWORD active_job_ = 0;
  bool restart_ = false;
  bool cancel_ = false;
  bool held_ = false;  // job state cannot be written
  DWORD offered_ = 0;  // a job being flushed, offered by EndDoc
  bool offer_taken_ = false;         // the thread starts the port for it
  std::optional<bool> offer_ready_;  // how its flush ended
  std::mutex port_lock_;
  PortStack port_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// How many documents may be open (started and not yet ended) at once: each holds a
// descriptor of the daemon, so that no client can take them all.
struct DocumentLimits {
  std::size_t per_client = 64;
  std::size_t total = 512;
};

struct EngineOptions {
  std::string root;
  std::string manifest_path;
  std::string library_dir;
  DocumentLimits documents;
};

class Engine {
 public:
  bool start(const EngineOptions& options, std::string& error);
  void stop();

  Store store;
  Manifest manifest;
  MonitorHost monitors;
  ChangeHub changes;
  std::string spool_dir;
  // The driver package folder: the libraries and files the manifest names without a folder.
  std::string package_dir;
  DocumentLimits document_limits;

  // A file of the driver package as a full path (names with a folder are kept).
  std::string package_path(const std::string& name) const;

  std::string spool_path(DWORD job_id) const;
  // Changes a job under the engine's job lock (read, edit, write), then tells the
  // watchers. The edit may return false to leave the job as it is. The durability is
  // read after the edit, so that the edit may choose it.
  DWORD modify_job(DWORD job_id, DWORD change, const std::function<bool(JobRow&)>& edit,
                   const Durability& durability = Durability::flushed);
  // A job leaves the queue: its outcome kept, its file removed, watchers told.
  void finish_job(DWORD job_id);
  bool job_succeeded(const JobRow& job) const;
  PrinterQueue* queue(const std::string& printer);
  void add_queue(const std::string& printer);
  void remove_queue(const std::string& printer);

 private:
  void recover_jobs();
  spooler::InstanceLock instance_;  // held for the daemon's whole life
  std::mutex jobs_lock_;
  std::mutex queues_lock_;
  std::map<std::string, std::unique_ptr<PrinterQueue>> queues_;  // upper-cased name
  std::vector<std::unique_ptr<PrinterQueue>> retired_;           // deleted, thread maybe still in a write
};

std::string upper(std::string text);

// Opens the daemon's in-process channel to its service (spoold-in-process.cpp): from
// then on the winspool client inside the daemon calls the service through it.
void open_in_process_channel(grpc::Server& server);
// Whether a call came through that channel: it carries a mark only this process knows.
bool is_in_process_call(const grpc::ServerContext& call);

}  // namespace orvena::spoold
