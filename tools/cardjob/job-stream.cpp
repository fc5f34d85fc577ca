// Card job composition: the header commands for each side, the card start and the
// back-side start, every side's panels through the render coders, and the card end.
#include "tools/cardjob/job-stream.h"

#include <memory>

#include "cardlang/command-encode.h"
#include "render/panel-compose.h"
#include "render/plane-grey.h"
#include "render/plane-halftone.h"
#include "render/raster-sharpen.h"

namespace orvena::cardjob {

namespace {

constexpr int kRibbonTypeK = 0;
constexpr int kRibbonTypeYmcko = 1;
constexpr int kLuminosity = 15;
constexpr int kContrast = 15;
constexpr int kBlackSensibility = 5;
constexpr int kPolishSensibility = 5;
// Overlay type of the header: 0 when the side is varnished whole, 2 without overlay.
constexpr int kOverlayTypeAll = 0;
constexpr int kOverlayTypeNone = 2;
// Card start: '9' lets the monitor pick the feeder from the card presence; exit 0.
constexpr int kInputAuto = 9;
constexpr int kOutputHopper = 0;

// Formats one command into a 64-byte buffer. A zero length, or one beyond the buffer, is refused
// before anything is written.
bool command(const orvena::render::PanelWriter& out, std::string_view mnemonic, orvena::cardlang::Params params) {
  char text[64];
  const size_t n = orvena::cardlang::format_command(text, mnemonic, params);
  return n > 0 && n <= sizeof text &&
         out.write(out.context, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(n));
}

// pSTF goes out once. Then each side gets pSCc, pSBc, pSTO and pSVc in that order. Any failed
// write returns false at once.
bool write_header(const orvena::render::PanelWriter& out, const JobOptions& o, int sides) {
  if (!command(out, "pSTF", {o.ribbon == Ribbon::k ? kRibbonTypeK : kRibbonTypeYmcko})) return false;
  for (int side = 0; side < sides; ++side) {
    if (!command(out, "pSCc", {side, kLuminosity, kContrast}) || !command(out, "pSBc", {side, kBlackSensibility}) ||
        !command(out, "pSTO", {side, o.overlay ? kOverlayTypeAll : kOverlayTypeNone}) ||
        !command(out, "pSVc", {side, kPolishSensibility}))
      return false;
  }
  return true;
}

// Side 0 opens the card with pSCIO and two mCM commands. Any later side uses mCM, mRp and mCM
// instead.
bool start_side(const orvena::render::PanelWriter& out, int side) {
  if (side == 0)
    return command(out, "pSCIO", {kInputAuto, kOutputHopper}) && command(out, "mCM", {1, 2}) &&
           command(out, "mCM", {2, 5});
  return command(out, "mCM", {5, 2}) && command(out, "mRp", {1}) && command(out, "mCM", {2, 5});
}

bool end_card(const orvena::render::PanelWriter& out) {
  return command(out, "mCM", {5, 2}) && command(out, "mCM", {2, 7});
}

// An unused K panel writes nothing and counts as success. A used one is downloaded as bit panel 0
// and then printed as kPrintK.
bool send_bit_panel(const orvena::render::PanelWriter& out, int side, const orvena::render::BitPanel& k) {
  return !k.used || (orvena::render::download_panel(out, side, 0, orvena::render::PanelKind::bit, k.payload) &&
                     orvena::render::print_panel(out, side, orvena::render::kPrintK));
}

bool write_ymcko_side(const orvena::render::PanelWriter& out, const JobOptions& o, int side, CardRaster& raster,
                      std::string& error) {
  // The scan order follows the picture's orientation.
  const orvena::render::ScanOrder order{raster.landscape(), false};
  orvena::render::ColourPanels colour;
  orvena::render::BitPanel k;
  // Sharpening changes the raster in place, which is why the raster is not const. Its failure is
  // reported as out of memory, like the allocations.
  if (!orvena::render::sharpen_raster(raster.bytes.data(), raster.width, raster.height, o.sharpness) ||
      !colour.allocate() || !k.allocate()) {
    error = "out of memory";
    return false;
  }
  // Black pixels are coded into K first, and only with black_from_pure. A false from either coder
  // is reported as the picture being larger than a card side.
  if ((o.black_from_pure && !orvena::render::code_black_pixels(raster.bytes.data(), raster.width, raster.height, order,
                                                               nullptr, o.black_threshold, true, k)) ||
      !orvena::render::code_colour_panels(raster.bytes.data(), raster.width, raster.height, order, nullptr,
                                          o.bits_per_pixel, colour)) {
    error = "the picture is larger than a card side";
    return false;
  }
  // Colour panels go in order 0 to 2. Each used panel is downloaded and printed at once, and
  // unused ones are skipped.
  for (int panel = 0; panel < 3; ++panel) {
    if (colour.used[panel] &&
        !(orvena::render::download_panel(out, side, panel, orvena::render::PanelKind::colour, colour.payload[panel]) &&
          orvena::render::print_panel(out, side, panel)))
      return false;
  }
  // K comes after the colours. The overlay is only printed, never downloaded, and only when
  // overlay is on.
  return send_bit_panel(out, side, k) &&
         (!o.overlay || orvena::render::print_panel(out, side, orvena::render::kPrintO));
}

bool write_k_side(const orvena::render::PanelWriter& out, const JobOptions& o, int side, const CardRaster& raster,
                  std::string& error) {
  const orvena::render::ScanOrder order{raster.landscape(), false};
  // One grey byte per pixel. The cast to size_t comes before the multiply.
  std::vector<BYTE> grey(static_cast<size_t>(raster.width) * raster.height);
  orvena::render::BitPanel k;
  if (!k.allocate()) {
    error = "out of memory";
    return false;
  }
  // Grey conversion, then halftoning in place, then bytes below the threshold are coded into K.
  orvena::render::grey_plane(raster.bytes.data(), raster.width, raster.height, grey.data());
  if (!orvena::render::halftone_plane(grey.data(), raster.width, raster.height, o.dither)) {
    error = "halftoning method " + std::to_string(o.dither) + " refused or out of memory";
    return false;
  }
  if (!orvena::render::code_plane_below(grey.data(), raster.width, raster.height, order, nullptr, o.black_threshold,
                                        k)) {
    error = "the picture is larger than a card side";
    return false;
  }
  return send_bit_panel(out, side, k);
}

// Every side after its start; false with error set only for failures other than a
// failed write.
bool write_sides(const orvena::render::PanelWriter& out, const JobOptions& options, std::vector<CardRaster>& sides,
                 std::string& error) {
  for (int side = 0; side < static_cast<int>(sides.size()); ++side) {
    // Each side's start precedes its panels, so side 1's start follows all of side 0's panels.
    if (!start_side(out, side)) return false;
    const bool ok = options.ribbon == Ribbon::k ? write_k_side(out, options, side, sides[side], error)
                                                : write_ymcko_side(out, options, side, sides[side], error);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool write_card_job(const orvena::render::PanelWriter& out, const JobOptions& options, std::vector<CardRaster>& sides,
                    std::string& error) {
  // Cleared so that a false result with an empty error means a write failed, which cardjob relies
  // on.
  error.clear();
  // && stops at the first failure, so nothing is written after it.
  return write_header(out, options, static_cast<int>(sides.size())) && write_sides(out, options, sides, error) &&
         end_card(out);
}

}  // namespace orvena::cardjob
