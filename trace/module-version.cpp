// module_version: the file version string from a module's version resource.
#include "trace/channel-private.h"

#include "platform/base/format.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/version-info.h"

#include <cstdlib>

namespace {

// Kept until the next call, as callers print it right away.
char g_version[256];

// Copies each byte into one wide character, terminator included; the unsigned cast maps bytes
// above 127 to code points 128..255 instead of negative values.
void widen(const char* text, WCHAR* out) {
  while ((*out++ = static_cast<unsigned char>(*text++)) != 0) {
  }
}

const char* version_from_block(const void* block) {
  void* value = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(block, u"\\VarFileInfo\\Translation", &value, &size)) {
    dbg_print("VerQueryValue(\\VarFileInfo\\Translation) failed\n");
    return "unknown";
  }
  char sub_block[64];
  // One translation entry is two WORDs, the language and then the code page, each written as four
  // hex digits; language 0x1234 with code page 0x5678 gives
  // "\\StringFileInfo\\12345678\\FileVersion".
  if (size == 4) {
    const auto* words = static_cast<const WORD*>(value);
    win_snprintf(sub_block, sizeof sub_block, "\\StringFileInfo\\%02X%02X%02X%02X\\FileVersion",
                 HIBYTE(words[0]), LOBYTE(words[0]), HIBYTE(words[1]), LOBYTE(words[1]));
  } else {
    // Any other size falls back to the user's default language with the fixed code page 04B0.
    win_snprintf(sub_block, sizeof sub_block, "\\StringFileInfo\\%04X04B0\\FileVersion", GetUserDefaultLangID());
  }
  WCHAR wide_sub_block[64];
  widen(sub_block, wide_sub_block);
  if (!VerQueryValueW(block, wide_sub_block, &value, &size)) {
    dbg_print("VerQueryValue(%s) failed\n", sub_block);
    return "unknown";
  }
  // The string is copied into g_version, so each call overwrites the string that the previous call
  // returned.
  narrow_low_bytes(g_version, sizeof g_version, static_cast<const WCHAR*>(value));
  return g_version;
}

}  // namespace

const char* module_version(HMODULE module) {
  WCHAR path[MAX_PATH];
  if (GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    return "unknown";
  }
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) {
    return "unknown";
  }
  // From here on the block is freed on every path. The returned string is either a literal or
  // g_version, never a pointer into the freed block.
  void* block = std::malloc(size);
  if (block == nullptr) {
    dbg_print("malloc(%d) failed!\n", size);
    return "unknown";
  }
  const char* version = "unknown";
  if (!GetFileVersionInfoW(path, handle, size, block)) {
    dbg_error("GetFileVersionInfo", 0);
  } else {
    version = version_from_block(block);
  }
  std::free(block);
  return version;
}

const char* program_version() noexcept {
  return module_version(nullptr);
}
