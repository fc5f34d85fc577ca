// LoadStringW over the string table of a library loaded as a data file.
#include "langmon/string-resource.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/base/byte-order.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/modules.h"

namespace orvena::langmon {

namespace {

// The table follows this marker in the data as UTF-16LE units, after the marker's own terminating
// 0 unit.
constexpr std::u16string_view kMarker = u"ORVENA-STRINGTABLE";
// Entry id that ends the table.
constexpr char16_t kEndOfTable = 0xFFFF;

// The offset behind the marker and its terminating 0 unit, or size when none.
std::size_t find_table(const BYTE* data, std::size_t size) {
  // For example, 18 marker units plus the terminator give 38 bytes.
  const std::size_t marker_bytes = (kMarker.size() + 1) * 2;
  if (size < marker_bytes) return size;
  const BYTE first = static_cast<BYTE>(kMarker[0]);
  for (std::size_t at = 0; at + marker_bytes <= size; ++at) {
    // memchr jumps to the next byte equal to the marker's first low byte, within a range that
    // still leaves room for a whole marker. Candidates may lie at odd offsets.
    const BYTE* hit = static_cast<const BYTE*>(std::memchr(data + at, first, size - at - marker_bytes + 1));
    if (!hit) break;
    at = static_cast<std::size_t>(hit - data);
    // The terminator is checked first, then each marker unit.
    bool match = load_le16(data + at + kMarker.size() * 2) == 0;
    for (std::size_t i = 0; match && i < kMarker.size(); ++i) match = load_le16(data + at + 2 * i) == kMarker[i];
    if (match) return at + marker_bytes;
  }
  // With no marker the scan starts at size, so no entry is found.
  return size;
}

}  // namespace

bool find_string_resource(const BYTE* data, std::size_t size, UINT id, std::u16string* text) {
  if (!data) return false;
  std::size_t at = find_table(data, size);
  // Each entry is a 16-bit id, a 16-bit length in units, then the text. Entries are scanned in
  // order and the first matching id wins.
  while (at + 4 <= size) {
    const char16_t entry_id = load_le16(data + at);
    if (entry_id == kEndOfTable) return false;
    const std::size_t length = load_le16(data + at + 2);
    at += 4;
    // A length running past the end of the data ends the search with false.
    if (length * 2 > size - at) return false;
    if (entry_id == id) {
      text->resize(length);
      for (std::size_t i = 0; i < length; ++i) (*text)[i] = load_le16(data + at + 2 * i);
      return true;
    }
    at += length * 2;
  }
  return false;
}

int LoadStringW(HMODULE instance, UINT id, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The buffer is emptied first, so every failure leaves an empty string.
  buffer[0] = 0;
  const BYTE* data = nullptr;
  SIZE_T size = 0;
  if (!kernel_datafile_bytes(instance, &data, &size)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  std::u16string text;
  if (!find_string_resource(data, size, id, &text)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Truncated to capacity - 1 units. For example, capacity 1 copies nothing and returns 0, the
  // same value a failure returns, but no error is set.
  const std::size_t copied = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::copy_n(text.data(), copied, buffer);
  buffer[copied] = 0;
  return static_cast<int>(copied);
}

}  // namespace orvena::langmon
