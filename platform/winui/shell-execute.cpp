// ShellExecuteW/ShellExecuteExW: the known program names mapped to this system's
// programs, found next to the running program, in $ORVENA_BIN_DIR or on PATH, and
// started directly with posix_spawn (no shell), stdin from /dev/null.
#include "platform/base/wide-string.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/sync.h"
#include "platform/winui/shell-args.h"
#include "platform/winui/shellapi.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace winui {
namespace {

// The program a shell name stands for here.
std::optional<std::string> program_for(LPCWSTR file) {
  if (wide_compare_nocase(file, u"regedit") == 0 || wide_compare_nocase(file, u"regedit.exe") == 0)
    return "orvena-regedit";
  return std::nullopt;
}

bool executable(const std::filesystem::path& file) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(file, ignored) && access(file.c_str(), X_OK) == 0;
}

std::optional<std::string> locate(const std::string& program) {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable(self.parent_path() / program)) return (self.parent_path() / program).string();
  if (const char* bin = std::getenv("ORVENA_BIN_DIR"); bin && *bin && executable(std::filesystem::path(bin) / program))
    return (std::filesystem::path(bin) / program).string();
  if (const char* path = std::getenv("PATH")) {
    std::string_view dirs = path;
    while (!dirs.empty()) {
      auto colon = dirs.find(':');
      std::string dir(dirs.substr(0, colon));
      dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
      if (!dir.empty() && executable(std::filesystem::path(dir) / program))
        return (std::filesystem::path(dir) / program).string();
    }
  }
  return std::nullopt;
}

// Starts the program; 0 with the pid, or the Win32 error.
DWORD spawn(const std::string& program, LPCWSTR parameters, LPCWSTR directory, pid_t& pid) {
  std::vector<std::string> arguments{program};
  if (parameters)
    for (const auto& argument : split_command_line(parameters)) arguments.push_back(utf16_to_utf8(argument));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  int err = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string dir = directory && *directory ? utf16_to_utf8(directory) : std::string();
  if (err == 0 && !dir.empty()) err = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (err == 0) err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err == ENOENT && !dir.empty() && !std::filesystem::is_directory(dir)) return ERROR_PATH_NOT_FOUND;
  return err == 0 ? ERROR_SUCCESS : win32_error_from_errno(err);
}

// Collects a child nobody holds a handle to, so that it does not stay a zombie.
void reap_later(pid_t pid) {
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The shared body: the ShellExecuteW result (> 32 on success), and the process handle
// when one is wanted.
INT_PTR shell_execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, HANDLE* process) {
  if (!file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  if (verb && *verb && wide_compare_nocase(verb, u"open") != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return SE_ERR_NOASSOC;
  }
  auto program = program_for(file);
  auto found = program ? locate(*program) : std::nullopt;
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  pid_t pid = 0;
  if (DWORD error = spawn(*found, parameters, directory, pid)) {
    SetLastError(error);
    return error < 32 ? static_cast<INT_PTR>(error) : 0;  // 0: out of resources
  }
  if (process) {
    *process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                           static_cast<DWORD>(pid));
    if (*process) return 42;  // the handle's owner decides when the child is collected
  }
  reap_later(pid);
  return 42;
}

}  // namespace
}  // namespace winui

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  INT_PTR result = kernel::no_throw(INT_PTR{SE_ERR_OOM}, [&] {
    return winui::shell_execute(operation, file, parameters, directory, nullptr);
  });
  return reinterpret_cast<HINSTANCE>(result);
}

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  HANDLE* process = (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? &info->hProcess : nullptr;
  INT_PTR result = kernel::no_throw(INT_PTR{SE_ERR_OOM}, [&] {
    return winui::shell_execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, process);
  });
  info->hInstApp = reinterpret_cast<HINSTANCE>(result);
  return result > 32;
}
