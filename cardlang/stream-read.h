// Readers of the card command stream over a bounded (pointer, length) cursor: the
// token reader, the command header reader and the resumable data-block reader.
//
// No reader looks past the end of the buffer it was given. Each tells "need more
// bytes" (the buffer ended inside the item: nothing consumed, call again with the
// bytes extended) apart from "syntax error" (the bytes can never form the item).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cardlang/command-table.h"

namespace orvena::cardlang {

enum class ReadStatus { ok, need_more, syntax_error };

// Why a stream broke the syntax; the monitor traces each with its own text.
enum class SyntaxFault {
  none,
  not_escape,           // a command must begin with ESC here
  unknown_mnemonic,     // no such command in the table
  space_missing,        // a parameter is not introduced by a blank
  empty_parameter,      // a blank followed by no parameter bytes
  missing_cr,           // the last parameter is not followed by CR
  block_space_missing,  // the last header parameter of a block is not followed by one blank
  bad_trailer,          // a block's last byte(s) are not CR (0xFF 0x0D for firmware)
  header_too_long,      // kMaxHeaderSize bytes without the end of a header
};

// No valid header is this long (the longest is a track-data command); a reader
// that has seen this many bytes without a header's end reports a syntax error.
inline constexpr std::size_t kMaxHeaderSize = 512;

struct Cursor {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;

  Cursor() = default;
  Cursor(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
  explicit Cursor(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}
  explicit Cursor(std::string_view bytes)
      : data(reinterpret_cast<const std::uint8_t*>(bytes.data())), size(bytes.size()) {}

  std::size_t remaining() const { return size - pos; }
  bool at_end() const { return pos >= size; }
};

enum class TokenEnd { blank, escape, cr };

struct Token {
  ReadStatus status = ReadStatus::need_more;
  std::string_view text;  // points into the cursor's buffer
  TokenEnd end = TokenEnd::cr;
};

// Collects bytes up to a blank, ESC or CR. A CR is consumed, a blank or ESC is left
// for the caller. Without a delimiter before the buffer's end: need_more, cursor
// unchanged. The token may be empty (the delimiter came first).
Token read_token(Cursor& cursor);

struct CommandHeader {
  const CommandInfo* info = nullptr;  // null until the mnemonic was found
  std::string_view mnemonic;
  std::array<std::string_view, kMaxParams> params{};
  int param_count = 0;
  std::uint32_t block_length = 0;  // N of a data or firmware block
  std::size_t start = 0;           // offset of the ESC in the buffer
  std::size_t size = 0;            // through CR, or through a block's length field

  std::span<const std::string_view> parameters() const { return {params.data(), static_cast<std::size_t>(param_count)}; }
  bool has_block() const { return info && info->framing != Framing::plain; }
};

struct HeaderRead {
  ReadStatus status = ReadStatus::need_more;
  SyntaxFault fault = SyntaxFault::none;
  CommandHeader header;  // filled as far as it was read
};

// Reads one command from ESC through its CR, or a block command through its length
// field, with exactly the parameter count of the table. On ok the cursor stands
// behind the header (at the block's data); otherwise it is unchanged.
HeaderRead read_command_header(Cursor& cursor);

// Takes the N data bytes and the trailer of a block, over as many buffers as they
// come in. Each feed consumes what the cursor holds of the block and returns the
// data part of it (never trailer bytes).
class DataBlockReader {
 public:
  struct Step {
    ReadStatus status = ReadStatus::need_more;
    std::span<const std::uint8_t> data;
  };

  DataBlockReader() = default;
  DataBlockReader(std::uint32_t length, Framing framing) { start(length, framing); }

  // Begins a block of N data bytes; framing is data_block or firmware.
  void start(std::uint32_t length, Framing framing);
  // ok: the block is complete and its trailer was right. need_more: the cursor is
  // used up. syntax_error: a trailer byte was wrong (it is consumed; the reader
  // is idle again).
  Step feed(Cursor& cursor);

  bool active() const { return active_; }
  // Data and trailer bytes still to come.
  std::uint64_t remaining() const {
    return active_ ? std::uint64_t{data_left_} + trailer_.size() - trailer_pos_ : 0;
  }

 private:
  std::uint32_t data_left_ = 0;
  std::string_view trailer_;
  std::size_t trailer_pos_ = 0;
  bool active_ = false;
};

}  // namespace orvena::cardlang
