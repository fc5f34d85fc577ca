// orvena-showcase: the project's main job until printing exists. Two real processes
// (trace-demo as "Printer Manager" and as "Orvena Monitor") trace coloured lines into
// the shared-memory trace channels of a private namespace, and tracecat lists the
// channels and shows each one's lines.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// posix_spawn is handed this environment, so the ORVENA_NS value set in main reaches every child.
extern char** environ;

namespace {

// A child process; with `talk` its standard input and output are pipes to us.
struct Child {
  pid_t pid = -1;
  int input = -1;
  FILE* output = nullptr;
};

// Only with talk are pipes made. They are O_CLOEXEC so that a later child does not inherit an
// earlier writer's pipe ends; the copies dup2 places on fds 0 and 1 are not close-on-exec. argv[0]
// must be a path, since posix_spawn does no PATH search.
bool spawn(const std::vector<std::string>& args, bool talk, Child& child) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (talk) {
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the child holds its own ends, the parent closes them. The child's exit then gives EOF on
  // output, and closing input gives the child EOF on its standard input.
  if (talk) {
    close(in[0]);
    close(out[1]);
    child.input = in[1];
    child.output = fdopen(out[0], "r");
  }
  if (rc != 0) {
    std::fprintf(stderr, "showcase: cannot start %s: %s\n", argv[0], std::strerror(rc));
    child.pid = -1;
    return false;
  }
  return true;
}

// input is closed before waiting, because a talking trace-demo reads its standard input until it
// ends and would otherwise never exit. The result is the exit code, 128 after death by a signal,
// or 127 when there is no pid or waitpid fails. child is left empty.
int reap(Child& child) {
  if (child.input >= 0) close(child.input);
  int status = 0;
  if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid) {
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  } else {
    status = 127;
  }
  if (child.output != nullptr) std::fclose(child.output);
  child = Child{};
  return status;
}

// Without pipes the child writes straight to our standard output; 127 means it could not be
// started.
int run(const std::vector<std::string>& args) {
  Child child;
  return spawn(args, false, child) ? reap(child) : 127;
}

// The flush is needed because children write to the same standard output directly. Buffered text
// could otherwise come out after their output when stdout is a pipe or file.
void heading(const std::string& text) {
  std::printf("\n== %s ==\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The Orvena showcase: two processes trace coloured lines into the trace channels\n"
               "(shared memory, in a private namespace) and tracecat shows them."};
  app.name("orvena-showcase");
  std::string colour = "auto";
  // The defaults come from the TRACECAT_PATH and TRACE_DEMO_PATH macros.
  std::string tracecat = TRACECAT_PATH;
  std::string trace_demo = TRACE_DEMO_PATH;
  app.add_option("--color", colour, "Colour in tracecat's output: auto, always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->capture_default_str();
  app.add_option("--tracecat", tracecat, "The tracecat program")->capture_default_str();
  app.add_option("--trace-demo", trace_demo, "The trace-demo program")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  // The pid makes the namespace name differ between showcase runs. Setting it before any spawn
  // gives all children the same private channels.
  const std::string ns = "showcase-" + std::to_string(getpid());
  setenv("ORVENA_NS", ns.c_str(), 1);
  // Writing to a pipe with no reader now fails instead of ending the process. An ignored signal
  // stays ignored across exec, so children inherit this too.
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("Orvena showcase: two writer processes trace into the shared trace channels\n");
  std::printf("(private namespace ORVENA_NS=%s), then tracecat reads them back.\n", ns.c_str());

  int status = 0;
  std::vector<Child> writers;
  // Each writer must print its "ready " line before the next starts, so all lines are traced
  // before tracecat reads. On failure, writers already started stay in writers and are reaped
  // below.
  for (const char* module : {"Printer Manager", "Orvena Monitor"}) {
    Child writer;
    char ready[64] = {};
    if (!spawn({trace_demo, module}, true, writer) || writer.output == nullptr ||
        std::fgets(ready, sizeof ready, writer.output) == nullptr || std::strncmp(ready, "ready ", 6) != 0) {
      std::fprintf(stderr, "showcase: trace-demo \"%s\" did not come up\n", module);
      if (writer.pid > 0) reap(writer);
      status = 1;
      break;
    }
    // atoi stops at the trailing newline, so "ready 1\n" yields channel 1.
    std::printf("  trace-demo \"%s\" (pid %d) traced its lines into channel %d\n", module, static_cast<int>(writer.pid),
                std::atoi(ready + 6));
    // Writers stay alive with their input open, so their channels still exist while tracecat lists
    // and reads them.
    writers.push_back(writer);
  }
  if (status == 0) {
    heading("tracecat --list");
    // Exit codes are OR-ed together; only whether the total is zero matters at the end.
    status |= run({tracecat, "--list"});
    for (const char* module : {"Printer Manager", "Orvena Monitor"}) {
      heading(std::string("tracecat \"") + module + "\"");
      status |= run({tracecat, "--color=" + colour, module});
    }
  }
  // Reaping closes each writer's input, which lets it end its channel use and exit.
  for (Child& writer : writers) status |= reap(writer);
  std::printf(status == 0 ? "\nShowcase done: both processes' lines came through the trace channel.\n"
                          : "\nShowcase FAILED (see the messages above).\n");
  return status == 0 ? 0 : 1;
}
