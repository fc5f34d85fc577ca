// Parsing of .reg import files: text decoding, the header, line continuations and
// comments, [KEY] and [-KEY] sections, and value lines ("name"="text", @=..., dword:,
// hex:, hex(N):, =-).
#include "platform/registry/regfile.h"

#include "platform/base/byte-order.h"
#include "platform/base/wide-string.h"
#include "platform/registry/registry-private.h"

#include <cstring>

namespace orvena::registry {
namespace {

// Turns the raw bytes of a .reg file into RegFileEntry records, or into one error with its line
// number. parse_reg_file decodes the bytes to UTF-16, splits them into lines and reads the header
// to choose the format. It then joins backslash-continued lines and hands each logical line to a
// single Parser. The Parser keeps the current [key] section between lines: section lines set it
// and emit create or delete entries, and value lines need it. Any LineError is caught by the line
// loop, which drops every entry collected so far.
enum class Format { regedit4, version5 };

// A line that cannot be parsed; caught by the line loop, which adds the line number.
struct LineError {
  std::string message;
};

// Windows-1252 characters 0x80-0x9F; the rest of the page is Latin-1. Unassigned
// bytes keep their Latin-1 value, as Windows maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// 8-bit text: UTF-8 when it is valid UTF-8, else the Windows "ANSI" code page 1252.
std::u16string decode_8bit(std::string_view bytes) {
  // Valid UTF-8 wins. The bytes C3 A9 become U+00E9, and a lone E9 is not valid UTF-8, so it takes
  // the loop below and also becomes U+00E9.
  if (auto utf16 = utf16_from_utf8(bytes)) return *utf16;
  std::u16string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // Only bytes 0x80 to 0x9F use the table, and byte - 0x80 indexes its 32 entries as 0 to 31;
    // every other byte widens unchanged.
    text += (byte >= 0x80 && byte < 0xA0) ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
  }
  return text;
}

std::u16string decode_file(std::string_view bytes) {
  // An FF FE mark means UTF-16LE. Each unit is assembled with load_le16, so the result does not
  // depend on the host's byte order.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) throw LineError{"the UTF-16 text ends in half a character"};
    std::u16string text(bytes.size() / 2, u'\0');
    const auto* units = reinterpret_cast<const BYTE*>(bytes.data());
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = load_le16(units + 2 * i);
    return text;
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    throw LineError{"big-endian UTF-16 files are not supported; save the file as UTF-16LE"};
  }
  // The UTF-8 mark is dropped before decoding; kept, it would decode to U+FEFF at the start of the
  // first line, and the header check would fail.
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) bytes.remove_prefix(3);
  return decode_8bit(bytes);
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trim(std::u16string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string narrow(std::u16string_view text) { return utf16_to_utf8(text); }

void skip_blanks(std::u16string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
}

// Only blanks or a comment may follow the data of a line.
void expect_line_end(std::u16string_view text, std::size_t pos) {
  skip_blanks(text, pos);
  // A ';' begins a trailing comment, so anything after it is allowed.
  if (pos < text.size() && text[pos] != u';') {
    throw LineError{"unexpected text \"" + narrow(text.substr(pos)) + "\" after the value"};
  }
}

int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads 1 to max_digits hex digits at pos.
std::uint32_t read_hex_number(std::u16string_view text, std::size_t& pos, int max_digits, const char* what) {
  std::uint32_t value = 0;
  int digits = 0;
  while (pos < text.size() && hex_digit(text[pos]) >= 0) {
    // The count is checked before the shift, so 8 digits never overflow the uint32. Leading zeros
    // count too: "dword:000000001" has 9 digits and is refused.
    if (++digits > max_digits) throw LineError{std::string(what) + " has more than " + std::to_string(max_digits) + " hex digits"};
    value = (value << 4) | static_cast<std::uint32_t>(hex_digit(text[pos++]));
  }
  if (digits == 0) throw LineError{std::string("expected hex digits for ") + what};
  return value;
}

bool starts_with_nocase(std::u16string_view text, std::size_t pos, std::u16string_view prefix) {
  // Callers keep pos at or below text.size(), so the subtraction does not wrap. Only text is
  // folded, so prefix must be lower case.
  if (text.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[pos + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != prefix[i]) return false;
  }
  return true;
}

// A quoted string at pos (on its opening quote) with the escapes \\ and \".
std::u16string read_quoted(std::u16string_view text, std::size_t& pos) {
  std::u16string out;
  // Steps over the opening quote; on return, pos is just past the closing quote.
  ++pos;
  while (pos < text.size()) {
    char16_t c = text[pos++];
    if (c == u'"') return out;
    if (c == u'\\') {
      // A backslash as the last character falls through to the unclosed-string error.
      if (pos >= text.size()) break;
      char16_t escaped = text[pos++];
      if (escaped != u'\\' && escaped != u'"') {
        throw LineError{"unknown escape \"\\" + narrow(std::u16string_view(&escaped, 1)) +
                        "\" in a string (only \\\\ and \\\" are allowed)"};
      }
      c = escaped;
    }
    out += c;
  }
  throw LineError{"string without its closing quote"};
}

std::vector<BYTE> bytes_of(std::u16string_view text) {
  // Two bytes per unit, low byte first, which is the form entry.data holds for strings.
  std::vector<BYTE> bytes(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) store_le16(bytes.data() + 2 * i, text[i]);
  return bytes;
}

// hex:01,02,... after the colon; a trailing comma is allowed.
std::vector<BYTE> read_hex_bytes(std::u16string_view text, std::size_t pos) {
  std::vector<BYTE> bytes;
  for (;;) {
    skip_blanks(text, pos);
    // Checked before the first byte as well as after each comma, so "hex:" gives no bytes and
    // "hex:01," gives one byte.
    if (pos >= text.size() || text[pos] == u';') return bytes;
    bytes.push_back(static_cast<BYTE>(read_hex_number(text, pos, 2, "a hex byte")));
    skip_blanks(text, pos);
    if (pos >= text.size() || text[pos] == u';') return bytes;
    if (text[pos] != u',') throw LineError{"expected a comma between hex bytes, found \"" + narrow(text.substr(pos, 1)) + "\""};
    ++pos;
  }
}

struct Section {
  HKEY root = nullptr;
  std::u16string path;
  bool deleting = false;
};

class Parser {
 public:
  Parser(Format format, RegFile& out) : format_(format), out_(out) {}

  void parse_line(std::u16string_view text, int line) {
    line_ = line;
    // The caller skips empty lines, so text has a first character.
    if (text.front() == u'[') {
      parse_section(text);
    } else if (text.front() == u'@' || text.front() == u'"') {
      parse_value(text);
    } else {
      throw LineError{"unrecognised line \"" + narrow(text) + "\""};
    }
  }

 private:
  void parse_section(std::u16string_view text) {
    // The last ']' closes the name, so "[HKCU\a]b]" names the key "a]b" under HKCU.
    std::size_t close = text.rfind(u']');
    if (close == std::u16string_view::npos) throw LineError{"key name without its closing \"]\""};
    expect_line_end(text, close + 1);
    std::u16string_view name = text.substr(1, close - 1);
    Section section;
    if (!name.empty() && name.front() == u'-') {
      section.deleting = true;
      name.remove_prefix(1);
    }
    std::size_t slash = name.find(u'\\');
    // With no backslash, slash is npos: the whole name is the root and path stays empty.
    std::u16string root_name(name.substr(0, slash));
    section.root = registry_root_by_name(root_name.c_str());
    if (section.root == nullptr) throw LineError{"unknown root key \"" + narrow(root_name) + "\""};
    if (slash != std::u16string_view::npos) section.path = name.substr(slash + 1);
    KeyPath path;
    try {
      // Only validates the path; a Failure here becomes a line error for this line.
      path = split_key_path(section.path.c_str());
    } catch (const Failure&) {
      throw LineError{"invalid key name \"" + narrow(name) + "\""};
    }
    // "[-HKCU]" is refused, while "[HKCU]" yields a create_key entry with an empty path.
    if (section.deleting && path.empty()) {
      throw LineError{"a root key cannot be deleted"};
    }
    RegFileEntry entry = make_entry(section, section.deleting ? RegFileEntry::Kind::delete_key
                                                              : RegFileEntry::Kind::create_key);
    // A [-key] section also becomes current, so any value lines under it are refused in
    // parse_value.
    section_ = std::move(section);
    out_.entries.push_back(std::move(entry));
  }

  void parse_value(std::u16string_view text) {
    if (!section_) throw LineError{"value before the first [key] line"};
    if (section_->deleting) throw LineError{"value in a [-key] section, which deletes its key"};
    std::size_t pos = 0;
    std::u16string name;
    // "@" is the default value, whose name stays empty.
    if (text.front() == u'@') {
      pos = 1;
    } else {
      name = read_quoted(text, pos);
    }
    skip_blanks(text, pos);
    if (pos >= text.size() || text[pos] != u'=') throw LineError{"expected \"=\" after the value name"};
    ++pos;
    skip_blanks(text, pos);
    RegFileEntry entry = make_entry(*section_, RegFileEntry::Kind::set_value);
    entry.name = std::move(name);
    if (pos < text.size() && text[pos] == u'-') {
      expect_line_end(text, pos + 1);
      entry.kind = RegFileEntry::Kind::delete_value;
    } else if (pos < text.size() && text[pos] == u'"') {
      std::u16string value = read_quoted(text, pos);
      expect_line_end(text, pos);
      // The terminator is part of the data: "ab" becomes 3 units, or 6 bytes.
      value += u'\0';
      entry.type = REG_SZ;
      entry.data = bytes_of(value);
    } else if (starts_with_nocase(text, pos, u"dword:")) {
      // Skips the 6 characters of "dword:". The number is stored low byte first, so dword:00000010
      // becomes 10 00 00 00.
      pos += 6;
      std::uint32_t value = read_hex_number(text, pos, 8, "a dword");
      expect_line_end(text, pos);
      entry.type = REG_DWORD;
      entry.data.assign(4, 0);
      store_le32(entry.data.data(), value);
    } else if (starts_with_nocase(text, pos, u"hex")) {
      pos += 3;
      entry.type = REG_BINARY;
      // hex(N): gives N as the value type, in hex. Plain "hex:" keeps REG_BINARY.
      if (pos < text.size() && text[pos] == u'(') {
        ++pos;
        entry.type = read_hex_number(text, pos, 8, "a value type");
        if (pos >= text.size() || text[pos] != u')') throw LineError{"expected \")\" after the value type"};
        ++pos;
      }
      if (pos >= text.size() || text[pos] != u':') throw LineError{"expected \":\" after \"hex\""};
      entry.data = read_hex_bytes(text, pos + 1);
      entry.data = text_bytes_for_store(entry.type, std::move(entry.data));
    } else {
      throw LineError{"unrecognised value data \"" + narrow(text.substr(pos)) + "\""};
    }
    out_.entries.push_back(std::move(entry));
  }

  // Text given as hex bytes is UTF-16LE in version 5 files and 8-bit in REGEDIT4 files.
  std::vector<BYTE> text_bytes_for_store(DWORD type, std::vector<BYTE> bytes) const {
    // Version 5 hex text is already UTF-16LE bytes; only REGEDIT4 text types need converting.
    if (format_ != Format::regedit4 || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)) {
      return bytes;
    }
    // For example, REGEDIT4 hex(2):41,00 decodes to the units 'A' and NUL, which are stored as 41
    // 00 00 00.
    return bytes_of(decode_8bit(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }

  RegFileEntry make_entry(const Section& section, RegFileEntry::Kind kind) const {
    RegFileEntry entry;
    entry.kind = kind;
    // line_ is the first physical line of the logical line, so errors and entries point where the
    // statement starts.
    entry.line = line_;
    entry.root = section.root;
    entry.path = section.path;
    return entry;
  }

  Format format_;
  RegFile& out_;
  std::optional<Section> section_;
  int line_ = 0;
};

std::vector<std::u16string_view> split_lines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  while (true) {
    std::size_t end = text.find(u'\n');
    std::u16string_view line = text.substr(0, end);
    // CRLF endings lose their \r. Text after the last newline is still a line, so a file ending in
    // a newline has a final empty line.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::u16string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

Format read_header(std::u16string_view first_line) {
  std::u16string_view header = trim(first_line);
  // The header must match exactly, including case; only blanks and tabs around it are trimmed.
  if (header == u"Windows Registry Editor Version 5.00") return Format::version5;
  if (header == u"REGEDIT4") return Format::regedit4;
  throw LineError{"not a registry file: the first line must be \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""};
}

// Only a ';' at the start of the trimmed line marks a whole-line comment; a later ';' is handled
// by expect_line_end.
bool is_comment(std::u16string_view line) { return !line.empty() && line.front() == u';'; }

}  // namespace

RegFile parse_reg_file(std::string_view bytes) {
  RegFile result;
  int line = 1;
  try {
    std::u16string text = decode_file(bytes);
    std::vector<std::u16string_view> lines = split_lines(text);
    // split_lines always returns at least one line, so lines[0] exists even for empty input, and
    // read_header then rejects it.
    Parser parser(read_header(lines[0]), result);
    for (std::size_t index = 1; index < lines.size(); ++index) {
      // The continuation loop below advances index but not line, so a joined statement keeps its
      // first line number.
      line = static_cast<int>(index) + 1;
      std::u16string logical(trim(lines[index]));
      // A line ending in a backslash goes on at the next line that is not a comment.
      while (!is_comment(logical) && !logical.empty() && logical.back() == u'\\') {
        logical.pop_back();
        do {
          if (++index >= lines.size()) throw LineError{"the file ends inside a continued line"};
        } while (is_comment(trim(lines[index])));
        logical += trim(lines[index]);
      }
      if (logical.empty() || is_comment(logical)) continue;
      // Names reach the registry as C strings: a NUL would silently cut one short.
      if (logical.find(u'\0') != std::u16string::npos) throw LineError{"NUL character in the line"};
      parser.parse_line(logical, line);
    }
  } catch (const LineError& error) {
    // An error anywhere leaves no entries, so a file is never imported in part.
    result.entries.clear();
    result.error = RegFileError{line, error.message};
  }
  return result;
}

}  // namespace orvena::registry
