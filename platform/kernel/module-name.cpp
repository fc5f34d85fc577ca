// Module names and handles: GetModuleFileName, GetModuleHandle and GetModuleHandleEx.
#include <dlfcn.h>

#include <cstring>

#include "platform/base/wide-string.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/modules.h"

namespace orvena::kernel {
namespace {

// Data-file handles carry the low bit, while image bases are rounded to a page, so their low bit
// is 0.
bool is_datafile(HMODULE module) { return reinterpret_cast<std::uintptr_t>(module) & 1; }

std::optional<Image> image_of_module(HMODULE module) {
  // A null module is the program. A data file has no image here, so it fails with
  // ERROR_MOD_NOT_FOUND, as does an image whose path is unknown.
  auto image = !module               ? program_image()
               : is_datafile(module) ? std::nullopt
                                     : image_at(reinterpret_cast<std::uintptr_t>(module));
  if (!image || image->path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return std::nullopt;
  }
  return image;
}

// Copies as GetModuleFileName does: a short buffer gets what fits and its terminator.
template <class Char>
DWORD copy_file_name(const std::basic_string<Char>& path, Char* buffer, DWORD size) {
  // A null buffer is accepted only with a size of 0, which reports ERROR_INSUFFICIENT_BUFFER and
  // returns 0.
  if (!buffer && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The path fits only with room for its terminator too. A 10-character path needs size 11 or
  // more, and 10 is returned.
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(Char));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  // Truncation: "abcdef" with size 4 leaves "abc" and a terminator, and returns 4 with
  // ERROR_INSUFFICIENT_BUFFER.
  if (size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

HMODULE module_of(const Image& image) { return reinterpret_cast<HMODULE>(image.base); }

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  return no_throw<DWORD>(0, [&]() -> DWORD {
    auto image = image_of_module(module);
    // The path is converted to UTF-16 first, so size and the result count UTF-16 units.
    return image ? copy_file_name(utf8_to_utf16(image->path), fileName, size) : 0;
  });
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  return no_throw<DWORD>(0, [&]() -> DWORD {
    auto image = image_of_module(module);
    return image ? copy_file_name(image->path, fileName, size) : 0;
  });
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  return no_throw<HMODULE>(nullptr, [&]() -> HMODULE {
    // A null name gives the program. A name matches an image's full path or its bare file name,
    // case ignored.
    auto image = moduleName ? image_named(to_utf8(moduleName)) : program_image();
    if (!image) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return module_of(*image);
  });
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN |
                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    // Unknown flags are rejected, and so is PIN together with UNCHANGED_REFCOUNT.
    if (!module || (flags & ~known) ||
        ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) &&
         (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *module = nullptr;
    std::optional<Image> image;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
      // With FROM_ADDRESS, moduleName is treated as an address inside the module, not as a name.
      image = image_containing(moduleName);
    } else {
      image = moduleName ? image_named(to_utf8(moduleName)) : program_image();
    }
    if (!image) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    // A counted reference, released by FreeLibrary; a pinned one is simply never released.
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && !image->is_program)
      ::dlopen(image->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    *module = module_of(*image);
    return TRUE;
  });
}
