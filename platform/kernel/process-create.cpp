// Starting programs: CreateProcessW on posix_spawn, with Windows command-line splitting.
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/base/wide-string.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/processes.h"

// The parent's own environment, which the child inherits whenever no environment block is passed.
extern char** environ;

namespace orvena::kernel {
namespace {

// Any creation flag outside this set makes CreateProcessW fail with ERROR_NOT_SUPPORTED. Of the
// accepted flags, only CREATE_NEW_PROCESS_GROUP and CREATE_UNICODE_ENVIRONMENT change how the
// child is started.
constexpr DWORD kKnownFlags = DETACHED_PROCESS | CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS |
                              CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                              CREATE_NO_WINDOW;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The program to run: as named, or, for a Windows name ending in ".exe" that names no
// file (or is to be searched in PATH), without the suffix.
std::string program_path(std::string name) {
  constexpr std::size_t suffix = 4;
  const bool exe =
      name.size() > suffix && ::strcasecmp(name.c_str() + name.size() - suffix, ".exe") == 0;
  // Example: "tool.exe" has no '/', so it becomes "tool" for the PATH search. "./tool.exe" is kept
  // when that file exists and becomes "./tool" when it does not. A name of four characters or
  // fewer, such as ".exe" itself, is left as given.
  if (exe && (name.find('/') == std::string::npos || !file_exists(name)))
    name.resize(name.size() - suffix);
  return name;
}

// "NAME=value" strings from an environment block, ended by an empty string.
std::vector<std::string> environment_strings(const void* block, bool wide) {
  std::vector<std::string> strings;
  if (wide) {
    // Each string is measured, converted and then stepped past its NUL. The extra NUL that ends
    // the block stops the loop, so a block whose first character is NUL yields no strings.
    for (const auto* p = static_cast<const WCHAR*>(block); *p; p += wide_length(p) + 1)
      strings.push_back(utf16_to_utf8(std::u16string_view(p, wide_length(p))));
  } else {
    for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
      strings.emplace_back(p);
  }
  return strings;
}

// The pointers point into the strings' own buffers, so the strings must outlive the list and stay
// unchanged while it is used. The trailing nullptr ends the array, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (auto& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

// Leading blanks are skipped, and a line of blanks only yields no arguments at all, which
// CreateProcessW rejects unless an application name is given.
std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i == line.size()) return args;
  // The program name: quotes group, backslashes are plain.
  std::string program;
  bool quoted = false;
  // Example: "C:\a b\x.exe" -v gives the program C:\a b\x.exe. The quotes are dropped and the
  // backslashes are kept as they stand.
  for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else {
      program += line[i];
    }
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string arg;
    quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      std::size_t backslashes = 0;
      // Backslashes count only before a quote. In a\\\"b, the three backslashes before the quote
      // give one backslash and a literal quote, so the argument is a\"b. In a\\b, with no quote
      // following, both backslashes are kept.
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // 2n backslashes and a quote: n backslashes, the quote toggles quoting;
        // 2n + 1: n backslashes and a literal quote.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        // An unquoted blank is not consumed. The outer loop then ends the argument, and the
        // blank-skipping loop steps over it.
        if (i < line.size() && (quoted || !is_blank(line[i]))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace orvena::kernel

using namespace orvena::kernel;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    if (creationFlags & ~kKnownFlags) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    std::vector<std::string> args = split_command_line(to_utf8(commandLine));
    // The call fails when info is null, or when there is neither an application name nor a first
    // word on the command line.
    if (!info || (!has_name(applicationName) && args.empty())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const std::string program =
        program_path(has_name(applicationName) ? to_utf8(applicationName) : args[0]);
    // When only applicationName is given, argv[0] is the resolved program path.
    if (args.empty()) args.push_back(program);
    std::vector<std::string> env;
    if (environment)
      env = environment_strings(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    std::vector<char*> argv = pointers(args), envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The child changes directory before its exec, so the parent's working directory stays as it
    // was.
    if (has_name(currentDirectory))
      posix_spawn_file_actions_addchdir_np(&actions, to_utf8(currentDirectory).c_str());
    if (creationFlags & CREATE_NEW_PROCESS_GROUP) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      // A process group of 0 makes the child the leader of a new group whose id is its own pid.
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    // A name without '/' is searched in PATH by posix_spawnp; a name with '/' is used as a path.
    const int rc = program.find('/') == std::string::npos
                       ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                        environment ? envp.data() : environ)
                       : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                       environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
      // ENOEXEC means the file was found but is not in a runnable format.
      SetLastError(rc == ENOEXEC ? ERROR_BAD_FORMAT : win32_error_from_errno(rc));
      return FALSE;
    }
    // Our unreaped child: its pid can't be reused before we open the pidfd.
    const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
    // The pidfd could not be opened, so the child is killed and then reaped here, leaving no
    // zombie. The error set above is kept.
    if (pidfd < 0) {
      SetLastError(win32_error_from_errno(errno));
      ::kill(pid, SIGKILL);  // a child we can't hand out a handle for must not run on
      ::waitpid(pid, nullptr, 0);
      return FALSE;
    }
    auto process = make_process_object(static_cast<int>(pidfd), pid, true);
    // Both handles refer to the same process object, so waiting on either one waits for the
    // process. If the second handle cannot be made, the first is closed so that no handle leaks.
    HANDLE process_handle = unnamed_handle(process, PROCESS_ALL_ACCESS);
    HANDLE thread_handle = process_handle ? unnamed_handle(process, PROCESS_ALL_ACCESS) : nullptr;
    if (!thread_handle) {
      if (process_handle) CloseHandle(process_handle);
      return FALSE;
    }
    *info = PROCESS_INFORMATION{process_handle, thread_handle, static_cast<DWORD>(pid),
                                static_cast<DWORD>(pid)};
    return TRUE;
  });
}
