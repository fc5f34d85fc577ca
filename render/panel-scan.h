// The printer's pixel order of a panel: which column and memory row of a card raster
// comes at each pixel index, by orientation and 180-degree turn.
#pragma once

namespace render {

struct ScanOrder {
  bool landscape = true;
  bool rotate180 = false;
};

// Inclusive pixel rectangle; top and bottom are memory rows (rows are bottom-up).
struct PanelRect {
  int left = 0;
  int right = -1;
  int top = 0;
  int bottom = -1;

  bool contains(int x, int r) const { return left <= x && x <= right && top <= r && r <= bottom; }
};

// Calls visit(x, r) for every pixel of a width x height raster in printer order:
//   landscape          x from W-1 down to 0, then r from H-1 down to 0
//   landscape, turned  x from 0 up to W-1,   then r from 0 up to H-1
//   portrait           r from H-1 down to 0, then x from 0 up to W-1
//   portrait, turned   r from 0 up to H-1,   then x from W-1 down to 0
template <class Visit>
inline void scan_panel(const ScanOrder& order, int width, int height, Visit&& visit) {
  if (order.landscape && !order.rotate180) {
    for (int x = width - 1; x >= 0; --x)
      for (int r = height - 1; r >= 0; --r) visit(x, r);
  } else if (order.landscape) {
    for (int x = 0; x < width; ++x)
      for (int r = 0; r < height; ++r) visit(x, r);
  } else if (!order.rotate180) {
    for (int r = height - 1; r >= 0; --r)
      for (int x = 0; x < width; ++x) visit(x, r);
  } else {
    for (int r = 0; r < height; ++r)
      for (int x = width - 1; x >= 0; --x) visit(x, r);
  }
}

}  // namespace render
