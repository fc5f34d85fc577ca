// Encoders for commands, data-block headers and firmware blocks.
#include "cardlang/command-encode.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "platform/base/byte-order.h"

namespace orvena::cardlang {

// Twelve characters hold any 32-bit int, the longest being "-2147483648" with 11. text_ keeps a
// null data pointer here, which is how text() knows to use the digits.
Param::Param(int value) {
  auto result = std::to_chars(digits_, digits_ + sizeof digits_, value);
  length_ = static_cast<std::size_t>(result.ptr - digits_);
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c == kBlank || c == kEsc || c == kCr) return false;
  }
  return true;
}

namespace {

// Length of ESC + mnemonic + (blank + parameter)..., or 0 when anything is not a token.
std::size_t command_body_length(std::string_view mnemonic, std::span<const Param> params) {
  // A command is refused as a whole when any part is not a token, so no partial command is
  // written.
  if (!is_token(mnemonic)) return 0;
  // Counts the ESC plus the mnemonic, then one blank plus the text for each parameter. For
  // example, "mCM" with 1 and 2 gives 4 + 2 + 2 = 8.
  std::size_t length = 1 + mnemonic.size();
  for (const Param& p : params) {
    if (!is_token(p.text())) return 0;
    length += 1 + p.text().size();
  }
  return length;
}

char* write_command_body(char* out, std::string_view mnemonic, std::span<const Param> params) {
  *out++ = kEsc;
  out = std::copy(mnemonic.begin(), mnemonic.end(), out);
  for (const Param& p : params) {
    *out++ = kBlank;
    out = std::copy(p.text().begin(), p.text().end(), out);
  }
  return out;
}

std::span<const Param> as_span(Params params) { return {params.begin(), params.size()}; }

// The big-endian 4-byte length field the blocks carry, into a text buffer.
void put_length(char* out, std::uint32_t length) { store_be32(reinterpret_cast<std::uint8_t*>(out), length); }

}  // namespace

std::size_t format_command(std::span<char> out, std::string_view mnemonic, std::span<const Param> params) {
  std::size_t body = command_body_length(mnemonic, params);
  if (body == 0) return 0;
  // When the command does not fit, nothing at all is written, but the needed length is still
  // returned.
  if (out.size() >= body + 1) {
    char* end = write_command_body(out.data(), mnemonic, params);
    *end = kCr;
  }
  // Adds the CR, so "mCM" with 1 and 2 takes 9 bytes.
  return body + 1;
}

std::size_t format_command(std::span<char> out, std::string_view mnemonic, Params params) {
  return format_command(out, mnemonic, as_span(params));
}

std::string command_text(std::string_view mnemonic, std::span<const Param> params) {
  // The first pass with an empty span only measures. A refusal gives length 0, and the second pass
  // then writes nothing.
  std::size_t length = format_command({}, mnemonic, params);
  std::string text(length, '\0');
  format_command(text, mnemonic, params);
  return text;
}

std::string command_text(std::string_view mnemonic, Params params) { return command_text(mnemonic, as_span(params)); }

std::size_t format_block_header(std::span<char> out, std::string_view mnemonic, Params params, std::uint32_t length) {
  std::size_t body = command_body_length(mnemonic, as_span(params));
  if (body == 0) return 0;
  // Adds the blank and the 4 length bytes and leaves out the CR. For example, "bGc" with 0, 0, 0,
  // 0, 1004 and 640 gives 21 + 1 + 4 = 26.
  std::size_t total = body + 1 + 4;
  if (out.size() >= total) {
    char* end = write_command_body(out.data(), mnemonic, as_span(params));
    *end++ = kBlank;
    put_length(end, length);
  }
  return total;
}

std::string block_header(std::string_view mnemonic, Params params, std::uint32_t length) {
  std::size_t total = format_block_header({}, mnemonic, params, length);
  std::string text(total, '\0');
  format_block_header(text, mnemonic, params, length);
  return text;
}

bool append_data_block(std::string& out, std::string_view mnemonic, Params params,
                       std::span<const std::uint8_t> data) {
  // The size is checked before anything is appended, so a refusal leaves out unchanged.
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  std::string header = block_header(mnemonic, params, static_cast<std::uint32_t>(data.size()));
  if (header.empty()) return false;
  // Reserving once for header, data and trailer avoids growing the string repeatedly while a large
  // panel is appended.
  out.reserve(out.size() + header.size() + data.size() + kBlockTrailer.size());
  out += header;
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  out += kBlockTrailer;
  return true;
}

void format_firmware_header(std::span<char, kFirmwareHeaderSize> out, std::uint32_t length) {
  // The literal is split so that the hex escape stops before 'D', which is itself a hex digit. The
  // 7 bytes copied are ESC plus "DCODE ", and the 4-byte length follows to make up
  // kFirmwareHeaderSize.
  std::memcpy(out.data(), "\x1b" "DCODE ", 7);
  put_length(out.data() + 7, length);
}

bool append_firmware_block(std::string& out, std::span<const std::uint8_t> image) {
  if (image.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  char header[kFirmwareHeaderSize];
  format_firmware_header(header, static_cast<std::uint32_t>(image.size()));
  out.reserve(out.size() + sizeof header + image.size() + kFirmwareTrailer.size());
  out.append(header, sizeof header);
  out.append(reinterpret_cast<const char*>(image.data()), image.size());
  out += kFirmwareTrailer;
  return true;
}

}  // namespace orvena::cardlang
