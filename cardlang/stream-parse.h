// An incremental parser of a whole command stream, for readers that get the
// stream in pieces of any size (a printer on a socket, tests, benchmarks).
//
// It keeps a header that a piece cut short until the next piece completes it
// (never more than kMaxHeaderSize bytes), hands block data through as it arrives
// without copying it, and after a syntax error skips to the next ESC and goes on,
// as a printer does with a damaged stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cardlang/stream-read.h"

namespace orvena::cardlang {

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  // A complete header; for a block command its data follows in on_block_data.
  // The header's views are valid during the call only.
  virtual void on_command(const CommandHeader& header) = 0;
  // A piece of a block's data (possibly empty).
  virtual void on_block_data(std::span<const std::uint8_t> data) = 0;
  // The block is over; trailer_ok is false when its last byte(s) were wrong.
  virtual void on_block_end(bool trailer_ok) = 0;
  // The stream broke the syntax; header holds what was read of the command.
  virtual void on_syntax_error(SyntaxFault fault, const CommandHeader& header) = 0;
};

class StreamParser {
 public:
  void feed(std::span<const std::uint8_t> bytes, StreamHandler& handler);
  void feed(std::string_view bytes, StreamHandler& handler) {
    feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, handler);
  }

  // True between commands: no cut header kept, no block open.
  bool idle() const { return held_.empty() && !block_.active(); }
  // Forgets everything in progress (a new connection).
  void reset();

 private:
  bool feed_held_header(Cursor& cursor, StreamHandler& handler);
  void dispatch(const CommandHeader& header, StreamHandler& handler);

  std::string held_;
  DataBlockReader block_;
  bool resyncing_ = false;
};

}  // namespace orvena::cardlang
