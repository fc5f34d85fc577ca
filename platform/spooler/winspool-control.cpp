// The spooler calls beyond winspool: a finished job's outcome, stopping the service.
#include "platform/spooler/spooler-control.h"
#include "platform/spooler/winspool-private.h"

namespace orvena::spooler {

using namespace orvena::winspool;

// out is filled only after a zero code from rpc_error; on any other code the caller's record is
// left as it was.
DWORD query_job_outcome(DWORD job_id, JobOutcome& out) {
  return guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    pb::JobRequest req;
    req.set_job_id(job_id);
    pb::JobOutcome reply;
    auto ctx = call_context();
    if (DWORD error = rpc_error(stub().GetJobOutcome(ctx.get(), req, &reply), reply)) return error;
    out.finished = reply.finished();
    out.succeeded = reply.succeeded();
    out.status = reply.status();
    out.status_text = reply.status_text();
    return ERROR_SUCCESS;
  });
}

// Shutdown gets its own ten-second deadline. If the call fails, rpc_error can report
// ERROR_SERVICE_NOT_ACTIVE when no daemon holds the instance, which a stopping spooler can
// produce.
DWORD request_spooler_shutdown() {
  return guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    pb::Empty req;
    pb::Reply reply;
    auto ctx = call_context(10);
    return rpc_error(stub().Shutdown(ctx.get(), req, &reply), reply);
  });
}

}  // namespace orvena::spooler
