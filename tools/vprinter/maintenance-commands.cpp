// The commands of the manager's maintenance and encoding pages: the magnetic stripe
// (track downloads, writing them on the card in the print station, reading a track
// back) and the two cleaning cycles with their counters of cards printed since.
#include "cardlang/card-names.h"
#include "cardlang/error-messages.h"
#include "cardlang/track-data.h"
#include "tools/vprinter/printer.h"

namespace orvena::vprinter {

using namespace orvena::cardlang;

int Printer::magnetic_download(const std::vector<std::string>& params) {
  if (!config_.magnetic) return kErrAbsentOption;
  if (params[0].size() != 1 || params[0][0] < '1' || params[0][0] > '3') return kErrParameter;
  const int track = params[0][0] - '0';
  // Data the stripe cannot hold is refused as a real encoder refuses it.
  if (std::string problem = track_data_problem(track, params[1]); !problem.empty()) {
    note("track_refused", JsonLine().field("track", track).field("problem", problem));
    return kErrParameter;
  }
  track_downloads_[static_cast<std::size_t>(track - 1)] = params[1];
  return 0;
}

int Printer::magnetic_encode(int tracks) {
  if (!config_.magnetic) return kErrAbsentOption;
  if (!card_ || card_->position != kPosPrintStation || faults_.has(Condition::jam_magnetic)) return 43;
  std::vector<std::string> written;
  for (int t = 1; t <= 3; ++t) {
    std::string& data = track_downloads_[static_cast<std::size_t>(t - 1)];
    if ((tracks == 0 || tracks == t) && !data.empty()) {
      card_->tracks[static_cast<std::size_t>(t - 1)] = data;
      written.push_back(std::to_string(t));
    }
    data.clear();
  }
  note("tracks_encoded",
       JsonLine().field("tracks", written).field("selection", track_selection_text(std::to_string(tracks))));
  return 0;
}

int Printer::magnetic_read(Session& session, int track) {
  if (!config_.magnetic) return kErrAbsentOption;
  if (!card_ || card_->position != kPosPrintStation || faults_.has(Condition::jam_magnetic)) return 43;
  const std::string& data = card_->tracks[static_cast<std::size_t>(track - 1)];
  if (data.empty()) return 82;  // MAGNETIC CARD READING ERROR: nothing on that track
  session.text = data + '\x06';
  return kTextAnswer;
}

int Printer::clean(int kind) {
  if (!faults_.has(Condition::no_ribbon)) return kErrRibbonDetection;  // the ribbon must be out
  if (faults_.has(Condition::cover_open)) return 57;
  (kind ? config_.cards_since_advanced_cleaning : config_.cards_since_standard_cleaning) = 0;
  note("cleaned", JsonLine().field("kind", kind ? "advanced" : "standard"));
  return 0;
}

void Printer::count_card_for_cleaning() {
  ++config_.cards_since_standard_cleaning;
  ++config_.cards_since_advanced_cleaning;
}

}  // namespace orvena::vprinter
