// ShellExecuteW/ShellExecuteExW: the known program names mapped to this system's
// programs, found next to the running program, in $ORVENA_BIN_DIR or on PATH, and
// started with CreateProcessW (no shell: the parameters are split into arguments by
// the Windows command-line rules).
#include "platform/base/wide-string.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/sync.h"
#include "platform/winui/shellapi.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvena::winui {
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

std::optional<std::filesystem::path> locate(const std::string& program) {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) folders.push_back(self.parent_path());
  if (const char* bin = std::getenv("ORVENA_BIN_DIR"); bin && *bin) folders.emplace_back(bin);
  if (const char* path = std::getenv("PATH")) {
    for (std::string_view dirs = path; !dirs.empty();) {
      auto colon = dirs.find(':');
      if (colon != 0) folders.emplace_back(dirs.substr(0, colon));
      dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    }
  }
  for (const auto& folder : folders)
    if (executable(folder / program)) return folder / program;
  return std::nullopt;
}

// Collects a child nobody else holds a handle to: closing the handle of an ended
// child reaps it, so it does not stay a zombie.
void close_when_ended(HANDLE process) {
  std::thread([process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }).detach();
}

// The shared body: the ShellExecuteW result (> 32 on success), and the process handle
// when one is wanted.
INT_PTR shell_execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, HANDLE* process) {
  if (verb && *verb && wide_compare_nocase(verb, u"open") != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return SE_ERR_NOASSOC;
  }
  auto program = file ? program_for(file) : std::nullopt;
  auto found = program ? locate(*program) : std::nullopt;
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  std::error_code ignored;
  if (directory && *directory && !std::filesystem::is_directory(utf16_to_utf8(directory), ignored)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return SE_ERR_PNF;
  }
  std::u16string path = found->u16string();
  std::u16string command = u"\"" + path + u"\"";
  if (parameters && *parameters) command += u" " + std::u16string(parameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      directory && *directory ? directory : nullptr, &startup, &started)) {
    DWORD error = GetLastError();
    return error < 32 ? static_cast<INT_PTR>(error) : 0;  // 0: out of resources
  }
  CloseHandle(started.hThread);
  if (process)
    *process = started.hProcess;
  else
    close_when_ended(started.hProcess);
  return 42;
}

}  // namespace
}  // namespace orvena::winui

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  INT_PTR result = orvena::kernel::no_throw(INT_PTR{SE_ERR_OOM}, [&] {
    return orvena::winui::shell_execute(operation, file, parameters, directory, nullptr);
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
  INT_PTR result = orvena::kernel::no_throw(INT_PTR{SE_ERR_OOM}, [&] {
    return orvena::winui::shell_execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, process);
  });
  info->hInstApp = reinterpret_cast<HINSTANCE>(result);
  return result > 32;
}
