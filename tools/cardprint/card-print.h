// Printing a card layout on a print queue through a printer DC, and rendering a side
// onto a plain card surface for a preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/win32-types.h"
#include "tools/cardprint/card-draw.h"

namespace orvena::cardprint {

struct PrintRequest {
  std::string queue;
  std::string title;  // the job's document name; empty: the layout's, else "card"
  int copies = 1;
};

// Spools the layout as one document, a page per side, with the copies and orientation
// in the device mode. Returns the job id, or 0 with what failed in error (a document
// that failed half-way is aborted, never printed).
DWORD print_layout(const CardLayout& layout, const LayoutPictures& pictures, const PrintRequest& request,
                   std::string& error);

// A rendered side: 24-bit blue, green, red rows bottom-up, padded to four bytes.
struct SideRaster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;
  int stride() const { return (3 * width + 3) & ~3; }
};

// Draws side (0 front, 1 back) onto a white card-sized memory bitmap, with no driver.
bool render_side(const CardLayout& layout, const LayoutPictures& pictures, std::size_t side, SideRaster& raster,
                 std::string& error);

// Writes the raster as a PNG file.
bool write_raster_png(const SideRaster& raster, const std::string& path, std::string& error);

}  // namespace orvena::cardprint
