// `orvena spooler start|stop|status`: the spooler service of $ORVENA_ROOT.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spooler-control.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winspool.h"
#include "tools/orvena/orvena.h"

extern char** environ;

namespace orvena::cli {

namespace {

bool spooler_answers() {
  DWORD needed = 0, count = 0;
  return EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

bool wait_for(bool running, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (spooler_answers() == running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return spooler_answers() == running;
}

void print_state(const Options& options, const char* state) {
  if (options.json)
    std::printf("{\"spooler\":\"%s\",\"root\":%s}\n", state, json_string(orvena::spooler::runtime_root()).c_str());
  else
    std::printf("spooler %s (%s)\n", state, orvena::spooler::runtime_root().c_str());
}

int start(const Options& options, const std::string& drivers) {
  if (spooler_answers()) {
    print_state(options, "running");
    return 0;
  }
  const char* from_env = std::getenv("ORVENA_SPOOLD");
  std::string program = from_env && *from_env ? from_env : ORVENA_INSTALLED_SPOOLD;
  std::vector<std::string> argv = {program};
  if (!drivers.empty()) argv.insert(argv.end(), {"--drivers", drivers});
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "orvena: cannot start %s\n", program.c_str());
    return 1;
  }
  if (!wait_for(true, std::chrono::seconds(15))) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      std::fprintf(stderr, "orvena: %s exited with status %d\n", program.c_str(),
                   WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    else
      std::fprintf(stderr, "orvena: the spooler did not answer within 15 seconds\n");
    return 1;
  }
  print_state(options, "running");
  return 0;
}

int stop(const Options& options) {
  if (!spooler_answers()) {
    print_state(options, "stopped");
    return 0;
  }
  if (DWORD error = orvena::spooler::request_spooler_shutdown()) return report_error("stopping the spooler", error);
  if (!wait_for(false, std::chrono::seconds(30))) {
    std::fprintf(stderr, "orvena: the spooler did not stop within 30 seconds\n");
    return 1;
  }
  print_state(options, "stopped");
  return 0;
}

}  // namespace

void add_spooler_commands(CLI::App& app, const Options& options, int& exit_code) {
  auto* spooler = app.add_subcommand("spooler", "start, stop or show the spooler service");
  spooler->require_subcommand(1);
  auto* start_cmd = spooler->add_subcommand("start", "start orvena-spoold ($ORVENA_SPOOLD overrides its path)");
  static std::string drivers;
  start_cmd->add_option("--drivers", drivers, "driver package manifest for the service");
  start_cmd->callback([&] { exit_code = start(options, drivers); });
  spooler->add_subcommand("stop", "stop the service cleanly (administrators)")->callback([&] {
    exit_code = stop(options);
  });
  spooler->add_subcommand("status", "tell whether the service runs; exit 0 when it does")->callback([&] {
    bool running = spooler_answers();
    print_state(options, running ? "running" : "stopped");
    exit_code = running ? 0 : 3;
  });
}

}  // namespace orvena::cli
