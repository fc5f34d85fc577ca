// orvena-spoold: the print spooler service of one runtime root. Serves the
// winspool RPC on $ORVENA_ROOT/run/spoold.sock until SIGTERM, SIGINT or an
// administrator's shutdown request, then stops cleanly.
#include <grpcpp/grpcpp.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/runtime-root.h"
#include "platform/spooler/service-registration.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/spoold-service.h"
#include "platform/spooler/spooler-private.h"

#ifndef ORVENA_DEFAULT_MANIFEST
#define ORVENA_DEFAULT_MANIFEST "/usr/share/orvena/drivers.manifest"
#endif

namespace {

std::mutex g_lock;
std::condition_variable g_stop;
bool g_stopping = false;

// This run's program and options, for starting the service the same way later.
orvena::spooler::ServiceCommand service_command(const orvena::spoold::EngineOptions& options) {
  auto absolute = [](const std::string& path) {
    std::error_code ignored;
    auto full = std::filesystem::absolute(path, ignored);
    return ignored ? path : full.lexically_normal().string();
  };
  orvena::spooler::ServiceCommand command;
  std::error_code ignored;
  command.program = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  command.arguments = {"--drivers", absolute(options.manifest_path)};
  if (!options.library_dir.empty()) command.arguments.insert(command.arguments.end(), {"--monitor-dir", absolute(options.library_dir)});
  return command;
}

// Takes the hard limit of descriptors, and keeps half of them for connections and
// the daemon's own files whatever the document limit asks.
void fit_descriptor_limit(orvena::spoold::DocumentLimits& limits) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  const std::size_t room = static_cast<std::size_t>(std::min<rlim_t>(files.rlim_cur, 1 << 20) / 2);
  if (limits.total > room) {
    std::fprintf(stderr, "orvena-spoold: at most %zu documents at once (half of the descriptor limit %llu)\n", room,
                 static_cast<unsigned long long>(files.rlim_cur));
    limits.total = room;
  }
  limits.per_client = std::min(limits.per_client, limits.total);
}

// Spool data arrives in pieces of up to a megabyte, in buffers freed once the piece is
// written. They stay in the heap for the next piece: given back to the system, every
// piece would fault its pages in afresh, which costs more than the copying itself.
void keep_freed_buffers() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void request_stop() {
  std::lock_guard guard(g_lock);
  g_stopping = true;
  g_stop.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"orvena-spoold: the print spooler service of $ORVENA_ROOT"};
  orvena::spoold::EngineOptions options;
  options.root = orvena::runtime_root();
  options.manifest_path = ORVENA_DEFAULT_MANIFEST;
  app.add_option("--root", options.root, "runtime root (default: $ORVENA_ROOT or /var/lib/orvena)");
  app.add_option("--drivers", options.manifest_path, "driver package manifest")->capture_default_str();
  app.add_option("--monitor-dir", options.library_dir,
                 "folder of the monitor libraries (default: the manifest's folder)");
  app.add_option("--max-documents", options.documents.total, "documents being spooled at once, by all clients")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--max-client-documents", options.documents.per_client,
                 "documents being spooled at once by one client process")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);
  keep_freed_buffers();
  setenv("ORVENA_ROOT", options.root.c_str(), 1);
  fit_descriptor_limit(options.documents);

  // Signals are taken by one thread with sigwait; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  orvena::spoold::Engine engine;
  std::string error;
  if (!engine.start(options, error)) {
    std::fprintf(stderr, "orvena-spoold: %s\n", error.c_str());
    orvena::spoold::log_line("start failed: %s", error.c_str());
    engine.stop();
    return 1;
  }

  orvena::spoold::Listener listener;
  orvena::spoold::SpoolerService service(engine, listener, request_stop);
  listener.on_client_exit([&service](pid_t pid) { service.client_ended(pid); });
  grpc::ServerBuilder builder;
  builder.RegisterService(&service);
  builder.SetMaxReceiveMessageSize(8 * 1024 * 1024);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || !listener.start(orvena::spooler::socket_path(), server.get(), error)) {
    std::fprintf(stderr, "orvena-spoold: %s\n", error.empty() ? "cannot start the RPC server" : error.c_str());
    engine.stop();
    return 1;
  }
  orvena::spoold::open_in_process_channel(*server);
  orvena::spoold::log_line("listening on %s (pid %d)", orvena::spooler::socket_path().c_str(),
                           static_cast<int>(getpid()));
  if (!orvena::spooler::record_service_command(service_command(options)))
    orvena::spoold::log_line("cannot record the service's start command in the registry");

  std::thread signal_thread([&signals] {
    int received = 0;
    sigwait(&signals, &received);
    std::lock_guard guard(g_lock);
    if (!g_stopping) orvena::spoold::log_line("signal %d received", received);
    g_stopping = true;
    g_stop.notify_all();
  });

  {
    std::unique_lock guard(g_lock);
    g_stop.wait(guard, [] { return g_stopping; });
  }
  orvena::spoold::log_line("shutting down");
  engine.changes.close_all();
  listener.stop();
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(250));
  engine.stop();
  server->Wait();
  unlink(orvena::spooler::socket_path().c_str());
  // The signal thread still waits when the stop came from an RPC.
  pthread_kill(signal_thread.native_handle(), SIGTERM);
  signal_thread.join();
  return 0;
}
