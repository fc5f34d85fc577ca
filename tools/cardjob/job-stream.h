// The job stream of one card, written the way the card driver writes it: job header,
// card start, the panels of each side downloaded and printed in order, card end.
#pragma once

#include <string>
#include <vector>

#include "render/panel-framing.h"
#include "tools/cardjob/png-raster.h"

namespace orvena::cardjob {

enum class Ribbon { ymcko, k };

struct JobOptions {
  Ribbon ribbon = Ribbon::ymcko;
  int bits_per_pixel = 7;        // 5 (firmware 1.x) or 7 (firmware 2.x) for the colour panels
  bool black_from_pure = false;  // YMCKO: near-black pixels go to the K panel
  int black_threshold = 10;      // a pixel is black when all components are below it
  int sharpness = 4;             // YMCKO sharpening strength
  int dither = 3;                // K ribbon halftoning method 0-4
  bool overlay = true;           // YMCKO: varnish the whole side
};

// Writes the job for the sides given (front, then an optional back), coding the
// rasters in place (they are sharpened and black is taken out). On failure returns
// false with a message in error, or with error empty when a write failed.
bool write_card_job(const orvena::render::PanelWriter& out, const JobOptions& options, std::vector<CardRaster>& sides,
                    std::string& error);

}  // namespace orvena::cardjob
