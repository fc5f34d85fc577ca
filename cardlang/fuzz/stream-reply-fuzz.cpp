// Fuzz target: the token, header and block readers (whole and cut in two at a point
// the input chooses), the stream parser, the reply classifier and the answer fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cardlang/answer-fields.h"
#include "cardlang/reply-classify.h"
#include "cardlang/stream-parse.h"

namespace {

// Checks what every handler call must satisfy: block data only inside a block.
class CheckingHandler : public orvena::cardlang::StreamHandler {
 public:
  // Aborts when a header reaches the handler without a table entry or with fewer parameters than
  // the table's minimum; otherwise records whether block data may follow, for the checks in the
  // calls below.
  void on_command(const orvena::cardlang::CommandHeader& header) override {
    if (!header.info || header.param_count < header.info->min_params) std::abort();
    in_block_ = header.has_block();
  }
  // Block data arriving when the last header had no block aborts.
  void on_block_data(std::span<const std::uint8_t>) override {
    if (!in_block_) std::abort();
  }
  // A block end closes the block, so a second end without a new block header aborts.
  void on_block_end(bool) override {
    if (!in_block_) std::abort();
    in_block_ = false;
  }
  void on_syntax_error(orvena::cardlang::SyntaxFault fault, const orvena::cardlang::CommandHeader&) override {
    if (fault == orvena::cardlang::SyntaxFault::none) std::abort();
  }

 private:
  bool in_block_ = false;
};

// Walks the whole buffer as back-to-back commands, consuming each block's data and trailer, and
// stops at the first read that is not ok, including a header or block cut by the buffer's end.
void read_all_headers(const std::uint8_t* data, std::size_t size) {
  orvena::cardlang::Cursor cursor(data, size);
  while (!cursor.at_end()) {
    orvena::cardlang::HeaderRead read = orvena::cardlang::read_command_header(cursor);
    if (read.status != orvena::cardlang::ReadStatus::ok) break;
    if (read.header.has_block()) {
      orvena::cardlang::DataBlockReader block(read.header.block_length, read.header.info->framing);
      if (block.feed(cursor).status != orvena::cardlang::ReadStatus::ok) break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the cut and is then dropped: with 5 input bytes and data[0] = 9, cut = 9
  // % 5 = 4, which equals the 4 bytes left, so the parser gets them in one piece.
  const std::size_t cut = data[0] % size;
  ++data;
  --size;

  read_all_headers(data, size);

  orvena::cardlang::StreamParser parser;
  CheckingHandler handler;
  parser.feed({data, cut > size ? size : cut}, handler);
  // The second piece starts exactly where the first ended, so a header or block can be split at
  // any offset.
  if (cut < size) parser.feed({data + cut, size - cut}, handler);

  // The same bytes are read as a reply and as answer text; results are dropped, as only crashes
  // and aborts count here.
  orvena::cardlang::classify_reply({data, size});
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvena::cardlang::card_presence(text);
  orvena::cardlang::ribbon_tag(text);
  orvena::cardlang::supply_counts(text);
  orvena::cardlang::output_hopper_full(text);
  orvena::cardlang::configuration_flags(text);
  orvena::cardlang::led_status(text);
  orvena::cardlang::serial_number(text);
  orvena::cardlang::cleaning_counters(text);
  orvena::cardlang::sleep_times(text);
  // version_text gets a copy because it writes into its argument (it puts NUL over the ACK).
  std::string copy(text);
  orvena::cardlang::version_text(copy);
  return 0;
}
