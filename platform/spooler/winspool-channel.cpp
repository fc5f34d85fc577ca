// The client's connection to orvena-spoold, its printer handles and the mapping
// of RPC results to the thread's last error.
#include <dlfcn.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <mutex>
#include <set>

#include "platform/spooler/spooler-instance.h"
#include "platform/spooler/spooler-in-process.h"
#include "platform/spooler/winspool-private.h"

namespace orvena::winspool {

namespace {
std::mutex g_lock;
std::string g_target;
std::shared_ptr<grpc::Channel> g_channel;
std::shared_ptr<pb::Spooler::Stub> g_stub;
std::set<PrinterHandle*> g_handles;

// Inside orvena-spoold (a monitor it hosts): the daemon's own channel once its service
// runs. Elsewhere the symbol is absent and this is null.
std::shared_ptr<grpc::Channel> in_process_channel() {
  static const auto lookup = reinterpret_cast<OrvenaSpooldChannelFn>(dlsym(RTLD_DEFAULT, ORVENA_SPOOLD_CHANNEL_SYMBOL));
  if (lookup == nullptr) return nullptr;
  const std::shared_ptr<grpc::Channel>* channel = lookup();
  return channel != nullptr ? *channel : nullptr;
}
}  // namespace

pb::Spooler::Stub& stub() {
  // The thread keeps the stub it was given until its next call, so replacing the
  // stub below never pulls it from under another thread's call in progress.
  thread_local std::shared_ptr<pb::Spooler::Stub> in_use;
  std::lock_guard guard(g_lock);
  // The daemon calls its own service in process: no socket, no second trip through the
  // kernel, the same service and checks (the caller is the daemon).
  if (std::shared_ptr<grpc::Channel> own = in_process_channel()) {
    if (g_channel != own) {
      g_channel = own;
      g_stub = pb::Spooler::NewStub(own);
      g_target.clear();
    }
    in_use = g_stub;
    return *in_use;
  }
  // A process may follow a new runtime root (tests do); the stub follows the socket.
  std::string target = spooler::socket_target();
  // A channel that failed to connect is replaced: a fresh one connects on the
  // next call at once instead of waiting for gRPC's background reconnection.
  if (!g_stub || target != g_target || g_channel->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(64 * 1024 * 1024);
    args.SetMaxSendMessageSize(8 * 1024 * 1024);
    g_channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
    g_stub = pb::Spooler::NewStub(g_channel);
    g_target = target;
  }
  in_use = g_stub;
  return *in_use;
}

std::unique_ptr<grpc::ClientContext> call_context(int seconds) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
  return ctx;
}

DWORD rpc_error(const grpc::Status& status, DWORD error) {
  if (status.ok()) return error;
  // Only a spooler that is not running is mended by starting it: one that runs and
  // fails the call says so with another code.
  pid_t daemon = spooler::instance_holder();
  if (daemon == 0 || (daemon < 0 && !spooler::socket_accepts())) return ERROR_SERVICE_NOT_ACTIVE;
  return status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED ? ERROR_TIMEOUT : RPC_S_SERVER_UNAVAILABLE;
}

BOOL succeeded(const grpc::Status& status, DWORD error) {
  DWORD code = rpc_error(status, error);
  if (code != ERROR_SUCCESS) {
    SetLastError(code);
    return FALSE;
  }
  return TRUE;
}

PrinterHandle* printer_handle(HANDLE handle) {
  std::lock_guard guard(g_lock);
  auto* h = static_cast<PrinterHandle*>(handle);
  if (!h || !g_handles.count(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return h;
}

HANDLE register_handle(std::unique_ptr<PrinterHandle> handle) {
  std::lock_guard guard(g_lock);
  PrinterHandle* h = handle.release();
  g_handles.insert(h);
  return h;
}

std::unique_ptr<PrinterHandle> release_handle(HANDLE handle) {
  std::lock_guard guard(g_lock);
  auto* h = static_cast<PrinterHandle*>(handle);
  if (!h || !g_handles.erase(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::unique_ptr<PrinterHandle>(h);
}

}  // namespace orvena::winspool
