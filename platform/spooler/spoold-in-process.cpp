// The daemon's in-process channel to its own service: monitors it hosts call the
// spooler through it (same service, same checks, the daemon as the caller) instead
// of through the daemon's own socket. Every call on it carries a random mark made at
// start and kept in memory, so a call from outside can never pass for the daemon's.
#include <grpcpp/grpcpp.h>
#include <grpcpp/support/client_interceptor.h>
#include <sys/random.h>

#include <atomic>
#include <cstdio>

#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/spooler-in-process.h"

namespace {

constexpr const char* kMarkKey = "orvena-in-process-caller";

// Set once while the service starts and kept until the process ends, so that a
// caller's copy never races with a change.
std::shared_ptr<grpc::Channel> g_channel;
std::string g_mark;
std::atomic<bool> g_ready{false};

std::string random_mark() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  std::string text;
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    text += hex;
  }
  return text;
}

namespace gx = grpc::experimental;

// Adds the mark to the metadata of every call on the in-process channel.
class MarkCalls final : public gx::Interceptor {
 public:
  void Intercept(gx::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(gx::InterceptionHookPoints::PRE_SEND_INITIAL_METADATA))
      methods->GetSendInitialMetadata()->emplace(kMarkKey, g_mark);
    methods->Proceed();
  }
};

class MarkCallsFactory final : public gx::ClientInterceptorFactoryInterface {
 public:
  gx::Interceptor* CreateClientInterceptor(gx::ClientRpcInfo*) override { return new MarkCalls; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const std::shared_ptr<grpc::Channel>*
orvena_spoold_in_process_channel() {
  return g_ready.load(std::memory_order_acquire) ? &g_channel : nullptr;
}

namespace orvena::spoold {

void open_in_process_channel(grpc::Server& server) {
  if (g_ready.load(std::memory_order_acquire)) return;
  g_mark = random_mark();
  if (g_mark.empty()) {
    // Without a mark the daemon's calls could not be told apart: keep using the socket.
    log_line("no random bytes for the in-process channel; monitors call through the socket");
    return;
  }
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(64 * 1024 * 1024);
  args.SetMaxSendMessageSize(8 * 1024 * 1024);
  std::vector<std::unique_ptr<gx::ClientInterceptorFactoryInterface>> marks;
  marks.push_back(std::make_unique<MarkCallsFactory>());
  g_channel = server.experimental().InProcessChannelWithInterceptors(args, std::move(marks));
  g_ready.store(true, std::memory_order_release);
}

bool is_in_process_call(const grpc::ServerContext& call) {
  if (!g_ready.load(std::memory_order_acquire)) return false;
  auto [first, last] = call.client_metadata().equal_range(kMarkKey);
  for (auto it = first; it != last; ++it) {
    if (std::string_view(it->second.data(), it->second.size()) == g_mark) return true;
  }
  return false;
}

}  // namespace orvena::spoold
