// The RPC service of orvena-spoold: checks each request (names, sizes, levels,
// the caller's right to administer or to touch a job) and carries it out on the
// engine; the spool files of the documents being written are spoold-documents.cpp's.
// Every answer carries a Windows error code; nothing throws past here.
#include <grpcpp/grpcpp.h>
#include <pwd.h>

#include <chrono>
#include <functional>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spoold-documents.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/spoold-service.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winspool.h"

namespace orvena::spoold {

namespace {

namespace pb = orvena::spooler::rpc;
using grpc::ServerContext;
using grpc::Status;

// These limits are checked against request sizes before anything is stored. Printer names (at most
// 220 bytes) are checked in valid_printer_name. Comment, location, document and status text are
// checked against kMaxText. Value names and data are checked in SetPrinterData. Devmodes are
// checked in AddPrinter and StartDoc.
constexpr std::size_t kMaxPrinterName = 220;
constexpr std::size_t kMaxText = 1024;
constexpr std::size_t kMaxValueName = 255;
constexpr std::size_t kMaxValueData = 1024 * 1024;
constexpr std::size_t kMaxDevmode = 64 * 1024;

// The names whose printer data comes from the port's monitor.
bool is_port_value(const std::string& name) {
  // The names are compared exactly, including case. A matching name is answered by the queue's
  // query_port instead of the store, and SetPrinterData refuses to store a value under it, so a
  // stored value never shadows the monitor's answer.
  static const char* const kNames[] = {"Version", "RFID", "RFID_supplies", "Status", "SerialNumber", "Configuration"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

bool valid_printer_name(const std::string& name) {
  // A name must be non-empty, at most kMaxPrinterName bytes, and free of comma, backslash and
  // exclamation mark. For example, "Office,2" is refused. Only AddPrinter checks names this way;
  // the other calls just look the name up in the store.
  return !name.empty() && name.size() <= kMaxPrinterName && name.find_first_of(",\\!") == std::string::npos;
}

// Both names go through upper before the comparison, so a client's spelling need not match the
// stored one character for character.
bool same_name(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// getpwuid_r works in a 1024-byte buffer. If it fails, or finds no entry, the decimal uid is used
// instead; uid 1001 with no passwd entry becomes "1001".
std::string user_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

// The default flag is also folded into attributes as PRINTER_ATTRIBUTE_DEFAULT, so a client that
// reads only attributes still sees it. Status is copied as stored; show may add an error bit on
// top.
void fill(pb::PrinterRecord& out, const PrinterRow& row) {
  out.set_name(row.name);
  out.set_port(row.port);
  out.set_driver(row.driver);
  out.set_comment(row.comment);
  out.set_location(row.location);
  out.set_print_processor(row.print_processor);
  out.set_datatype(row.datatype);
  out.set_attributes(row.attributes | (row.is_default ? PRINTER_ATTRIBUTE_DEFAULT : 0));
  out.set_priority(row.priority);
  out.set_status(row.status);
  out.set_jobs(row.jobs);
  out.set_is_default(row.is_default);
  out.set_devmode(row.devmode);
}

// The machine is always "localhost". Port and driver are not part of the job row: GetJob and
// EnumJobs add them from the printer's row, and Watch clears the devmode after filling.
void fill_job(pb::JobRecord& out, const JobRow& job) {
  out.set_job_id(job.id);
  out.set_printer(job.printer);
  out.set_machine("localhost");
  out.set_user(job.user);
  out.set_document(job.document);
  out.set_datatype(job.datatype);
  out.set_status_text(job.status_text);
  out.set_status(job.status);
  out.set_priority(job.priority);
  out.set_position(job.position);
  out.set_total_pages(job.total_pages);
  out.set_pages_printed(job.pages_printed);
  out.set_size(job.size);
  out.set_submitted_ms(job.submitted_ms);
  out.set_devmode(job.devmode);
}

}  // namespace

// Holds what the RPC handlers share. listener_ is only a reference, so the Listener must outlive
// the service. documents_ is built on the same engine.
class SpoolerService::Impl {
 public:
  Impl(Engine& engine, const Listener& listener, std::function<void()> shutdown)
      : engine_(engine), listener_(listener), shutdown_(std::move(shutdown)), documents_(engine) {}

  Engine& engine_;
  const Listener& listener_;
  std::function<void()> shutdown_;
  Documents documents_;

  // Identity is asked for on each request. The admin checks below call it anew each time, rather
  // than keeping a result.
  PeerIdentity peer(ServerContext* ctx) const { return listener_.identify(*ctx); }

  // A queue's record as shown: a queue whose job state cannot be written shows an
  // error, which its stored status (not writable then) cannot say.
  void show(pb::PrinterRecord& out, const PrinterRow& row) {
    fill(out, row);
    PrinterQueue* queue = engine_.queue(row.name);
    // A printer with no queue, or a queue that is not held, shows its stored status unchanged.
    if (queue && queue->held()) out.set_status(row.status | PRINTER_STATUS_ERROR);
  }

  // The job when it is alive and on that printer (an empty printer matches any).
  std::optional<JobRow> job_on(const std::string& printer, DWORD id) {
    // Finished jobs count as absent here, so GetJob and SetJob answer ERROR_INVALID_PARAMETER for
    // them. GetJobOutcome reads the store directly and still reports them.
    auto job = engine_.store.job(id);
    if (!job || job->finished || (!printer.empty() && !same_name(job->printer, printer))) return std::nullopt;
    return job;
  }

  DWORD set_job(const pb::SetJobRequest& req, const PeerIdentity& who);
  DWORD control_job(const JobRow& job, DWORD command);
};

// job is the row as read before any change in this request, so the status tests below see that
// earlier state. queue may be null; each case then acts on the store alone.
DWORD SpoolerService::Impl::control_job(const JobRow& job, DWORD command) {
  PrinterQueue* queue = engine_.queue(job.printer);
  // Each call is one modify_job that always reports a change, even when the bits were already as
  // asked.
  auto set_bits = [&](DWORD set, DWORD clear) {
    return engine_.modify_job(job.id, PRINTER_CHANGE_SET_JOB, [&](JobRow& j) {
      j.status = (j.status & ~clear) | set;
      return true;
    });
  };
  switch (command) {
    // Pausing only records the bit; no queue is told.
    case JOB_CONTROL_PAUSE:
      return set_bits(JOB_STATUS_PAUSED, 0);
    // The kick wakes the printing thread if it is idle or waiting out a retry, so the resumed job
    // is looked at without waiting for the delay to run out.
    case JOB_CONTROL_RESUME: {
      DWORD error = set_bits(0, JOB_STATUS_PAUSED);
      if (queue) queue->kick();
      return error;
    }
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      // Setting DELETING here leaves ending the job to the document's writer, instead of finishing
      // a job whose spool file is still open.
      if (job.status & JOB_STATUS_SPOOLING) {
        // Still being written: it ends when its writer ends or aborts the document.
        return set_bits(JOB_STATUS_DELETING, 0);
      }
      // request succeeds only for the queue's active job. It sets cancel_, the send loop stops at
      // its next check, and settle finishes the job. Any other job is finished here at once.
      if (queue && queue->request(job.id, command)) return set_bits(JOB_STATUS_DELETING, 0);
      engine_.finish_job(job.id);
      return ERROR_SUCCESS;
    // For the active job, restart_ makes settle strip the printing and result bits so the job is
    // sent again. An idle job is reset here instead: its result bits go and pages_printed drops to
    // 0, so it starts from its first page, and the kick lets the queue pick it up.
    case JOB_CONTROL_RESTART:
      if (queue && queue->request(job.id, command)) return set_bits(JOB_STATUS_RESTART, 0);
      {
        DWORD error = engine_.modify_job(job.id, PRINTER_CHANGE_SET_JOB, [](JobRow& j) {
          j.status &= ~(JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_ERROR | JOB_STATUS_RESTART);
          j.pages_printed = 0;
          return true;
        });
        if (queue) queue->kick();
        return error;
      }
    case JOB_CONTROL_SENT_TO_PRINTER:
      return ERROR_SUCCESS;  // the printing thread ends the job when EndDocPort returns
    // The two orders both end the job. If this arrives after the job was sent (COMPLETE set,
    // PRINTING gone), it is finished here. If it arrives while data is still going out, PRINTED is
    // set now and settle finishes the job when EndDocPort returns.
    case JOB_CONTROL_LAST_PAGE_EJECTED: {
      DWORD error = set_bits(JOB_STATUS_PRINTED, 0);
      // A job already sent (not printing any more) is done now.
      if (!error && (job.status & JOB_STATUS_COMPLETE) && !(job.status & JOB_STATUS_PRINTING))
        engine_.finish_job(job.id);
      return error;
    }
    // When the info part was already applied in set_job, it stays written even though the command
    // is refused.
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Only the job's owner or an admin may change it. The info fields are written before the command
// runs.
DWORD SpoolerService::Impl::set_job(const pb::SetJobRequest& req, const PeerIdentity& who) {
  auto job = job_on(req.printer(), req.job_id());
  if (!job) return ERROR_INVALID_PARAMETER;
  if (job->uid != who.uid && !who.admin) return ERROR_ACCESS_DENIED;
  if (req.has_info()) {
    if (req.status_text().size() > kMaxText || req.document().size() > kMaxText) return ERROR_INVALID_PARAMETER;
    if (req.priority() > 99) return ERROR_INVALID_PARAMETER;
    DWORD error = engine_.modify_job(job->id, PRINTER_CHANGE_SET_JOB, [&](JobRow& j) {
      // Status text is always replaced, so an empty one clears it. Document and priority change
      // only when given; a priority of 0 means unchanged, and anything above 99 was refused above.
      j.status_text = req.status_text();
      if (!req.document().empty()) j.document = req.document();
      if (req.priority() != 0) j.priority = req.priority();
      if (req.has_counts()) {
        j.total_pages = req.total_pages();
        j.pages_printed = req.pages_printed();
      }
      return true;
    });
    if (error) return error;
  }
  if (req.command() != 0) return control_job(*job, req.command());
  return ERROR_SUCCESS;
}

// The shutdown callable is kept for the Shutdown RPC, which calls it.
SpoolerService::SpoolerService(Engine& engine, const Listener& listener, std::function<void()> shutdown)
    : impl_(std::make_unique<Impl>(engine, listener, std::move(shutdown))) {}

SpoolerService::~SpoolerService() = default;

// Passes the ended process's pid on to the document tracking.
void SpoolerService::client_ended(pid_t pid) { impl_->documents_.client_ended(pid); }

// Only checks are made here; no handle or state is kept. When every check passes, the reply's
// error stays at its zero default, which is ERROR_SUCCESS.
Status SpoolerService::OpenPrinter(ServerContext* ctx, const pb::OpenPrinterRequest* req, pb::Reply* reply) {
  if (!impl_->engine_.store.printer(req->name())) {
    reply->set_error(ERROR_INVALID_PRINTER_NAME);
  } else if ((req->access() & PRINTER_ACCESS_ADMINISTER) && !impl_->peer(ctx).admin) {
    reply->set_error(ERROR_ACCESS_DENIED);
  } else if (!req->datatype().empty() && upper(req->datatype()) != "RAW") {
    reply->set_error(ERROR_INVALID_DATATYPE);
  }
  return Status::OK;
}

// Goes through show, so a held queue is reported with an error bit.
Status SpoolerService::GetPrinter(ServerContext*, const pb::PrinterName* req, pb::PrinterReply* reply) {
  auto row = impl_->engine_.store.printer(req->name());
  if (!row) reply->set_error(ERROR_INVALID_PRINTER_NAME);
  else impl_->show(*reply->mutable_printer(), *row);
  return Status::OK;
}

Status SpoolerService::EnumPrinters(ServerContext*, const pb::Empty*, pb::PrinterList* reply) {
  for (const auto& row : impl_->engine_.store.printers()) impl_->show(*reply->add_printers(), row);
  return Status::OK;
}

// The checks run in order and the first failure decides the error: rights, name, port, driver,
// then sizes.
Status SpoolerService::AddPrinter(ServerContext* ctx, const pb::PrinterRecord* req, pb::Reply* reply) {
  Engine& e = impl_->engine_;
  DWORD error = ERROR_SUCCESS;
  if (!impl_->peer(ctx).admin) error = ERROR_ACCESS_DENIED;
  else if (!valid_printer_name(req->name())) error = ERROR_INVALID_PRINTER_NAME;
  else if (!e.store.port(req->port())) error = ERROR_UNKNOWN_PORT;
  else if (!e.manifest.driver(req->driver())) error = ERROR_UNKNOWN_PRINTER_DRIVER;
  else if (req->comment().size() > kMaxText || req->location().size() > kMaxText ||
           req->devmode().size() > kMaxDevmode)
    error = ERROR_INVALID_PARAMETER;
  if (!error) {
    PrinterRow row;
    row.name = req->name();
    // The port's name is taken from the stored port row, not from the request.
    row.port = e.store.port(req->port())->name;
    row.driver = req->driver();
    row.comment = req->comment();
    row.location = req->location();
    row.print_processor = req->print_processor().empty() ? "WinPrint" : req->print_processor();
    row.datatype = "RAW";
    row.attributes = PRINTER_ATTRIBUTE_LOCAL;
    row.priority = 1;
    // When devmode_size gives zero, the printer gets default_devmode for its name. Otherwise the
    // request's bytes are cut to that size.
    std::size_t dm = spooler::devmode_size(req->devmode().data(), req->devmode().size());
    row.devmode = dm ? req->devmode().substr(0, dm) : spooler::default_devmode(req->name());
    error = e.store.add_printer(row);
    // The queue is created only once the row is stored. The first printer added while none is
    // default becomes the default.
    if (!error) {
      bool has_default = false;
      for (const auto& p : e.store.printers()) has_default = has_default || p.is_default;
      if (!has_default) e.store.set_default_printer(row.name);
      e.add_queue(row.name);
      log_line("printer \"%s\" added on port \"%s\" with driver \"%s\"", row.name.c_str(), row.port.c_str(),
               row.driver.c_str());
    }
  }
  reply->set_error(error);
  return Status::OK;
}

// The queue is removed first, then every job on the printer is finished, and only then is the row
// deleted. The reply carries the delete's own error, while the log line is written either way.
Status SpoolerService::DeletePrinter(ServerContext* ctx, const pb::PrinterName* req, pb::Reply* reply) {
  Engine& e = impl_->engine_;
  if (!impl_->peer(ctx).admin) {
    reply->set_error(ERROR_ACCESS_DENIED);
    return Status::OK;
  }
  auto row = e.store.printer(req->name());
  if (!row) {
    reply->set_error(ERROR_INVALID_PRINTER_NAME);
    return Status::OK;
  }
  e.remove_queue(row->name);
  for (const auto& job : e.store.jobs(row->name)) e.finish_job(job.id);
  reply->set_error(e.store.delete_printer(row->name));
  log_line("printer \"%s\" deleted", row->name.c_str());
  return Status::OK;
}

// Admin only. The name goes to the store unchecked here.
Status SpoolerService::SetPrinterStatus(ServerContext* ctx, const pb::SetPrinterStatusRequest* req,
                                        pb::Reply* reply) {
  reply->set_error(impl_->peer(ctx).admin ? impl_->engine_.store.set_printer_status(req->name(), req->status())
                                          : ERROR_ACCESS_DENIED);
  return Status::OK;
}

// If more than one row is flagged default, the last one listed is the answer. If none is flagged,
// the name stays empty and ERROR_FILE_NOT_FOUND is returned.
Status SpoolerService::GetDefaultPrinter(ServerContext*, const pb::Empty*, pb::DefaultPrinterReply* reply) {
  for (const auto& p : impl_->engine_.store.printers())
    if (p.is_default) reply->set_name(p.name);
  if (reply->name().empty()) reply->set_error(ERROR_FILE_NOT_FOUND);
  return Status::OK;
}

Status SpoolerService::SetDefaultPrinter(ServerContext* ctx, const pb::PrinterName* req, pb::Reply* reply) {
  reply->set_error(impl_->peer(ctx).admin ? impl_->engine_.store.set_default_printer(req->name())
                                          : ERROR_ACCESS_DENIED);
  return Status::OK;
}

// Every port is reported as both readable and writable, whatever its row says.
Status SpoolerService::EnumPorts(ServerContext*, const pb::Empty*, pb::PortList* reply) {
  for (const auto& row : impl_->engine_.store.ports()) {
    auto* p = reply->add_ports();
    p->set_name(row.name);
    p->set_monitor(row.monitor);
    p->set_description(row.description);
    p->set_type(PORT_TYPE_WRITE | PORT_TYPE_READ);
    p->set_status(row.status);
    p->set_status_text(row.status_text);
    p->set_severity(row.severity);
  }
  return Status::OK;
}

// Admin only. Only the status text's length is checked here; name, status and severity go to the
// store as given.
Status SpoolerService::SetPort(ServerContext* ctx, const pb::SetPortRequest* req, pb::Reply* reply) {
  if (!impl_->peer(ctx).admin) reply->set_error(ERROR_ACCESS_DENIED);
  else if (req->status_text().size() > kMaxText) reply->set_error(ERROR_INVALID_PARAMETER);
  else
    reply->set_error(
        impl_->engine_.store.set_port_status(req->name(), req->status(), req->status_text(), req->severity()));
  return Status::OK;
}

Status SpoolerService::GetPrinterDriver(ServerContext*, const pb::PrinterName* req, pb::DriverReply* reply) {
  Engine& e = impl_->engine_;
  auto row = e.store.printer(req->name());
  const DriverEntry* driver = row ? e.manifest.driver(row->driver) : nullptr;
  if (!row) {
    reply->set_error(ERROR_INVALID_PRINTER_NAME);
  } else if (!driver) {
    reply->set_error(ERROR_UNKNOWN_PRINTER_DRIVER);
  } else {
    auto* d = reply->mutable_driver();
    d->set_name(driver->name);
    // The environment is fixed, not read from the driver entry.
    d->set_environment("Windows x64");
    // Full paths in the driver package folder, as the engine loads the renderer from there.
    d->set_driver_path(e.package_path(driver->renderer));
    d->set_data_file(e.package_path(driver->data_file));
    d->set_config_file(e.package_path(driver->config_file));
    d->set_monitor(driver->language_monitor);
    d->set_version(driver->version);
  }
  return Status::OK;
}

// Monitor-backed names are answered live through the queue, which opens the port if needed. They
// are always typed REG_BINARY and flagged from_port. A printer row without a queue answers
// ERROR_INVALID_PRINTER_NAME.
Status SpoolerService::GetPrinterData(ServerContext*, const pb::PrinterDataRequest* req, pb::PrinterData* reply) {
  Engine& e = impl_->engine_;
  if (!e.store.printer(req->printer())) {
    reply->set_error(ERROR_INVALID_PRINTER_NAME);
  } else if (is_port_value(req->value_name())) {
    PrinterQueue* queue = e.queue(req->printer());
    std::string bytes;
    DWORD reported = 0;
    DWORD error = queue ? queue->query_port(req->value_name(), req->capacity(), bytes, reported)
                        : ERROR_INVALID_PRINTER_NAME;
    reply->set_error(error);
    if (!error) {
      reply->set_type(REG_BINARY);
      reply->set_data(std::move(bytes));
      reply->set_reported(reported);
      reply->set_from_port(true);
    }
  } else {
    PrinterValue value;
    DWORD error = e.store.get_value(req->printer(), req->value_name(), value);
    reply->set_error(error);
    if (!error) {
      reply->set_type(value.type);
      reply->set_data(std::move(value.data));
    }
  }
  return Status::OK;
}

// Admin only. Empty names, over-long names and data, monitor-backed names, and types numbered
// above REG_QWORD are all refused.
Status SpoolerService::SetPrinterData(ServerContext* ctx, const pb::SetPrinterDataRequest* req, pb::Reply* reply) {
  Engine& e = impl_->engine_;
  DWORD error = ERROR_SUCCESS;
  if (!impl_->peer(ctx).admin) error = ERROR_ACCESS_DENIED;
  else if (!e.store.printer(req->printer())) error = ERROR_INVALID_PRINTER_NAME;
  else if (req->value_name().empty() || req->value_name().size() > kMaxValueName ||
           is_port_value(req->value_name()) || req->data().size() > kMaxValueData || req->type() > REG_QWORD)
    error = ERROR_INVALID_PARAMETER;
  else
    error = e.store.set_value(req->printer(), req->value_name(), PrinterValue{req->type(), req->data()});
  reply->set_error(error);
  return Status::OK;
}

// The job starts as SPOOLING with priority 1 and RAW data. It is filed under the printer's stored
// name. submitted_ms is wall-clock milliseconds since the epoch.
Status SpoolerService::StartDoc(ServerContext* ctx, const pb::StartDocRequest* req, pb::JobReply* reply) {
  Engine& e = impl_->engine_;
  auto printer = e.store.printer(req->printer());
  if (!printer) {
    reply->set_error(ERROR_INVALID_PRINTER_NAME);
    return Status::OK;
  }
  if (!req->datatype().empty() && upper(req->datatype()) != "RAW") {
    reply->set_error(ERROR_INVALID_DATATYPE);
    return Status::OK;
  }
  if (!req->output_file().empty()) {
    // Printing to a file would let a caller make the service write any path.
    reply->set_error(ERROR_NOT_SUPPORTED);
    return Status::OK;
  }
  if (req->document().size() > kMaxText || req->devmode().size() > kMaxDevmode) {
    reply->set_error(ERROR_INVALID_PARAMETER);
    return Status::OK;
  }
  PeerIdentity who = impl_->peer(ctx);
  JobRow job;
  job.printer = printer->name;
  job.document = req->document();
  job.datatype = "RAW";
  job.uid = who.uid;
  job.user = user_name(who.uid);
  job.status = JOB_STATUS_SPOOLING;
  job.priority = 1;
  job.submitted_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // As in AddPrinter, a zero devmode_size falls back, here to the printer's own devmode.
  std::size_t dm = spooler::devmode_size(req->devmode().data(), req->devmode().size());
  job.devmode = dm ? req->devmode().substr(0, dm) : printer->devmode;
  reply->set_error(impl_->documents_.start(job, who));
  // The id sent back is job.id as it stands after start returns.
  if (!reply->error()) reply->set_job_id(job.id);
  return Status::OK;
}

// This handler and the next two pass the caller's identity along with the job id to the document
// tracking.
Status SpoolerService::WriteDoc(ServerContext* ctx, const pb::WriteDocRequest* req, pb::Reply* reply) {
  reply->set_error(impl_->documents_.write(req->job_id(), impl_->peer(ctx), req->data()));
  return Status::OK;
}

Status SpoolerService::EndDoc(ServerContext* ctx, const pb::JobRequest* req, pb::Reply* reply) {
  reply->set_error(impl_->documents_.end(req->job_id(), impl_->peer(ctx), req->pages()));
  return Status::OK;
}

Status SpoolerService::AbortDoc(ServerContext* ctx, const pb::JobRequest* req, pb::Reply* reply) {
  reply->set_error(impl_->documents_.abort(req->job_id(), impl_->peer(ctx)));
  return Status::OK;
}

// Only live jobs are answered.
Status SpoolerService::GetJob(ServerContext*, const pb::JobRequest* req, pb::JobInfoReply* reply) {
  auto job = impl_->job_on(req->printer(), req->job_id());
  if (!job) {
    reply->set_error(ERROR_INVALID_PARAMETER);
    return Status::OK;
  }
  // The position is taken from the printer's job list. If the job is not found there, the row's
  // own value is kept.
  for (const auto& j : impl_->engine_.store.jobs(job->printer))
    if (j.id == job->id) job->position = j.position;
  fill_job(*reply->mutable_job(), *job);
  if (auto printer = impl_->engine_.store.printer(job->printer)) {
    reply->mutable_job()->set_port(printer->port);
    reply->mutable_job()->set_driver(printer->driver);
  }
  return Status::OK;
}

// An empty name lists the jobs of all printers. An unknown name fails before anything is added to
// the reply.
Status SpoolerService::EnumJobs(ServerContext*, const pb::PrinterName* req, pb::JobList* reply) {
  Engine& e = impl_->engine_;
  auto printers = req->name().empty() ? e.store.printers() : std::vector<PrinterRow>{};
  if (!req->name().empty()) {
    auto row = e.store.printer(req->name());
    if (!row) {
      reply->set_error(ERROR_INVALID_PRINTER_NAME);
      return Status::OK;
    }
    printers.push_back(*row);
  }
  for (const auto& printer : printers) {
    for (const auto& job : e.store.jobs(printer.name)) {
      auto* out = reply->add_jobs();
      fill_job(*out, job);
      out->set_port(printer.port);
      out->set_driver(printer.driver);
    }
  }
  return Status::OK;
}

Status SpoolerService::SetJob(ServerContext* ctx, const pb::SetJobRequest* req, pb::Reply* reply) {
  reply->set_error(impl_->set_job(*req, impl_->peer(ctx)));
  return Status::OK;
}

// Unlike job_on, this also answers for finished jobs, so a client can learn how a job ended after
// it has left the queue, as long as the store still returns it.
Status SpoolerService::GetJobOutcome(ServerContext*, const pb::JobRequest* req, pb::JobOutcome* reply) {
  auto job = impl_->engine_.store.job(req->job_id());
  if (!job || (!req->printer().empty() && !same_name(job->printer, req->printer()))) {
    reply->set_error(ERROR_INVALID_PARAMETER);
    return Status::OK;
  }
  reply->set_finished(job->finished);
  reply->set_succeeded(job->succeeded);
  reply->set_status(job->status);
  reply->set_status_text(job->status_text);
  return Status::OK;
}

// An unknown printer fails before subscribing, so every path that subscribes also reaches
// unsubscribe at the end.
Status SpoolerService::Watch(ServerContext* ctx, const pb::WatchRequest* req, grpc::ServerWriter<pb::Change>* writer) {
  Engine& e = impl_->engine_;
  if (!e.store.printer(req->printer())) return Status(grpc::StatusCode::NOT_FOUND, "unknown printer");
  auto sub = e.changes.subscribe(req->printer());
  // A filter of 0 means job changes only.
  const DWORD filter = req->filter() ? req->filter() : PRINTER_CHANGE_JOB;
  // The stream starts with an empty change so the client knows it is registered.
  pb::Change hello;
  bool open = writer->Write(hello);
  while (open && !ctx->IsCancelled()) {
    std::vector<ChangeEvent> batch;
    {
      std::unique_lock guard(sub->lock);
      // The 500 ms wait bounds how long a cancelled client keeps the loop running.
      sub->ready.wait_for(guard, std::chrono::milliseconds(500), [&] { return !sub->pending.empty() || sub->closed; });
      if (sub->closed) break;
      batch.swap(sub->pending);
    }
    for (const auto& event : batch) {
      // Events with no bit in the filter are skipped, and the reported change is masked to the
      // filter. A failed write ends the stream.
      if (!(event.change & filter)) continue;
      pb::Change change;
      change.set_change(event.change & filter);
      fill_job(*change.mutable_job(), event.job);
      change.mutable_job()->clear_devmode();
      if (!writer->Write(change)) {
        open = false;
        break;
      }
    }
  }
  e.changes.unsubscribe(sub);
  return Status::OK;
}

// Admin only. The callback runs inside this handler, so the reply goes out only after it returns.
Status SpoolerService::Shutdown(ServerContext* ctx, const pb::Empty*, pb::Reply* reply) {
  if (!impl_->peer(ctx).admin) {
    reply->set_error(ERROR_ACCESS_DENIED);
  } else {
    log_line("shutdown requested by pid %d", static_cast<int>(impl_->peer(ctx).pid));
    impl_->shutdown_();
  }
  return Status::OK;
}

}  // namespace orvena::spoold
