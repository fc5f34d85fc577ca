// Loading a PNG picture of one card side into a card raster.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win32-types.h"

namespace orvena::cardjob {

// One card side: 24-bit red, green, blue, rows bottom-up, 1004 x 640 (landscape) or
// 640 x 1004 (portrait).
struct CardRaster {
  std::vector<BYTE> bytes;
  int width = 0;
  int height = 0;

  bool landscape() const { return width == 1004; }
};

// Reads path into raster. Transparent parts are laid on white (no ink). Pictures of
// any other size are refused, never scaled. On failure returns false with a message
// for the user in error.
bool load_card_png(const std::string& path, CardRaster& raster, std::string& error);

}  // namespace orvena::cardjob
