// The token, command header and data-block readers.
#include "cardlang/stream-read.h"

#include <algorithm>

#include "cardlang/command-encode.h"
#include "platform/base/byte-order.h"

namespace orvena::cardlang {

namespace {

// Where the token starting at pos ends (the delimiter's offset), or size when the
// buffer ends first.
inline std::size_t token_end(const std::uint8_t* data, std::size_t pos, std::size_t size) {
  // Stops at the first blank, ESC or CR; other bytes, NUL included, belong to the token.
  while (pos < size) {
    std::uint8_t c = data[pos];
    if (c == ' ' || c == 0x1B || c == '\r') return pos;
    ++pos;
  }
  return size;
}

// Only called with a byte token_end stopped at, so anything but a blank or ESC is the CR.
inline TokenEnd delimiter_kind(std::uint8_t c) {
  return c == ' ' ? TokenEnd::blank : c == 0x1B ? TokenEnd::escape : TokenEnd::cr;
}

}  // namespace

Token read_token(Cursor& cursor) {
  Token token;
  std::size_t end = token_end(cursor.data, cursor.pos, cursor.size);
  // No delimiter yet: the status stays need_more and the cursor does not move.
  if (end == cursor.size) return token;
  token.status = ReadStatus::ok;
  token.text = std::string_view(reinterpret_cast<const char*>(cursor.data + cursor.pos), end - cursor.pos);
  token.end = delimiter_kind(cursor.data[end]);
  // A CR is stepped over, while a blank or ESC stays under the cursor: after reading "ab cd" the
  // next read starts at the blank and returns an empty token.
  cursor.pos = token.end == TokenEnd::cr ? end + 1 : end;
  return token;
}

HeaderRead read_command_header(Cursor& cursor) {
  HeaderRead read;
  CommandHeader& h = read.header;
  const std::uint8_t* data = cursor.data;
  const std::size_t size = cursor.size;
  h.start = cursor.pos;

  // Ends the read: a syntax error, or need_more unless the bytes seen can no
  // longer belong to any header.
  auto fail = [&](SyntaxFault fault) {
    read.status = ReadStatus::syntax_error;
    read.fault = fault;
  };
  auto incomplete = [&] {
    // Measured from the ESC to the buffer's end: 600 bytes without a delimiter fail with
    // header_too_long, while 100 such bytes leave need_more for the caller to extend.
    if (size - h.start >= kMaxHeaderSize) fail(SyntaxFault::header_too_long);
  };

  // An empty cursor gives need_more with no fault.
  if (h.start >= size) return read;
  if (data[h.start] != 0x1B) {
    fail(SyntaxFault::not_escape);
    return read;
  }
  std::size_t pos = h.start + 1;
  std::size_t end = token_end(data, pos, size);
  if (end == size) {
    incomplete();
    return read;
  }
  h.mnemonic = std::string_view(reinterpret_cast<const char*>(data + pos), end - pos);
  h.info = find_command(h.mnemonic);
  // An ESC followed at once by a delimiter gives an empty mnemonic, which the table lookup does
  // not find.
  if (!h.info) {
    fail(SyntaxFault::unknown_mnemonic);
    return read;
  }
  // end always indexes the delimiter of the last token read.
  while (h.param_count < h.info->max_params && data[end] == ' ') {
    // Parameters are taken only while a blank follows and the table's maximum is not reached; a
    // blank after the last allowed parameter is left for the framing checks below.
    pos = end + 1;
    end = token_end(data, pos, size);
    if (end == size) {
      incomplete();
      return read;
    }
    // Two blanks in a row give an empty parameter, which fails at once.
    if (end == pos) {
      fail(SyntaxFault::empty_parameter);
      return read;
    }
    h.params[static_cast<std::size_t>(h.param_count++)] =
        std::string_view(reinterpret_cast<const char*>(data + pos), end - pos);
  }
  // Fewer parameters than the table's minimum; a command whose minimum is 0 may end right after
  // its mnemonic.
  if (h.param_count < h.info->min_params) {
    fail(SyntaxFault::space_missing);
    return read;
  }
  if (h.info->framing == Framing::plain) {
    // For a plain command the byte after the last parameter must be CR, so a trailing blank fails
    // here.
    if (data[end] != '\r') {
      fail(SyntaxFault::missing_cr);
      return read;
    }
    pos = end + 1;
  } else {
    if (data[end] != ' ') {
      fail(SyntaxFault::block_space_missing);
      return read;
    }
    pos = end + 1;
    // The four length bytes must all be in the buffer; fewer leave the header incomplete rather
    // than failing.
    if (size - pos < 4) {
      incomplete();
      return read;
    }
    // Bytes 00 00 00 54 give a block of 84 data bytes.
    h.block_length = load_be32(data + pos);  // the big-endian length field
    pos += 4;
  }
  h.size = pos - h.start;
  read.status = ReadStatus::ok;
  // The cursor moves only on ok, so a caller can retry the same start with more bytes.
  cursor.pos = pos;
  return read;
}

void DataBlockReader::start(std::uint32_t length, Framing framing) {
  data_left_ = length;
  // A firmware block ends in its own trailer, every other block in kBlockTrailer; the match
  // restarts at the trailer's first byte.
  trailer_ = framing == Framing::firmware ? kFirmwareTrailer : kBlockTrailer;
  trailer_pos_ = 0;
  active_ = true;
}

DataBlockReader::Step DataBlockReader::feed(Cursor& cursor) {
  Step step;
  // An idle reader consumes nothing and reports ok with empty data.
  if (!active_) {
    step.status = ReadStatus::ok;
    return step;
  }
  // Takes as many data bytes as this buffer holds, at most what the block still needs.
  std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, cursor.remaining()));
  step.data = {cursor.data + cursor.pos, take};
  cursor.pos += take;
  data_left_ -= static_cast<std::uint32_t>(take);
  // Trailer bytes are matched only after the last data byte, one at a time, and trailer_pos_ lets
  // the match go on in the next feed.
  while (data_left_ == 0 && trailer_pos_ < trailer_.size() && !cursor.at_end()) {
    std::uint8_t byte = cursor.data[cursor.pos++];
    // The wrong byte stays consumed; the data taken in this same feed is still returned in
    // step.data.
    if (byte != static_cast<std::uint8_t>(trailer_[trailer_pos_])) {
      active_ = false;
      step.status = ReadStatus::syntax_error;
      return step;
    }
    ++trailer_pos_;
  }
  // ok needs both the data and the whole trailer; otherwise the status stays need_more. With
  // length 2 and "AB\r" fed at once, take is 2, the CR completes the trailer, and the step is ok
  // with data "AB".
  if (data_left_ == 0 && trailer_pos_ == trailer_.size()) {
    active_ = false;
    step.status = ReadStatus::ok;
  }
  return step;
}

}  // namespace orvena::cardlang
