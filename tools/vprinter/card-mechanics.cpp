// Card moves between the stations, flip-over, and the card that leaves.
#include <array>

#include "cardlang/card-names.h"
#include "cardlang/error-messages.h"
#include "tools/vprinter/card-image.h"
#include "tools/vprinter/printer.h"

namespace orvena::vprinter {
namespace {

using namespace orvena::cardlang;

// The stations a card stops at, with the errors of a card that does not get in
// or out, and the condition that jams each.
struct Station {
  int position;
  int input_error;
  int output_error;
  Condition jam;
};

constexpr std::array kStations{
    Station{kPosFlipOver, 23, 24, Condition::jam_flipover},
    Station{kPosContactStation, 33, 34, Condition::jam_contact},
    Station{kPosPrintStation, 53, 54, Condition::jam_print},
};

const Station* station_at(int position) {
  for (const Station& s : kStations) {
    if (s.position == position) return &s;
  }
  return nullptr;
}

// The moves the card path has: 1 feeds a new card, 6, 61 and 7 are exits.
bool is_path(int from, int to) {
  constexpr std::array<std::pair<int, int>, 8> kPaths{{{1, 2}, {2, 3}, {3, 2}, {2, 5}, {5, 2}, {5, 6}, {5, 61}, {2, 7}}};
  for (auto [a, b] : kPaths) {
    if (a == from && b == to) return true;
  }
  return false;
}

}  // namespace

int Printer::move_card(const std::vector<int>& params) {
  const int from = params[0];
  const int to = params[1];
  if (!is_path(from, to)) return kErrParameter;
  if (faults_.has(Condition::cover_open)) return 57;
  if (to == kPosContactStation && !config_.chip) return kErrAbsentOption;

  const Station* source = station_at(from);
  const Station* target = station_at(to);
  // The error a failed move gives, as the host's recoveries expect it: a card
  // leaving the contact or print station, or leaving for an exit, fails with the
  // source's output error; one going forward into a station with the target's
  // input error.
  const bool leaving = (source && from != kPosFlipOver) || !target;
  const int blocked = leaving ? source->output_error : target->input_error;

  if (from == kPosFrontFeeder) {
    if (card_) return blocked;  // a card is already inside
    if (faults_.has(Condition::input_empty)) return 11;
    if (target && faults_.has(target->jam)) return blocked;
    card_ = Card{};
    card_->number = ++card_counter_;
    card_->position = to;
    log_.count("cards_fed");
    note("card_fed", JsonLine().field("to", to));
    return 0;
  }
  if (!card_ || card_->position != from) return blocked;
  if (source && faults_.has(source->jam)) return source->output_error;
  if (target && faults_.has(target->jam)) return target->input_error;
  if (to == kPosOutputHopper && faults_.has(Condition::output_full)) return kErrOutputHopperFull;

  note("card_moved", JsonLine().field("from", from).field("to", to));
  card_->position = to;
  if (to == kPosContactStation) card_->chip_station_used = true;
  if (!target) card_leaves(to);
  return 0;
}

int Printer::flip_card() {
  if (!config_.flip_over) return kErrAbsentOption;
  if (faults_.has(Condition::cover_open)) return 57;
  if (!card_ || card_->position != kPosFlipOver || faults_.has(Condition::jam_flipover)) return 74;
  card_->facing ^= 1;
  note("card_flipped", JsonLine().field("facing", side_name(card_->facing)));
  return 0;
}

void Printer::card_leaves(int where) {
  Card card = std::move(*card_);
  card_.reset();
  ++cards_out_;
  log_.count("cards_out");
  int sides_printed = 0;
  for (const SidePrint& side : card.sides) sides_printed += side.empty() ? 0 : 1;
  if (config_.ribbon_tagged) {
    config_.ribbon_remaining -= std::min<std::uint32_t>(config_.ribbon_remaining, static_cast<std::uint32_t>(sides_printed));
  }
  if (sides_printed) count_card_for_cleaning();
  for (auto& side : downloads_) side = {};
  JsonLine line;
  line.field("event", "card_out").field("exit", where).field("sides_printed", sides_printed);
  line.field("tracks", std::vector<std::string>(card.tracks.begin(), card.tracks.end()));
  line.field("chip_station", card.chip_station_used);
  if (!image_dir_.empty()) {
    std::vector<std::string> files;
    std::string error = write_card_images(card, image_dir_, files);
    line.field("images", files);
    if (!error.empty()) line.field("image_error", error);
  }
  log_.write(card.number, line);
}

}  // namespace orvena::vprinter
