// A stream handler for tests that records what the parser reports as text lines,
// with the data of each block joined into one line however it was cut.
#pragma once

#include <string>
#include <vector>

#include "cardlang/stream-parse.h"

namespace orvena::cardlang::testing {

class StreamRecorder : public StreamHandler {
 public:
  std::vector<std::string> events;

  void on_command(const CommandHeader& header) override {
    std::string line = "cmd " + std::string(header.mnemonic);
    for (std::string_view p : header.parameters()) line += " " + std::string(p);
    if (header.has_block()) line += " len=" + std::to_string(header.block_length);
    events.push_back(line);
    if (header.has_block()) events.push_back("data ");
  }
  void on_block_data(std::span<const std::uint8_t> data) override {
    events.back().append(reinterpret_cast<const char*>(data.data()), data.size());
  }
  void on_block_end(bool trailer_ok) override { events.push_back(trailer_ok ? "end ok" : "end bad-trailer"); }
  void on_syntax_error(SyntaxFault fault, const CommandHeader&) override {
    events.push_back("error " + std::to_string(static_cast<int>(fault)));
  }
};

}  // namespace orvena::cardlang::testing
