// The virtual card printer: its state, the execution of every command, and the
// one reply per reply request. Transport-free: the server feeds it bytes per
// connection and sends back what it returns.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cardlang/stream-parse.h"
#include "tools/vprinter/event-log.h"
#include "tools/vprinter/faults.h"
#include "tools/vprinter/panel-decode.h"
#include "tools/vprinter/printer-config.h"

namespace orvena::vprinter {

using Clock = std::chrono::steady_clock;

// A parsed command with its own copies of the texts.
struct Command {
  std::string mnemonic;
  std::vector<std::string> params;
  std::uint32_t block_length = 0;
};

// What a side of a card got: per print panel (0 Y, 1 M, 2 C, 3 K, 4 O) the
// decoded panels printed on it, in order, and a count. The picture is composed
// from them only when one is wanted.
struct SidePrint {
  std::array<std::vector<std::shared_ptr<const Panel>>, 5> panels;
  std::array<int, 5> prints{};
  bool full_overlay = false;  // an overlay printed without a mask
  int colour_max = 127;       // the value of full ink in the colour panels
  bool empty() const;
};

struct Card {
  int number = 0;
  int position = 0;  // 0: not in the printer
  int facing = 0;    // the side facing the print head: 0 front, 1 back
  std::array<SidePrint, 2> sides;
  std::array<std::string, 3> tracks;  // magnetic stripe
  bool chip_station_used = false;
};

// One connection: its parser and what its next reply will say.
struct Session {
  explicit Session(int session_id, std::string how) : id(session_id), transport(std::move(how)) {}
  int id;
  std::string transport;  // "tcp" or "usb"
  orvena::cardlang::StreamParser parser;
  int first_error = 0;
  std::string text;  // the last text answer since the previous reply
  std::optional<Command> block;
  std::vector<std::uint8_t> block_data;
};

// A reply to send, after delay_ms.
struct Outgoing {
  std::string bytes;
  int delay_ms = 0;
};

class Printer {
 public:
  Printer(PrinterConfig config, EventLog& log, std::string image_dir);

  // Takes bytes of one connection; returns the replies its reply requests asked for.
  std::vector<Outgoing> receive(Session& session, std::span<const std::uint8_t> bytes);

  Faults& faults() { return faults_; }
  const PrinterConfig& config() const { return config_; }
  const std::optional<Card>& card() const { return card_; }
  bool job_open() const { return job_open_; }
  int cards_out() const { return cards_out_; }
  int led_status() const;

  // Switch-off loses the job and the downloads; the card stays where it is.
  void power_off();
  // After a firmware image: how long (ms) the printer stays away while it installs it,
  // asked once; the transport then drops off and comes back (firmware-commands.cpp).
  std::optional<int> take_restart_request() { return std::exchange(restart_request_, std::nullopt); }
  // Back from the restart: the new firmware answers from now on.
  void restarted();
  bool restarting() const { return restarting_; }
  // A state report for the control socket.
  std::string status_json() const;
  // Writes the summary file.
  void write_summary();

 private:
  friend class SessionHandler;

  // Command execution: 0, an error code, or kTextAnswer with session.text set.
  int execute(Session& session, const Command& command);
  int execute_block(Session& session, const Command& command, std::span<const std::uint8_t> data);
  // Logs a command with the card it was given for, and keeps its error for the reply.
  void finish_command(Session& session, const Command& command, int result, int card);
  int card_number() const { return card_ ? card_->number : 0; }
  void reply(Session& session, std::vector<Outgoing>& out);

  // Card mechanics (card-mechanics.cpp).
  int move_card(const std::vector<int>& params);
  int flip_card();
  void card_leaves(int where);

  // The manager's maintenance and encoding commands (maintenance-commands.cpp).
  int magnetic_download(const std::vector<std::string>& params);
  int magnetic_encode(int tracks);
  int magnetic_read(Session& session, int track);
  int clean(int kind);
  void count_card_for_cleaning();

  // Printing (printer-print.cpp).
  int download_panel(const Command& command, std::span<const std::uint8_t> data);
  int print_panel(int side, int panel);

  // Firmware (firmware-commands.cpp).
  int install_firmware(const Command& command, std::span<const std::uint8_t> data);

  void note(const char* what, JsonLine line = {});

  PrinterConfig config_;
  EventLog& log_;
  std::string image_dir_;
  Faults faults_;

  bool job_open_ = false;
  std::optional<Card> card_;
  int card_counter_ = 0;
  int cards_out_ = 0;
  std::array<std::array<std::shared_ptr<const Panel>, 5>, 2> downloads_;
  std::array<std::string, 3> track_downloads_;
  bool restarting_ = false;
  std::optional<int> restart_request_;
  std::string pending_firmware_;
};

inline constexpr int kTextAnswer = -1;

}  // namespace orvena::vprinter
