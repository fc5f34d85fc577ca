// Jobs through winspool: GetJobW and EnumJobsW at levels 1 and 2, SetJobW with
// a level-1 or level-2 record (status text, document, priority, page counts) and/or
// a command.
#include "platform/spooler/winspool-private.h"

using namespace orvena::winspool;
using orvena::spooler::to_utf8;

namespace {

// Copies one spooler record into a JOB_INFO_1W. Each text field goes through p.string, and the
// pointer it returns is stored in the record.
void fill_job_1(Packer& p, JOB_INFO_1W& out, const pb::JobRecord& in) {
  out.JobId = in.job_id();
  out.pPrinterName = p.string(in.printer());
  out.pMachineName = p.string(in.machine());
  out.pUserName = p.string(in.user());
  out.pDocument = p.string(in.document());
  out.pDatatype = p.string(in.datatype());
  // An empty status text gives a null pStatus rather than an empty string.
  out.pStatus = in.status_text().empty() ? nullptr : p.string(in.status_text());
  out.Status = in.status();
  out.Priority = in.priority();
  out.Position = in.position();
  out.TotalPages = in.total_pages();
  out.PagesPrinted = in.pages_printed();
  // The submission time arrives in milliseconds and is turned into a SYSTEMTIME by system_time.
  out.Submitted = system_time(in.submitted_ms());
}

void fill_job_2(Packer& p, JOB_INFO_2W& out, const pb::JobRecord& in) {
  out.JobId = in.job_id();
  out.pPrinterName = p.string(in.printer());
  out.pMachineName = p.string(in.machine());
  out.pUserName = p.string(in.user());
  out.pDocument = p.string(in.document());
  // pNotifyName repeats the job's user name; the record has no separate notify name.
  out.pNotifyName = p.string(in.user());
  out.pDatatype = p.string(in.datatype());
  // The print processor is fixed to "WinPrint" and the parameters to an empty string for every
  // job.
  out.pPrintProcessor = p.string("WinPrint");
  out.pParameters = p.string("");
  out.pDriverName = p.string(in.driver());
  out.pDevMode = p.devmode(in.devmode());
  out.pStatus = in.status_text().empty() ? nullptr : p.string(in.status_text());
  // No security descriptor is returned.
  out.pSecurityDescriptor = nullptr;
  out.Status = in.status();
  out.Priority = in.priority();
  out.Position = in.position();
  out.TotalPages = in.total_pages();
  // Size is clamped to 32 bits. A 5 GiB job (5368709120 bytes) reports 0xFFFFFFFF, that is
  // 4294967295.
  out.Size = static_cast<DWORD>(std::min<std::uint64_t>(in.size(), 0xFFFFFFFFu));
  out.Submitted = system_time(in.submitted_ms());
  out.PagesPrinted = in.pages_printed();
}

// Jobs is any container indexable by position that holds record pointers. Any level other than 1
// is packed as level 2, and both callers pass only 1 or 2 after checking it.
template <class Jobs>
void fill_jobs(Packer& p, DWORD level, const Jobs& jobs) {
  if (level == 1) {
    auto* out = p.structs<JOB_INFO_1W>(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) fill_job_1(p, out[i], *jobs[i]);
  } else {
    auto* out = p.structs<JOB_INFO_2W>(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) fill_job_2(p, out[i], *jobs[i]);
  }
}

// The fields SetJobW takes from a level-1 or level-2 record (they have the same names in both).
template <class JobInfo>
void set_job_info(pb::SetJobRequest& req, const JobInfo& info) {
  // has_info and has_counts are set only here, so a level-0 SetJobW request carries neither flag
  // and only its command.
  req.set_has_info(true);
  req.set_status_text(to_utf8(info.pStatus));
  req.set_document(to_utf8(info.pDocument));
  req.set_priority(info.Priority);
  req.set_has_counts(true);
  req.set_total_pages(info.TotalPages);
  req.set_pages_printed(info.PagesPrinted);
}

}  // namespace

// The single reply record is wrapped in a one-element vector so that fill_jobs serves both GetJobW
// and EnumJobsW.
BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (Level != 1 && Level != 2) return fail(ERROR_INVALID_LEVEL);
    pb::JobRequest req;
    req.set_printer(h->name);
    req.set_job_id(JobId);
    pb::JobInfoReply reply;
    auto ctx = call_context();
    if (!succeeded(stub().GetJob(ctx.get(), req, &reply), reply)) return FALSE;
    std::vector<const pb::JobRecord*> one{&reply.job()};
    return pack_into(pJob, cbBuf, pcbNeeded, [&](Packer& p) { fill_jobs(p, Level, one); });
  });
}

BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (!pcReturned || !pcbNeeded) return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    if (Level != 1 && Level != 2) return fail(ERROR_INVALID_LEVEL);
    pb::PrinterName req;
    req.set_name(h->name);
    pb::JobList reply;
    auto ctx = call_context();
    if (!succeeded(stub().EnumJobs(ctx.get(), req, &reply), reply)) return FALSE;
    std::vector<const pb::JobRecord*> chosen;
    // Positions below FirstJob are skipped, and at most NoJobs records are kept. Example: with
    // five jobs, FirstJob 1 and NoJobs 2 keep positions 1 and 2, while FirstJob 7 keeps none and
    // the call succeeds with zero entries.
    for (int i = 0; i < reply.jobs_size(); ++i)
      if (static_cast<DWORD>(i) >= FirstJob && chosen.size() < NoJobs) chosen.push_back(&reply.jobs(i));
    BOOL ok = pack_into(pJob, cbBuf, pcbNeeded, [&](Packer& p) { fill_jobs(p, Level, chosen); });
    if (ok) *pcReturned = static_cast<DWORD>(chosen.size());
    return ok;
  });
}

// A record and a command travel in one request. Level 0 needs a nonzero command, and levels 1 and
// 2 need pJob; with a record, Command may be zero and is sent as it is.
BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (Level > 2) return fail(ERROR_INVALID_LEVEL);
    if (Level != 0 && !pJob) return fail(ERROR_INVALID_PARAMETER);
    // A level-0 call with no command would carry nothing to change, so it is refused.
    if (Level == 0 && Command == 0) return fail(ERROR_INVALID_PARAMETER);
    pb::SetJobRequest req;
    req.set_printer(h->name);
    req.set_job_id(JobId);
    req.set_command(Command);
    if (Level == 1)
      set_job_info(req, *reinterpret_cast<const JOB_INFO_1W*>(pJob));
    else if (Level == 2)
      set_job_info(req, *reinterpret_cast<const JOB_INFO_2W*>(pJob));
    pb::Reply reply;
    auto ctx = call_context();
    return succeeded(stub().SetJob(ctx.get(), req, &reply), reply);
  });
}
