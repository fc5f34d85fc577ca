// Process listing: tool-help snapshots (every process in /proc with its parent,
// thread count and executable base name) and the process status calls.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/processes.h"

namespace orvena::kernel {
namespace {

// The entries are fixed when the snapshot is taken. next is the cursor that Process32NextW
// advances and that Process32FirstW resets to 0.
class Snapshot final : public Object {
 public:
  Snapshot() : Object(Kind::snapshot) {}
  std::vector<PROCESSENTRY32W> entries;
  std::size_t next = 0;
};

// Makes a single read of at most 4096 bytes, so longer files are cut. A missing or unreadable file
// gives an empty string.
std::string read_small_file(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

std::string base_name(std::string path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's file name: from the exe link when we may read it, else from the
// command line, else the kernel's (shortened) command name.
std::string executable_name(const std::string& dir, const std::string& comm) {
  char target[4096];
  // readlink writes no NUL, so only the returned length is used. The link is often unreadable for
  // another user's process, which is why the code falls back to other sources below.
  ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    // When the executable file has been removed, the kernel shows the link target with "
    // (deleted)" appended.
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return base_name(path);
  }
  std::string cmdline = read_small_file(dir + "/cmdline");
  // The arguments in cmdline are separated by NULs, and the first is argv[0]. An empty cmdline, as
  // for kernel threads, falls back to comm.
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  return first.empty() ? comm : base_name(first);
}

bool read_entry(pid_t pid, PROCESSENTRY32W& entry) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string stat = read_small_file(dir + "/stat");
  // The name itself may contain spaces and parentheses, so the last ')' ends it. In "12 (a) b) S 1
  // ...", comm is "a) b".
  std::size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string comm = stat.substr(open + 1, close - open - 1);
  char state = 0;
  int ppid = 0;
  long threads = 0;
  // Fields 3 (state), 4 (parent) and 20 (threads) after the name.
  if (std::sscanf(stat.c_str() + close + 1,
                  " %c %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %ld", &state,
                  &ppid, &threads) != 3)
    return false;
  // The entry is zeroed so that the fields not filled here (usage, heap, module, priority, flags)
  // read as 0.
  entry = PROCESSENTRY32W{};
  entry.dwSize = sizeof(PROCESSENTRY32W);
  entry.th32ProcessID = static_cast<DWORD>(pid);
  entry.th32ParentProcessID = static_cast<DWORD>(ppid);
  entry.cntThreads = static_cast<DWORD>(threads);
  std::u16string name = utf8_to_utf16(executable_name(dir, comm));
  // The name is cut to fit MAX_PATH characters, including its NUL.
  wide_copy(entry.szExeFile, MAX_PATH, name.c_str());
  return true;
}

BOOL copy_entry(HANDLE handle, LPPROCESSENTRY32W entry, bool first) {
  auto snapshot = find_handle_of<Snapshot>(handle, Kind::snapshot);
  if (!snapshot) return FALSE;
  // A dwSize smaller than the structure is refused before anything is written. The caller's own
  // dwSize is restored after the copy.
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) snapshot->next = 0;
  // The cursor stays at the end, so every further Process32NextW fails the same way until
  // Process32FirstW resets it.
  if (snapshot->next >= snapshot->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const DWORD size = entry->dwSize;
  *entry = snapshot->entries[snapshot->next++];
  entry->dwSize = size;
  return TRUE;
}

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  return no_throw<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (!(flags & TH32CS_SNAPPROCESS)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return INVALID_HANDLE_VALUE;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) {
      SetLastError(win32_error_from_errno(errno));
      return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<Snapshot>();
    try {
      while (dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        // Only the all-digit entries of /proc are processes. For "self", strtol stops at 's', so
        // *end is not 0 and the entry is skipped.
        long pid = std::strtol(item->d_name, &end, 10);
        PROCESSENTRY32W entry;
        // A process may end while we read it; it is simply not listed.
        if (*end == 0 && pid > 0 && read_entry(static_cast<pid_t>(pid), entry))
          snapshot->entries.push_back(entry);
      }
    } catch (...) {
      ::closedir(proc);
      // The directory is closed when reading fails with an exception (for example from push_back),
      // and the exception is then passed on.
      throw;
    }
    ::closedir(proc);
    // The snapshot handle is given no access rights.
    HANDLE handle = unnamed_handle(std::move(snapshot), 0);
    return handle ? handle : INVALID_HANDLE_VALUE;
  });
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return copy_entry(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return copy_entry(snapshot, entry, false);
}

BOOL EnumProcesses(DWORD* processIds, DWORD cb, LPDWORD needed) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    if (!processIds || !needed) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) {
      SetLastError(win32_error_from_errno(errno));
      return FALSE;
    }
    // cb is rounded down to whole ids, so a cb of 10 gives room for 2.
    const DWORD room = cb / sizeof(DWORD);
    DWORD count = 0;
    while (dirent* item = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(item->d_name, &end, 10);
      if (*end != 0 || pid <= 0) continue;
      // A full buffer stops the scan, so a *needed equal to the usable size of the buffer is the
      // only sign that more processes may exist.
      if (count == room) break;
      processIds[count++] = static_cast<DWORD>(pid);
    }
    ::closedir(proc);
    *needed = count * sizeof(DWORD);
    return TRUE;
  });
}

DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) {
  return no_throw<DWORD>(0, [&]() -> DWORD {
    const DWORD pid = GetProcessId(process);
    // GetProcessId gives 0 for a handle that is not a process, and that is rejected here along
    // with a non-null module.
    if (module || !baseName || size == 0 || pid == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    PROCESSENTRY32W entry;
    if (!read_entry(static_cast<pid_t>(pid), entry)) {
      SetLastError(ERROR_INVALID_PARAMETER);  // the process has ended
      return 0;
    }
    const std::size_t length = wide_copy(baseName, size, entry.szExeFile);
    // A length of size or more means the name was cut. In that case size - 1 characters were
    // written: with size 5, a seven-character name leaves four characters and its NUL, and the
    // call returns 4.
    return static_cast<DWORD>(length < size ? length : size - 1);
  });
}
