// dbg_dump: a caption and a printable rendering of a byte buffer on one line.
#include "trace/channel-private.h"

#include "platform/base/format.h"

namespace {

constexpr DWORD kHeadBytes = 80;
constexpr DWORD kTailBytes = 60;
constexpr DWORD kWholeUpTo = kHeadBytes + kTailBytes;
// A byte renders as one character or four ("<hh>"), so 80 head bytes, the five-character " ... "
// and 60 tail bytes need at most 565 characters.
constexpr std::size_t kRenderingMax = 4 * kHeadBytes + 5 + 4 * kTailBytes;  // 565

char* render_bytes(const unsigned char* data, DWORD count, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (DWORD i = 0; i < count; ++i) {
    const unsigned char c = data[i];
    if (c >= 0x20 && c <= 0x7E) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '<';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0xF];
      *out++ = '>';
    }
  }
  return out;
}

}  // namespace

void dbg_dump(const void* data, DWORD length, const char* format, ...) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // A null buffer is rendered as zero bytes, so the line holds only the caption and a blank.
  if (bytes == nullptr) {
    length = 0;
  }
  char caption[kTraceLineLimitMax + 1];
  va_list args;
  va_start(args, format);
  win_vsnprintf(caption, sizeof caption, format != nullptr ? format : "", args);
  va_end(args);

  char rendering[kRenderingMax + 1];
  // Worked: length 200 renders bytes 0-79, " ... ", then bytes 140-199; length 100 renders bytes
  // 0-79 then 80-99 with no separator, since 100 is not over 140.
  const DWORD head = length < kHeadBytes ? length : kHeadBytes;
  char* end = render_bytes(bytes, head, rendering);
  if (length > kWholeUpTo) {
    for (const char* p = " ... "; *p != '\0'; ++p) *end++ = *p;
  }
  if (length > kHeadBytes) {
    // The tail is the smaller of the bytes after the head and 60, taken from the buffer's end.
    const DWORD tail = length - kHeadBytes < kTailBytes ? length - kHeadBytes : kTailBytes;
    end = render_bytes(bytes + length - tail, tail, end);
  }
  *end = '\0';
  // dbg_print still cuts the whole line at the module style's limit.
  dbg_print("%s %s\n", caption, rendering);
}
