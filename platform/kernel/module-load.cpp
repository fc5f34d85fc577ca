// Loading and unloading modules: shared libraries through dlopen, and files loaded as
// data (mapped read-only, no code run) for resource readers.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/modules.h"

namespace orvena::kernel {
namespace {

// Any one of these flags sends the load down the data-file path instead of dlopen.
constexpr DWORD kDataFileFlags =
    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;

// The mappings made for data files, keyed by mmap address and holding the length munmap needs. An
// odd HMODULE is valid for FreeLibrary and kernel_datafile_bytes only while its address is listed
// here.
struct DataFiles {
  std::mutex lock;
  std::map<std::uintptr_t, std::size_t> sizes;  // mapping address -> length
};

DataFiles& data_files() {
  // Heap-allocated and never deleted, so it is never destroyed at exit.
  static DataFiles* instance = new DataFiles;
  return *instance;
}

HMODULE load_data_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gives ERROR_MOD_NOT_FOUND, like a missing library; other open failures are
    // translated from errno.
    SetLastError(errno == ENOENT ? ERROR_MOD_NOT_FOUND : win32_error_from_errno(errno));
    return nullptr;
  }
  struct stat st {};
  void* bytes = MAP_FAILED;
  // Only a non-empty regular file is mapped. A directory, a device or a zero-length file leaves
  // bytes as MAP_FAILED, and the load ends with ERROR_BAD_FORMAT.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (bytes == MAP_FAILED) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(bytes);
  // If recording the mapping throws, it is unmapped and the exception goes on to no_throw in
  // LoadLibraryExW, which sets the last error.
  try {
    DataFiles& files = data_files();
    std::lock_guard guard(files.lock);
    files.sizes[address] = static_cast<std::size_t>(st.st_size);
  } catch (...) {
    ::munmap(bytes, static_cast<std::size_t>(st.st_size));
    throw;
  }
  // The low bit marks a data file, as on Windows.
  return reinterpret_cast<HMODULE>(address | 1);
}

// A dlopen handle for a loaded image that adds a reference, or nullptr.
void* reference_image(const Image& image) {
  // For the program this is dlopen(nullptr). For a library, RTLD_NOLOAD returns a handle only if
  // the library is already loaded, adding a reference without loading anything. Each non-null
  // result needs its own dlclose.
  return image.is_program ? ::dlopen(nullptr, RTLD_NOW)
                          : ::dlopen(image.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

HMODULE load_library(const std::string& path, int mode) {
  void* dl = ::dlopen(path.c_str(), mode);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The dlopen handle is turned into the image base, so the HMODULE is the same value that
  // GetModuleHandle and image_at use. If no image matches, the new reference is dropped.
  auto image = image_of_handle(dl);
  if (!image) {
    ::dlclose(dl);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(image->base);  // the reference stays until FreeLibrary
}

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags) {
  return no_throw<HMODULE>(nullptr, [&]() -> HMODULE {
    // A null or empty name, or any flag outside the data-file and DONT_RESOLVE_DLL_REFERENCES set,
    // is rejected.
    if (!has_name(fileName) || (flags & ~(kDataFileFlags | DONT_RESOLVE_DLL_REFERENCES))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const std::string path = to_utf8(fileName);
    if (flags & kDataFileFlags) return load_data_file(path);
    // DONT_RESOLVE_DLL_REFERENCES becomes lazy symbol binding; otherwise every symbol is bound at
    // load.
    return load_library(path, (flags & DONT_RESOLVE_DLL_REFERENCES) ? RTLD_LAZY : RTLD_NOW);
  });
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  return no_throw<FARPROC>(nullptr, [&]() -> FARPROC {
    // Ordinals (values below 0x10000) don't exist here.
    if (!procName || reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    // A null module means the program.
    auto image = module ? image_at(reinterpret_cast<std::uintptr_t>(module)) : program_image();
    // The reference is held only for the dlsym call and is dropped right after it. The symbol's
    // address stays usable only while the module is loaded through some other reference.
    void* dl = image ? reference_image(*image) : nullptr;
    if (!dl) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    void* symbol = ::dlsym(dl, procName);
    ::dlclose(dl);
    if (!symbol) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
  });
}

BOOL FreeLibrary(HMODULE module) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    const auto value = reinterpret_cast<std::uintptr_t>(module);
    // An odd value is a data file from load_data_file. Clearing the bit gives the mapping address.
    if (value & 1) {
      DataFiles& files = data_files();
      std::unique_lock guard(files.lock);
      auto found = files.sizes.find(value & ~std::uintptr_t{1});
      if (found == files.sizes.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      ::munmap(reinterpret_cast<void*>(found->first), found->second);
      files.sizes.erase(found);
      return TRUE;
    }
    auto image = image_at(value);
    if (!image) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    // The program is never unloaded, so freeing it succeeds without doing anything.
    if (image->is_program) return TRUE;
    // Two dlclose calls follow. One ends the reference taken here, and the other ends the caller's
    // reference from LoadLibrary or GetModuleHandleEx, so the count drops by one.
    void* dl = reference_image(*image);
    if (!dl) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    ::dlclose(dl);  // the reference just taken
    ::dlclose(dl);  // the one being released
    return TRUE;
  });
}

// The bytes of a data-file module for resource readers, valid until FreeLibrary unmaps them. A
// library's even handle fails with ERROR_INVALID_HANDLE.
BOOL kernel_datafile_bytes(HMODULE module, const BYTE** data, SIZE_T* size) {
  const auto value = reinterpret_cast<std::uintptr_t>(module);
  DataFiles& files = data_files();
  std::lock_guard guard(files.lock);
  auto found = (value & 1) ? files.sizes.find(value & ~std::uintptr_t{1}) : files.sizes.end();
  if (found == files.sizes.end() || !data || !size) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *data = reinterpret_cast<const BYTE*>(found->first);
  *size = found->second;
  return TRUE;
}
