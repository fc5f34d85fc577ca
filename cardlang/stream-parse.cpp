// The incremental stream parser.
#include "cardlang/stream-parse.h"

#include <algorithm>
#include <cstring>

#include "cardlang/command-encode.h"

namespace orvena::cardlang {

void StreamParser::reset() {
  held_.clear();
  block_ = DataBlockReader();
  resyncing_ = false;
}

void StreamParser::dispatch(const CommandHeader& header, StreamHandler& handler) {
  handler.on_command(header);
  if (header.has_block()) block_.start(header.block_length, header.info->framing);
}

// Completes a header cut by the previous piece. Returns false when the cursor was
// used up and the header is still incomplete.
bool StreamParser::feed_held_header(Cursor& cursor, StreamHandler& handler) {
  std::size_t held_before = held_.size();
  std::size_t take = std::min(cursor.remaining(), kMaxHeaderSize - held_before);
  held_.append(reinterpret_cast<const char*>(cursor.data + cursor.pos), take);
  Cursor joined(held_);
  HeaderRead read = read_command_header(joined);
  switch (read.status) {
    case ReadStatus::ok:
      cursor.pos += read.header.size - held_before;
      dispatch(read.header, handler);
      held_.clear();
      return true;
    case ReadStatus::need_more:
      cursor.pos += take;
      return false;
    case ReadStatus::syntax_error:
      // The held bytes were fine until the new ones broke them: go on looking
      // for the next command among the new bytes.
      handler.on_syntax_error(read.fault, read.header);
      held_.clear();
      resyncing_ = true;
      return true;
  }
  return true;
}

void StreamParser::feed(std::span<const std::uint8_t> bytes, StreamHandler& handler) {
  Cursor cursor(bytes);
  while (true) {
    if (block_.active()) {
      DataBlockReader::Step step = block_.feed(cursor);
      if (!step.data.empty()) handler.on_block_data(step.data);
      if (step.status == ReadStatus::need_more) return;
      handler.on_block_end(step.status == ReadStatus::ok);
    }
    if (resyncing_) {
      const std::uint8_t* begin = cursor.data + cursor.pos;
      const void* esc = std::memchr(begin, kEsc, cursor.remaining());
      if (!esc) return;
      cursor.pos += static_cast<std::size_t>(static_cast<const std::uint8_t*>(esc) - begin);
      resyncing_ = false;
    }
    if (cursor.at_end()) return;
    if (!held_.empty()) {
      if (!feed_held_header(cursor, handler)) return;
      continue;
    }
    HeaderRead read = read_command_header(cursor);
    switch (read.status) {
      case ReadStatus::ok:
        dispatch(read.header, handler);
        break;
      case ReadStatus::need_more:
        held_.assign(reinterpret_cast<const char*>(cursor.data + cursor.pos), cursor.remaining());
        return;
      case ReadStatus::syntax_error:
        handler.on_syntax_error(read.fault, read.header);
        ++cursor.pos;  // past the ESC (or the stray byte) where the command failed
        resyncing_ = true;
        break;
    }
  }
}

}  // namespace orvena::cardlang
