// The printf-style formatter: splits the format into literal runs and conversions,
// reads each argument with its own type, and lets glibc render every standard
// conversion so numbers look exactly as with snprintf.
#include "platform/base/format.h"

#include "platform/base/win32-types.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Output with a cap: counts everything, stores what fits before the terminator.
struct Sink {
  char* buf;
  std::size_t cap;
  // The length the whole output has, which keeps growing after the buffer is full, so the caller
  // learns the size it would need.
  std::size_t length = 0;

  // Stores at most cap-1-length bytes, keeping the last byte for the terminator; e.g. cap 8,
  // length 5 and n 10 store 2 bytes, and length becomes 15.
  void put(const char* text, std::size_t n) {
    if (length + 1 < cap) {
      const std::size_t room = cap - 1 - length;
      std::memcpy(buf + length, text, n < room ? n : room);
    }
    length += n;
  }

  // The same cap rule, one byte at a time.
  void put_padding(char c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (length + 1 < cap) {
        buf[length] = c;
      }
      ++length;
    }
  }

  // Renders one standard conversion through snprintf straight into the buffer; when
  // it does not fit, snprintf stores exactly the part that fits and reports the rest.
  template <typename T>
  void put_converted(const char* pattern, T value) {
    // room includes the terminator's byte; once it is 0, snprintf gets a null buffer and only
    // counts. The '\0' snprintf leaves is overwritten by the next output or by terminate, and a
    // negative result adds nothing.
    const std::size_t room = length < cap ? cap - length : 0;
    const int n = std::snprintf(room != 0 ? buf + length : nullptr, room, pattern, value);
    if (n > 0) {
      length += static_cast<std::size_t>(n);
    }
  }

  void terminate() {
    if (cap != 0) {
      // The terminator goes right after the text, or on the last byte when the text was cut; with
      // cap 0 nothing is written.
      buf[length < cap ? length : cap - 1] = '\0';
    }
  }
};

// Which C type is read from the argument list; Long32 is a 32-bit int, as a Windows long.
enum class Size { Int, Char, Short, Long32, Long64, Pointer, LongDouble };
enum class Width { Byte, Wide };

struct Conversion {
  char flags[8] = {};
  int flag_count = 0;
  bool left = false;
  int width = -1;       // -1: none
  int precision = -1;   // -1: none
  Size size = Size::Int;
  bool size_h = false;  // "h" seen: %hs / %hc are 8-bit
  bool size_l = false;  // "l" or "w" seen: %ls / %lc are UTF-16
  char conversion = 0;
};

// Reads flags, width, precision and length modifiers; returns the position after
// the conversion character, or nullptr when the format ends inside the conversion.
const char* parse_conversion(const char* p, Conversion& s, va_list& args) {
  // Flags are kept in order for the pattern handed to glibc; any past the seventh are left out of
  // it, though '-' still sets left.
  for (; *p != 0 && std::strchr("-+ #0", *p) != nullptr; ++p) {
    if (s.flag_count < 7) {
      s.flags[s.flag_count++] = *p;
    }
    s.left = s.left || *p == '-';
  }
  // A negative '*' width means left-justified with its magnitude, as in C; INT32_MIN has no
  // positive counterpart, so it becomes INT32_MAX.
  if (*p == '*') {
    s.width = va_arg(args, int);
    if (s.width < 0) {
      s.left = true;
      if (s.flag_count < 7) {
        s.flags[s.flag_count++] = '-';
      }
      s.width = s.width == INT32_MIN ? INT32_MAX : -s.width;
    }
    ++p;
  } else if (*p >= '0' && *p <= '9') {
    s.width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      // Digits stop adding once the value reaches 100000000, so a long run of digits cannot
      // overflow an int.
      s.width = s.width < 100000000 ? s.width * 10 + (*p - '0') : s.width;
    }
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      s.precision = va_arg(args, int);
      // A negative '*' precision counts as none, as in C.
      s.precision = s.precision < 0 ? -1 : s.precision;
      ++p;
    } else {
      s.precision = 0;
      for (; *p >= '0' && *p <= '9'; ++p) {
        s.precision = s.precision < 100000000 ? s.precision * 10 + (*p - '0') : s.precision;
      }
    }
  }
  // Modifiers are read in a loop and the last one sets size, while size_h and size_l stay set once
  // seen; a bare 'I' not followed by "64" or "32" means pointer-sized.
  for (;;) {
    if (p[0] == 'h' && p[1] == 'h') {
      s.size = Size::Char, p += 2;
    } else if (p[0] == 'h') {
      s.size = Size::Short, s.size_h = true, ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      s.size = Size::Long64, p += 2;
    } else if (p[0] == 'l' || p[0] == 'w') {
      s.size = Size::Long32, s.size_l = true, ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      s.size = Size::Long64, p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      s.size = Size::Long32, p += 3;
    } else if (p[0] == 'j') {
      s.size = Size::Long64, ++p;
    } else if (p[0] == 'z' || p[0] == 't' || p[0] == 'I') {
      s.size = Size::Pointer, ++p;
    } else if (p[0] == 'L') {
      s.size = Size::LongDouble, ++p;
    } else {
      break;
    }
  }
  // Flags, width or modifiers with no conversion character after them.
  if (*p == 0) {
    return nullptr;
  }
  s.conversion = *p;
  return p + 1;
}

// The conversion as glibc understands it, with the length modifier our argument type needs.
void glibc_pattern(const Conversion& s, const char* length, char conversion, char* out) {
  // At most '%', seven flags, a width of ten digits, '.' with ten digits, two length letters, the
  // conversion and the terminator, which fits the 64-byte patterns of the callers.
  char* o = out;
  *o++ = '%';
  for (int i = 0; i < s.flag_count; ++i) {
    *o++ = s.flags[i];
  }
  if (s.width >= 0) {
    o += std::snprintf(o, 12, "%d", s.width);
  }
  if (s.precision >= 0) {
    o += std::snprintf(o, 13, ".%d", s.precision);
  }
  for (; *length != 0; ++length) {
    *o++ = *length;
  }
  *o++ = conversion;
  *o = 0;
}

// Text (already 8-bit) padded to the width and cut to the precision, as %s does.
void put_text(Sink& out, const Conversion& s, const char* text, std::size_t n) {
  // The precision cuts the text; the width pads with spaces before it, or after it when
  // left-justified.
  if (s.precision >= 0 && n > static_cast<std::size_t>(s.precision)) {
    n = static_cast<std::size_t>(s.precision);
  }
  const std::size_t pad = s.width > 0 && static_cast<std::size_t>(s.width) > n ? s.width - n : 0;
  if (!s.left) {
    out.put_padding(' ', pad);
  }
  out.put(text, n);
  if (s.left) {
    out.put_padding(' ', pad);
  }
}

std::size_t bounded_length(const char* text, int precision) {
  // With a precision, strnlen reads no more than that many bytes, so an array without a terminator
  // may be passed when the precision bounds it, as C allows.
  return precision < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(precision));
}

std::size_t bounded_length(const WCHAR* text, int precision) {
  std::size_t n = 0;
  while ((precision < 0 || n < static_cast<std::size_t>(precision)) && text[n] != 0) {
    ++n;
  }
  return n;
}

// Pads and cuts as put_text does, but narrows through a 256-byte chunk, so a string of any length
// needs no buffer of its own size.
void put_wide_text(Sink& out, const Conversion& s, const WCHAR* text) {
  static const char kNull[] = "(null)";
  if (text == nullptr) {
    put_text(out, s, kNull, sizeof kNull - 1);
    return;
  }
  const std::size_t n = bounded_length(text, s.precision);
  const std::size_t pad = s.width > 0 && static_cast<std::size_t>(s.width) > n ? s.width - n : 0;
  if (!s.left) {
    out.put_padding(' ', pad);
  }
  char chunk[256];
  for (std::size_t done = 0; done < n;) {
    std::size_t k = 0;
    for (; k < sizeof chunk && done + k < n; ++k) {
      // Keeps the low byte only: U+00E9 becomes 0xE9, and U+4E2D becomes 0x2D.
      chunk[k] = static_cast<char>(text[done + k] & 0xFF);
    }
    out.put(chunk, k);
    done += k;
  }
  if (s.left) {
    out.put_padding(' ', pad);
  }
}

// The length letters in the pattern match the C type read here, so glibc reads exactly what was
// taken; char and short arrive promoted to int, and "hh" or "h" make glibc cut them back, e.g.
// %hhd of 300 prints 44.
void put_signed(Sink& out, const Conversion& s, va_list& args) {
  char pattern[64];
  switch (s.size) {
    case Size::Char:
      glibc_pattern(s, "hh", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, int));
      break;
    case Size::Short:
      glibc_pattern(s, "h", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, int));
      break;
    case Size::Long64:
      glibc_pattern(s, "ll", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, long long));
      break;
    case Size::Pointer:
      glibc_pattern(s, "t", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, std::ptrdiff_t));
      break;
    // Covers Int and Long32, and LongDouble given to an integer conversion.
    default:  // int, and the 32-bit Windows long
      glibc_pattern(s, "", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, int));
      break;
  }
}

void put_unsigned(Sink& out, const Conversion& s, va_list& args) {
  char pattern[64];
  switch (s.size) {
    case Size::Char:
      glibc_pattern(s, "hh", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, unsigned int));
      break;
    case Size::Short:
      glibc_pattern(s, "h", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, unsigned int));
      break;
    case Size::Long64:
      glibc_pattern(s, "ll", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, unsigned long long));
      break;
    case Size::Pointer:
      // Pointer-sized unsigned values are read as size_t and rendered with "z".
      glibc_pattern(s, "z", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, std::size_t));
      break;
    default:
      glibc_pattern(s, "", s.conversion, pattern);
      out.put_converted(pattern, va_arg(args, unsigned int));
      break;
  }
}

void put_floating(Sink& out, const Conversion& s, va_list& args) {
  char pattern[64];
  // long double is passed as such through varargs and needs "L"; float arrives promoted to double.
  if (s.size == Size::LongDouble) {
    glibc_pattern(s, "L", s.conversion, pattern);
    out.put_converted(pattern, va_arg(args, long double));
  } else {
    glibc_pattern(s, "", s.conversion, pattern);
    out.put_converted(pattern, va_arg(args, double));
  }
}

void put_character(Sink& out, const Conversion& s, va_list& args) {
  // %c takes an int either way; %lc, %wc and %C hold a WCHAR, kept by its low byte.
  const char c = static_cast<char>(va_arg(args, int) & 0xFF);
  put_text(out, s, &c, 1);
}

void put_string(Sink& out, const Conversion& s, va_list& args) {
  // %S is wide unless 'h' was seen, while %s is wide only after 'l' or 'w': %hS and %s are 8-bit,
  // %ls and %S are UTF-16.
  const bool wide = s.conversion == 'S' ? !s.size_h : s.size_l;
  if (wide) {
    put_wide_text(out, s, va_arg(args, const WCHAR*));
    return;
  }
  const char* text = va_arg(args, const char*);
  if (text == nullptr) {
    text = "(null)";
  }
  put_text(out, s, text, bounded_length(text, s.precision));
}

void put_conversion(Sink& out, const Conversion& s, va_list& args) {
  char pattern[64];
  switch (s.conversion) {
    case 'd':
    case 'i':
      put_signed(out, s, args);
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      put_unsigned(out, s, args);
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      put_floating(out, s, args);
      break;
    case 'c':
    case 'C':
      put_character(out, s, args);
      break;
    case 's':
    case 'S':
      put_string(out, s, args);
      break;
    case 'p':
      glibc_pattern(s, "", 'p', pattern);
      out.put_converted(pattern, va_arg(args, void*));
      break;
    case 'n':
      (void)va_arg(args, void*);
      break;
    case '%':
      // "%%" prints one percent sign; flags or width written between the two are ignored.
      out.put("%", 1);
      break;
    default:
      break;
  }
}

}  // namespace

int win_vsnprintf(char* buf, std::size_t cap, const char* fmt, va_list args) {
  Sink out{buf, cap};
  va_list ap;
  // Works on a copy, so the caller's args is not advanced; the helpers take the copy by reference
  // and move along it.
  va_copy(ap, args);
  // A null format prints nothing and returns 0.
  const char* p = fmt != nullptr ? fmt : "";
  while (*p != 0) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      out.put(p, std::strlen(p));
      break;
    }
    out.put(p, static_cast<std::size_t>(percent - p));
    Conversion conversion;
    const char* next = parse_conversion(percent + 1, conversion, ap);
    if (next == nullptr) {
      // A format ending inside a conversion: glibc prints nothing for it.
      break;
    }
    // Only these characters take an argument or print through put_conversion.
    if (std::strchr("diuxXofFeEgGaAcCsSpn%", conversion.conversion) != nullptr) {
      put_conversion(out, conversion, ap);
    } else {
      // Unknown conversion: shown as written, as glibc does.
      out.put(percent, static_cast<std::size_t>(next - percent));
    }
    p = next;
  }
  va_end(ap);
  out.terminate();
  // length is a size_t and may exceed what an int holds, so the result is clamped.
  return out.length > INT32_MAX ? INT32_MAX : static_cast<int>(out.length);
}

int win_snprintf(char* buf, std::size_t cap, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = win_vsnprintf(buf, cap, fmt, args);
  va_end(args);
  return n;
}
