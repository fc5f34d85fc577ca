// Version information as GetFileVersionInfo and VerQueryValue give it: the version
// record copied out of the file, and the few sub-blocks a record answers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/version-info.h"

namespace orvena::kernel {
namespace {

// Returned by GetUserDefaultLangID, whatever the user's settings are.
constexpr LANGID kUserLanguage = 0x0409;

// Reads the file afresh on every call and returns a copy of its record. A missing name gives
// ERROR_INVALID_PARAMETER and a failed open gives the errno-mapped error. A file that is not
// regular, is empty, cannot be mapped or holds no record gives ERROR_RESOURCE_DATA_NOT_FOUND.
std::optional<VersionResource> read_version_resource(LPCWSTR fileName) {
  if (!has_name(fileName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  int fd = ::open(to_utf8(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(win32_error_from_errno(errno));
    return std::nullopt;
  }
  struct stat st {};
  void* bytes = MAP_FAILED;
  // Only a non-empty regular file is mapped; otherwise bytes stays MAP_FAILED and the search below
  // is skipped. The descriptor is closed straight after, and the mapping stays usable.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  std::optional<VersionResource> record;
  if (bytes != MAP_FAILED) {
    // The record comes back by value, so it is copied out before the mapping is removed.
    record = find_version_resource(static_cast<const std::uint8_t*>(bytes),
                                   static_cast<std::size_t>(st.st_size));
    ::munmap(bytes, static_cast<std::size_t>(st.st_size));
  }
  if (!record) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return record;
}

// ASCII case folding for sub-block names; other characters compare as they are.
std::string folded(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // Any non-ASCII character empties the whole result, so such a sub-block name matches none of
    // the names compared against below.
    if (c >= 0x80) return {};
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return out;
}

// Exactly eight digits, lower-case only because the text is already folded: "0001fffe" gives
// 0x0001FFFE, while seven digits or an upper-case digit give nullopt.
std::optional<std::uint32_t> hex_value(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// A string field and its length in characters with the terminator, when it has one.
std::optional<UINT> field_length(const std::uint16_t (&field)[32]) {
  // A field holding "1.0" gives 4. A field with no zero among its 32 units gives nullopt, and the
  // sub-block is then reported as not found.
  for (UINT i = 0; i < 32; ++i)
    if (field[i] == 0) return i + 1;
  return std::nullopt;
}

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  // The handle is cleared even when the call fails; GetFileVersionInfoW ignores it.
  if (handle) *handle = 0;
  return no_throw<DWORD>(0, [&]() -> DWORD {
    // The size is the fixed size of the copied record, not the size of anything in the file.
    return read_version_resource(fileName) ? static_cast<DWORD>(sizeof(VersionResource)) : 0;
  });
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    if (!data) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The file is read again here, so file errors are reported ahead of a too-short buffer.
    auto record = read_version_resource(fileName);
    if (!record) return FALSE;
    if (length < sizeof(VersionResource)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(data, &*record, sizeof(VersionResource));
    return TRUE;
  });
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    // The block must begin with the record's marker, as a block filled by GetFileVersionInfoW
    // does.
    if (!block || !subBlock || !buffer || !is_version_marker(block)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The caller's block is a copy made by GetFileVersionInfoW; answers point into it.
    auto* record = static_cast<VersionResource*>(const_cast<void*>(block));
    // Folding makes the match case-insensitive: "\VarFileInfo\TRANSLATION" and its lower-case form
    // are the same request.
    const std::string path =
        folded(std::u16string_view(subBlock, std::char_traits<char16_t>::length(subBlock)));
    if (path == "\\varfileinfo\\translation") {
      *buffer = &record->language;  // the language word, then the code-page word
      if (length) *length = 4;
      return TRUE;
    }
    constexpr std::string_view prefix = "\\stringfileinfo\\";
    // The first backslash after the prefix splits the translation from the field name. find with a
    // start past the end returns npos, so a path no longer than the prefix falls through to not
    // found.
    const std::size_t slash = path.find('\\', prefix.size());
    if (path.starts_with(prefix) && slash != std::string::npos) {
      auto translation =
          hex_value(std::string_view(path).substr(prefix.size(), slash - prefix.size()));
      const std::string name = path.substr(slash + 1);
      // Only these exact names are accepted; anything else, including a name with further
      // backslashes, leaves field null.
      std::uint16_t(*field)[32] = name == "fileversion"      ? &record->file_version
                                  : name == "productversion" ? &record->product_version
                                  : name == "productname"    ? &record->product_name
                                                             : nullptr;
      // The translation must spell the language and then the code page: language 0x0001 with code
      // page 0x0002 expects "00010002".
      const std::uint32_t expected = std::uint32_t{record->language} << 16 | record->code_page;
      auto characters = field ? field_length(*field) : std::nullopt;
      if (translation && *translation == expected && characters) {
        *buffer = *field;
        if (length) *length = *characters;
        return TRUE;
      }
    }
    // Reached for an unknown path, a translation that differs from the record's, or a field
    // without a terminator.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  });
}

LANGID GetUserDefaultLangID() { return kUserLanguage; }
