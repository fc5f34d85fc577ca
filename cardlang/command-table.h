// The card command table: every mnemonic the system speaks, its parameter count,
// how its bytes are framed and the label under which the monitor traces it.
#pragma once

#include <span>
#include <string_view>

namespace orvena::cardlang {

// Who sends a command; the monitor's interpreter accepts only job stream commands.
enum class Origin { job_stream, monitor, reply_request, tray };

// How a command's bytes end.
enum class Framing {
  plain,       // parameters, then CR
  data_block,  // parameters, one blank, 4-byte big-endian N, N bytes, CR
  firmware,    // one blank, 4-byte big-endian N, N bytes, 0xFF 0x0D
};

struct CommandInfo {
  std::string_view mnemonic;
  int min_params;
  int max_params;
  Framing framing;
  Origin origin;
  std::string_view label;  // the monitor's trace label; empty where it has none
};

// The largest parameter count of any command (bGm).
inline constexpr int kMaxParams = 7;

// The entry of a mnemonic (exact, case-sensitive), or nullptr when the language has none.
const CommandInfo* find_command(std::string_view mnemonic);

// The whole table, in the order job stream, monitor, reply requests, tray.
std::span<const CommandInfo> command_table();

}  // namespace orvena::cardlang
