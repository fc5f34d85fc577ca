// A panel pass's scan in tiles: up to kTileLines neighbouring lines of the scan, up to
// kTileLength pixels each, gathered into line buffers. In the landscape orders a line is
// a column of the raster; a tile of neighbouring columns is read row by row, so each
// raster row is fetched once per tile rather than once per line.
#pragma once

#include <algorithm>

#include "platform/base/win32-types.h"
#include "render/panel-payload.h"
#include "render/panel-scan.h"

namespace orvena::render {

inline constexpr int kTileLines = 16;
inline constexpr int kTileLength = kPanelLineLength;  // a multiple of 16: whole vectors

struct Tile {
  int first_line, lines;
  int first_pixel, length;
};

// Calls visit(tile) for the tiles of the scan, the lines of a tile and the tiles in scan
// order. A line longer than kTileLength, or one along a raster row, is a tile of its own
// (cut along the line when it is long).
template <class Visit>
void scan_tiles(const ScanLines& s, Visit&& visit) {
  const int block = s.pixel_dx == 0 && s.length <= kTileLength ? kTileLines : 1;
  for (int j = 0; j < s.lines; j += block)
    for (int i = 0; i < s.length; i += kTileLength)
      visit(Tile{j, std::min(block, s.lines - j), i, std::min(kTileLength, s.length - i)});
}

// The pixels of a tile, planar: c[k][l][i] is byte k of pixel first_pixel + i of line
// first_line + l. Bytes past a line's length are left as they were.
struct TileComponents {
  alignas(16) BYTE c[3][kTileLines][kTileLength];
};
void gather_components(const BYTE* raster, int width, const ScanLines& s, const Tile& tile, TileComponents& out);

// The ink of a tile of a byte plane: ink[l][i] is 0xFF when the byte is below threshold,
// else 0; each line is set up to its length rounded up to 16. Groups of 16 pixels that
// lie side by side in the plane are checked whole first, so light areas cost little.
struct TileInk {
  alignas(16) BYTE ink[kTileLines][kTileLength];
};
void ink_of_tile(const BYTE* plane, int width, const ScanLines& s, const Tile& tile, int threshold, TileInk& out);

// The part of pixels [first, first + length) of line j that lies in rect, relative to
// first (an empty span when none).
LineSpan tile_span_in_rect(const ScanLines& s, int j, int first, int length, const PanelRect& rect);

}  // namespace orvena::render
