// The printer's command dispatch, replies and state report.
#include "tools/vprinter/printer.h"

#include <algorithm>

#include "cardlang/error-messages.h"
#include "tools/vprinter/decimal-param.h"
#include "tools/vprinter/printer-answers.h"

namespace orvena::vprinter {
namespace {

using orvena::cardlang::SyntaxFault;

// Panel blocks larger than this cannot be panels of a card; their data is not
// kept (the command fails), so a hostile length cannot make the printer hoard memory.
constexpr std::size_t kMaxPanelPayload = 4u << 20;
// Of a firmware image only the head is kept: it names the new version.
constexpr std::size_t kFirmwareHeadKept = 64;

// The printer's answer to a stream it cannot read.
int syntax_error_code(SyntaxFault fault) {
  // Four faults (space, empty parameter, carriage return, block space) map to 4; every other fault
  // maps to 1.
  switch (fault) {
    case SyntaxFault::space_missing:
    case SyntaxFault::empty_parameter:
    case SyntaxFault::missing_cr:
    case SyntaxFault::block_space_missing:
      return 4;  // NB PARAMETER ERROR
    default:
      return 1;  // COMMAND ERROR
  }
}

std::string fault_name(SyntaxFault fault) {
  switch (fault) {
    case SyntaxFault::none: return "none";
    case SyntaxFault::not_escape: return "not_escape";
    case SyntaxFault::unknown_mnemonic: return "unknown_mnemonic";
    case SyntaxFault::space_missing: return "space_missing";
    case SyntaxFault::empty_parameter: return "empty_parameter";
    case SyntaxFault::missing_cr: return "missing_cr";
    case SyntaxFault::block_space_missing: return "block_space_missing";
    case SyntaxFault::bad_trailer: return "bad_trailer";
    case SyntaxFault::header_too_long: return "header_too_long";
  }
  return "?";
}

// Writes the code as two decimal digits between the two control bytes, so code 53 gives 0x15 '5'
// '3' 0x04.
std::string error_frame(int code) {
  return std::string{'\x15', static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10), '\x04'};
}

// How many bytes of a block's data are kept for its command.
std::size_t kept_bytes(const Command& command) {
  // A firmware block keeps its first 64 bytes; any other block keeps up to 4 << 20 = 4194304
  // bytes.
  return command.mnemonic == "DCODE" ? kFirmwareHeadKept : kMaxPanelPayload;
}

}  // namespace

// A side counts as empty when every print count is zero, whatever its panels array holds.
bool SidePrint::empty() const {
  for (int n : prints) {
    if (n) return false;
  }
  return true;
}

// Feeds parser events of one session into the printer.
class SessionHandler : public orvena::cardlang::StreamHandler {
 public:
  // Holds only references and lives for a single receive call; replies go into out_ in the order
  // that their reply requests arrive.
  SessionHandler(Printer& printer, Session& session, std::vector<Outgoing>& out)
      : printer_(printer), session_(session), out_(out) {}

  // Whatever follows a firmware image in the same write reaches a restarting printer:
  // it is not read.
  void on_command(const orvena::cardlang::CommandHeader& header) override {
    // A reply request answers from the state gathered since the last reply. A block header parks
    // the command until its data ends. Any other command runs at once. The card number is read
    // before execution, so the log ties the command to the card it was given for, even if
    // execution moves cards.
    if (printer_.restarting_) return;
    Command command;
    command.mnemonic = header.mnemonic;
    // Each parameter is copied into an owned string, because the parser's views do not outlive
    // this call.
    for (std::string_view p : header.parameters()) command.params.emplace_back(p);
    command.block_length = header.block_length;
    if (header.info->origin == orvena::cardlang::Origin::reply_request) {
      printer_.reply(session_, out_);
      return;
    }
    if (header.has_block()) {
      session_.block_data.clear();
      // The reservation is capped at kept_bytes, so a large declared length allocates no more than
      // the part that will be kept.
      session_.block_data.reserve(std::min<std::size_t>(command.block_length, kept_bytes(command)));
      session_.block = std::move(command);
      return;
    }
    int card = printer_.card_number();
    printer_.finish_command(session_, command, printer_.execute(session_, command), card);
  }

  void on_block_data(std::span<const std::uint8_t> data) override {
    if (printer_.restarting_) return;
    // With keep = 64 and 50 bytes already kept, a 30-byte chunk gives room 14: 14 bytes are
    // appended and 16 dropped. The min stops room from going below zero.
    std::size_t keep = kept_bytes(*session_.block);
    std::size_t room = keep - std::min(keep, session_.block_data.size());
    session_.block_data.insert(session_.block_data.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
  }

  void on_block_end(bool trailer_ok) override {
    if (printer_.restarting_) return;
    // The block is taken out of the session before execution, so from here held() no longer counts
    // this connection as mid-download.
    Command command = std::move(*session_.block);
    session_.block.reset();
    int card = printer_.card_number();
    // A block with a bad trailer is not executed; it finishes with 1.
    int result = trailer_ok ? printer_.execute_block(session_, command, session_.block_data) : 1;
    if (!trailer_ok) printer_.note("block_without_cr", JsonLine().field("mnemonic", command.mnemonic));
    printer_.finish_command(session_, command, result, card);
    session_.block_data.clear();
  }

  void on_syntax_error(SyntaxFault fault, const orvena::cardlang::CommandHeader& header) override {
    if (printer_.restarting_) return;
    int code = syntax_error_code(fault);
    printer_.log_.count("syntax_errors");
    printer_.note("syntax_error", JsonLine()
                                      .field("fault", fault_name(fault))
                                      .field("mnemonic", header.mnemonic)
                                      .field("code", code)
                                      .field("session", session_.id));
    // Only the first error since the last reply is kept for the reply. Syntax errors are logged
    // here and are not counted as commands.
    if (session_.first_error == 0) session_.first_error = code;
  }

 private:
  Printer& printer_;
  Session& session_;
  std::vector<Outgoing>& out_;
};

Printer::Printer(PrinterConfig config, EventLog& log, std::string image_dir)
    : config_(std::move(config)), log_(log), image_dir_(std::move(image_dir)) {}

// A body of two characters or fewer is taken to hold no fields, and no detail is added.
void Printer::note(const char* what, JsonLine line) {
  JsonLine head;
  head.field("event", what);
  std::string body = line.text();
  if (body.size() > 2) head.raw("detail", body);
  log_.write(card_number(), head);
}

std::vector<Outgoing> Printer::receive(Session& session, std::span<const std::uint8_t> bytes) {
  std::vector<Outgoing> out;
  // The parser is reset so that a half-read command does not carry over into the stream after the
  // restart.
  if (restarting_) {
    // Busy installing firmware: nothing is read, nothing answered.
    log_.count("bytes_ignored_restarting", static_cast<long long>(bytes.size()));
    session.parser.reset();
    return out;
  }
  log_.count("bytes_received", static_cast<long long>(bytes.size()));
  SessionHandler handler(*this, session, out);
  session.parser.feed(bytes, handler);
  return out;
}

void Printer::finish_command(Session& session, const Command& command, int result, int card) {
  log_.count("commands");
  JsonLine line;
  line.field("event", "command").field("session", session.id).field("mnemonic", command.mnemonic);
  line.field("params", command.params);
  // Block commands log their declared length. bGc and bGm always log it, so a panel download with
  // length zero still shows its size.
  if (command.block_length || command.mnemonic == "bGc" || command.mnemonic == "bGm") {
    line.field("bytes", static_cast<long long>(command.block_length));
  }
  // A positive result is an error, 0 is success, and kTextAnswer means session.text holds the
  // answer. Only the first error is kept for the next reply.
  if (result > 0) {
    line.field("error", result).field("message", orvena::cardlang::error_message(result));
    log_.count("command_errors");
    if (session.first_error == 0) session.first_error = result;
  } else if (result == kTextAnswer) {
    line.field("answer", session.text);
  }
  log_.write(card, line);
}

void Printer::reply(Session& session, std::vector<Outgoing>& out) {
  // An error frame comes first, then a pending text answer, then a lone 0x06 byte. Both are
  // cleared even when the reply is withheld, so each reply covers only the commands since the
  // previous one.
  std::string bytes = session.first_error ? error_frame(session.first_error)
                      : !session.text.empty() ? session.text
                                              : std::string(1, '\x06');
  session.first_error = 0;
  session.text.clear();
  bool silent = faults_.silent();
  JsonLine line;
  line.field("event", "reply").field("session", session.id).field("via", session.transport);
  line.field("bytes", bytes).field("silent", silent);
  if (faults_.delay_ms()) line.field("delay_ms", faults_.delay_ms());
  log_.write(card_number(), line);
  log_.count(silent ? "replies_withheld" : "replies");
  // A silent reply is still logged and counted, but nothing is queued to send.
  if (!silent) out.push_back({std::move(bytes), faults_.delay_ms()});
}

int Printer::execute(Session& session, const Command& command) {
  const std::string& m = command.mnemonic;
  const std::vector<std::string>& p = command.params;
  // A fault rule can force an error code for any mnemonic before the normal handling runs.
  if (int code = faults_.rule_error(m, p)) return code;

  auto text = [&](std::string answer) {
    session.text = std::move(answer);
    return kTextAnswer;
  };
  // Parses all parameters as numbers within one range each; nullopt on any misfit.
  auto numbers = [&](std::initializer_list<std::pair<int, int>> ranges) -> std::optional<std::vector<int>> {
    std::vector<int> values;
    std::size_t i = 0;
    for (auto [low, high] : ranges) {
      auto v = decimal_param(p[i++], low, high);
      if (!v) return std::nullopt;
      values.push_back(*v);
    }
    return values;
  };
  constexpr int kParameterError = orvena::cardlang::kErrParameter;

  if (m == "STJOB") {
    // A second STJOB while a job is open fails. ENDJOB always succeeds and notes job_end only if a
    // job was open.
    if (job_open_) return kParameterError;
    job_open_ = true;
    log_.count("jobs");
    note("job_start");
    return 0;
  }
  if (m == "ENDJOB") {
    if (job_open_) note("job_end");
    job_open_ = false;
    return 0;
  }
  if (m == "St" || m == "CleanP") return 0;
  if (m == "Vers") {
    if (p.empty()) return text(answer_version(config_));
    // With no parameters the version is answered; with "0" the configuration is answered; any
    // other value fails.
    return p[0] == "0" ? text(answer_configuration(config_)) : kParameterError;
  }
  if (m == "pGSM") return text(answer_card_sensors(config_.card_in_manual_feeder, card_ ? card_->position : 0));
  if (m == "pGTF") return text(answer_ribbon_tag(config_, !faults_.has(Condition::no_ribbon)));
  if (m == "pGFCnt") return text(answer_supplies(config_));
  if (m == "pGSO") return text(answer_output_hopper(faults_.has(Condition::output_full)));
  if (m == "pGSN") return text(answer_serial(config_));
  if (m == "pLSt") return text(answer_led_status(led_status()));
  if (m == "pGCP") return text(answer_cleaning_counters(config_));
  if (m == "pGPST") return text(answer_sleep_times(config_));
  if (m == "pSPST") {
    // Both values must be exactly two digits, so "05" "30" sets 5 and 30 minutes, and "5" is
    // refused.
    if (p[0].size() != 2 || p[1].size() != 2) return kParameterError;
    auto v = numbers({{0, 99}, {0, 99}});
    if (!v) return kParameterError;
    config_.sleep_minutes = (*v)[0];
    config_.standby_minutes = (*v)[1];
    return 0;
  }
  // These setters validate their ranges only; nothing is stored.
  if (m == "pSTF" || m == "pSMC") return numbers({{0, 255}}) ? 0 : kParameterError;
  if (m == "pSCc") return numbers({{0, 1}, {0, 20}, {0, 20}}) ? 0 : kParameterError;
  if (m == "pSBc") return numbers({{0, 1}, {0, 15}}) ? 0 : kParameterError;
  if (m == "pSTO") return numbers({{0, 1}, {0, 2}}) ? 0 : kParameterError;
  if (m == "pSVc") return numbers({{0, 1}, {0, 10}}) ? 0 : kParameterError;
  if (m == "pSPSC") {
    auto v = numbers({{0, 1}, {0, 1}});
    if (!v) return kParameterError;
    // Turning either option on without the chip option gives the absent-option error; "0 0" always
    // succeeds.
    return ((*v)[0] || (*v)[1]) && !config_.chip ? orvena::cardlang::kErrAbsentOption : 0;
  }
  if (m == "pSCIO") {
    // One character each: 0 or 1 choose the input and output, 9 lets the printer choose.
    for (const std::string& s : p) {
      // Each parameter must be a single 0, 1, 2 or 9.
      if (s.size() != 1 || (s != "0" && s != "1" && s != "2" && s != "9")) return kParameterError;
    }
    return 0;
  }
  if (m == "mCM") {
    auto v = numbers({{0, 99}, {0, 99}});
    return v ? move_card(*v) : kParameterError;
  }
  // Only the parameter "1" flips the card.
  if (m == "mRp") return p[0] == "1" ? flip_card() : kParameterError;
  if (m == "bEm") {
    auto v = numbers({{0, 1}, {0, 1}});
    if (!v) return kParameterError;
    // Clears a monochrome slot: "1 0" empties downloads_[1][3].
    downloads_[static_cast<std::size_t>((*v)[0])][static_cast<std::size_t>(3 + (*v)[1])].reset();
    return 0;
  }
  if (m == "Prp") {
    // Side 0 or 1 and panel 0 to 4 become the indexes used by print_panel.
    auto v = numbers({{0, 1}, {0, 4}});
    return v ? print_panel((*v)[0], (*v)[1]) : kParameterError;
  }
  if (m == "eMb") return magnetic_download(p);
  if (m == "eMw") {
    auto v = numbers({{0, 3}});
    return v ? magnetic_encode((*v)[0]) : kParameterError;
  }
  if (m == "eMr") {
    auto v = numbers({{1, 3}});
    return v ? magnetic_read(session, (*v)[0]) : kParameterError;
  }
  if (m == "Clean") {
    auto v = numbers({{0, 1}});
    return v ? clean((*v)[0]) : kParameterError;
  }
  return 1;  // COMMAND ERROR: a command of the language this printer does not take here
}

// Block commands do not pass through execute, so fault rules are checked here as well. Firmware is
// handled first, so the panel size limit does not apply to it. A panel whose declared length
// exceeds kMaxPanelPayload fails, even though its kept bytes were gathered.
int Printer::execute_block(Session&, const Command& command, std::span<const std::uint8_t> data) {
  if (int code = faults_.rule_error(command.mnemonic, command.params)) return code;
  if (command.mnemonic == "DCODE") return install_firmware(command, data);
  if (command.block_length > kMaxPanelPayload) return orvena::cardlang::kErrParameter;
  return download_panel(command, data);
}

int Printer::led_status() const {
  // The first condition that matches wins. Near end of ribbon means remaining × 10 < capacity:
  // with capacity 500, remaining 49 gives 490 < 500, while 50 gives Ready.
  if (faults_.has(Condition::cover_open)) return kLedCoverOpen;
  if (faults_.has(Condition::no_ribbon)) return kLedNoRibbon;
  if (faults_.has(Condition::ribbon_out) || (config_.ribbon_tagged && config_.ribbon_remaining == 0)) {
    return kLedEndOfRibbon;
  }
  if (faults_.has(Condition::input_empty)) return kLedInputEmpty;
  if (faults_.has(Condition::output_full)) return kLedOutputFull;
  if (config_.ribbon_tagged && config_.ribbon_remaining * 10 < config_.ribbon_capacity) return kLedNearEndOfRibbon;
  return kLedReady;
}

// Clears the job, all panel and track downloads, and any firmware being installed; card_ and its
// position are left as they are.
void Printer::power_off() {
  job_open_ = false;
  for (auto& side : downloads_) side = {};
  track_downloads_ = {};
  // Switched off while installing: the image is lost, the old firmware stays.
  restarting_ = false;
  restart_request_.reset();
  pending_firmware_.clear();
  note("power_off");
}

std::string Printer::status_json() const {
  JsonLine line;
  line.field("model", config_.model).field("firmware", config_.firmware).field("serial", config_.serial);
  line.field("job_open", job_open_).field("led_status", led_status()).field("cards_out", cards_out_);
  line.field("card", card_ ? card_->number : 0).field("position", card_ ? card_->position : 0);
  // A facing value of 0, or no card at all, reports front.
  line.field("facing", card_ && card_->facing ? "back" : "front");
  line.field("ribbon_remaining", static_cast<long long>(config_.ribbon_remaining));
  line.field("conditions", faults_.active_conditions());
  line.field("delay_ms", faults_.delay_ms()).field("silent", faults_.silent());
  line.field("restarting", restarting_);
  return line.text();
}

void Printer::write_summary() {
  JsonLine extra;
  extra.field("model", config_.model).field("firmware", config_.firmware).field("serial", config_.serial);
  extra.field("cards_out", cards_out_).field("card_inside", card_.has_value());
  extra.field("job_open", job_open_);
  log_.write_summary(extra);
}

}  // namespace orvena::vprinter
