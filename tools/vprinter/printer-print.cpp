// Panel downloads and panel prints.
#include "cardlang/card-names.h"
#include "cardlang/error-messages.h"
#include "tools/vprinter/decimal-param.h"
#include "tools/vprinter/printer.h"

namespace orvena::vprinter {

// The header parameters are checked before the data is decoded. A bad side or panel index, or a
// nonzero seventh parameter on a monochrome download, fails with the parameter error. A coordinate
// out of range, or a rectangle that does not fit the card, returns 3. Only a panel that decodes is
// stored, and it replaces whatever download held the same side and slot.
int Printer::download_panel(const Command& command, std::span<const std::uint8_t> data) {
  const std::vector<std::string>& p = command.params;
  const bool colour = command.mnemonic == "bGc";
  auto side = decimal_param(p[0], 0, 1);
  // Colour downloads may name panel 0 to 2; monochrome ones may name 0 or 1.
  auto which = decimal_param(p[1], 0, colour ? 2 : 1);
  if (!side || !which) return orvena::cardlang::kErrParameter;
  if (!colour && p[6] != "0") return orvena::cardlang::kErrParameter;
  PanelRect rect;
  auto x = decimal_param(p[2], 0, kCardWidth);
  auto y = decimal_param(p[3], 0, kCardHeight);
  auto w = decimal_param(p[4], 0, kCardWidth);
  auto h = decimal_param(p[5], 0, kCardHeight);
  if (!x || !y || !w || !h) return 3;  // COORDINATES ERROR
  rect = {*x, *y, *w, *h};
  if (!rect.fits_card()) return 3;

  Panel panel;
  std::string why;
  // The full-ink value follows the configured colour depth: 31 at 5 bits, 127 otherwise.
  // print_panel records the same value on the printed side.
  const int max_value = config_.colour_bits() == 5 ? 31 : 127;
  bool ok = colour ? decode_colour_panel(data, rect, max_value, panel, why) : decode_bit_panel(data, rect, panel, why);
  // Colour panels take slots 0 to 2 and monochrome ones follow from 3, so a monochrome download
  // with which = 1 lands in slot 4. bEm clears the same 3 + n slots.
  const int slot = colour ? *which : 3 + *which;
  JsonLine line;
  line.field("side", *side)
      .field("panel", orvena::cardlang::panel_name(slot))
      .field("payload", static_cast<long long>(data.size()));
  if (!ok) {
    note("panel_rejected", line.field("reason", why));
    return orvena::cardlang::kErrParameter;
  }
  note("panel_downloaded", line);
  log_.count("panel_bytes", static_cast<long long>(data.size()));
  // The panel is held as a shared pointer, so a print can append it to a card side while a later
  // download replaces this slot.
  downloads_[static_cast<std::size_t>(*side)][static_cast<std::size_t>(slot)] = std::make_shared<const Panel>(std::move(panel));
  return 0;
}

int Printer::print_panel(int side, int panel) {
  if (faults_.has(Condition::cover_open)) return 57;
  if (!card_ || card_->position != orvena::cardlang::kPosPrintStation || faults_.has(Condition::jam_print)) return 53;
  if (faults_.has(Condition::no_ribbon)) return orvena::cardlang::kErrRibbonDetection;
  if (faults_.has(Condition::ribbon_out) || (config_.ribbon_tagged && config_.ribbon_remaining == 0)) return 13;

  // The head prints on whatever side faces it; the command's side picks the download.
  SidePrint& print = card_->sides[static_cast<std::size_t>(card_->facing)];
  const std::shared_ptr<const Panel>& download = downloads_[static_cast<std::size_t>(side)][static_cast<std::size_t>(panel)];
  JsonLine line;
  line.field("side", orvena::cardlang::side_name(card_->facing)).field("panel", orvena::cardlang::panel_name(panel));
  if (side != card_->facing) line.field("command_side", orvena::cardlang::side_name(side));
  print.colour_max = config_.colour_bits() == 5 ? 31 : 127;
  if (download) {
    print.panels[static_cast<std::size_t>(panel)].push_back(download);
  } else if (panel == orvena::cardlang::kPanelOverlay) {
    print.full_overlay = true;
    line.field("full_overlay", true);
  } else {
    line.field("without_download", true);
  }
  ++print.prints[static_cast<std::size_t>(panel)];
  log_.count("prints");
  note("printed", line);
  return 0;
}

}  // namespace orvena::vprinter
