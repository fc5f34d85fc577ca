// Faults a test or a user puts on the printer: an error on the Nth occurrence of
// a command, lasting conditions, a reply delay, silence and power. Directives are
// text lines, the same in a scenario file and on the control socket.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvena::vprinter {

enum class Condition {
  ribbon_out,     // 13 at a print
  no_ribbon,      // 14 at a print
  input_empty,    // 11 at a card feed
  output_full,    // 84 at a move to the output hopper; pGSO reports full
  cover_open,     // 57 at any move or print
  jam_flipover,   // 23/24 at moves into/out of the flip-over station
  jam_contact,    // 33/34 at the contact station
  jam_print,      // 53/54 at the print station
  jam_magnetic,   // 43/44 at magnetic encoding and reading
};

std::optional<Condition> condition_from_name(std::string_view name);
std::string_view condition_name(Condition condition);

struct ErrorRule {
  std::string mnemonic;
  std::vector<std::string> params;  // empty: any parameters
  int nth = 1;                      // the occurrence that fails
  int code = 0;
  bool repeat = false;              // every occurrence from the nth on
  int seen = 0;
};

class Faults {
 public:
  // Applies one directive; returns an empty text or what is wrong with it.
  //   fail CODE [every] NTH MNEMONIC [PARAMS...]   error CODE on the NTH occurrence
  //   set CONDITION | clear CONDITION | clear all
  //   delay MS                                     every reply waits MS milliseconds
  //   silence on|off                               no replies at all
  //   stall on|off                                 a download stops being read part-way (the host's write waits)
  //   power off|on                                 handled by the server
  std::string apply(std::string_view directive);
  // Reads a scenario file of directives ('#' starts a comment). Empty or an error
  // naming the line.
  std::string load_file(const std::string& path);

  // The error a rule gives this command, counting its occurrence; 0 when none.
  int rule_error(std::string_view mnemonic, const std::vector<std::string>& params);

  bool has(Condition condition) const { return conditions_.contains(condition); }
  void set(Condition condition) { conditions_[condition] = true; }
  void clear(Condition condition) { conditions_.erase(condition); }
  std::vector<std::string> active_conditions() const;

  int delay_ms() const { return delay_ms_; }
  bool silent() const { return silent_; }
  bool stalled() const { return stalled_; }
  // The last "power" directive not yet taken by the server: "on", "off" or empty.
  std::string take_power_request();

 private:
  std::vector<ErrorRule> rules_;
  std::map<Condition, bool> conditions_;
  int delay_ms_ = 0;
  bool silent_ = false;
  bool stalled_ = false;
  std::string power_request_;
};

}  // namespace orvena::vprinter
