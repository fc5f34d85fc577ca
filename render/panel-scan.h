// The printer's pixel order of a panel: which column and memory row of a card raster
// comes at each pixel index, by orientation and 180-degree turn.
#pragma once

namespace orvena::render {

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
// The same order as lines: the outer loop's `lines` steps, each a line of `length`
// pixels of the inner loop. Pixel i of line j is at column x0 + j * line_dx + i * pixel_dx
// and memory row r0 + j * line_dr + i * pixel_dr.
struct ScanLines {
  int lines, length;
  int x0, r0;
  int line_dx, line_dr;
  int pixel_dx, pixel_dr;

  int x(int j) const { return x0 + j * line_dx; }
  int r(int j) const { return r0 + j * line_dr; }
};

inline ScanLines scan_lines(const ScanOrder& order, int width, int height) {
  if (order.landscape && !order.rotate180) return {width, height, width - 1, height - 1, -1, 0, 0, -1};
  if (order.landscape) return {width, height, 0, 0, 1, 0, 0, 1};
  if (!order.rotate180) return {height, width, 0, height - 1, 0, -1, 1, 0};
  return {height, width, width - 1, 0, 0, 1, -1, 0};
}

// The position in the scan of the pixel at column x, memory row r: line j, pixel i of
// it (line_dx, line_dr, pixel_dx and pixel_dr are each -1, 0 or 1).
inline unsigned scan_index(const ScanLines& s, int x, int r) {
  const int j = s.pixel_dx == 0 ? (x - s.x0) * s.line_dx : (r - s.r0) * s.line_dr;
  const int i = s.pixel_dx == 0 ? (r - s.r0) * s.pixel_dr : (x - s.x0) * s.pixel_dx;
  return static_cast<unsigned>(j) * static_cast<unsigned>(s.length) + static_cast<unsigned>(i);
}

// The pixels [first, last) of line j that lie in rect (first == last when none).
struct LineSpan {
  int first = 0;
  int last = 0;
};

inline LineSpan span_in_rect(const ScanLines& s, int j, const PanelRect& rect) {
  // Along the line one coordinate stays fixed and the other moves by one per pixel.
  const bool along_rows = s.pixel_dx == 0;
  const int fixed = along_rows ? s.x(j) : s.r(j);
  const int start = along_rows ? s.r(j) : s.x(j);
  const int step = along_rows ? s.pixel_dr : s.pixel_dx;
  const int fixed_lo = along_rows ? rect.left : rect.top, fixed_hi = along_rows ? rect.right : rect.bottom;
  const int lo = along_rows ? rect.top : rect.left, hi = along_rows ? rect.bottom : rect.right;
  if (fixed < fixed_lo || fixed > fixed_hi || lo > hi) return {};
  // start + step * i in [lo, hi]
  long long first = step > 0 ? static_cast<long long>(lo) - start : static_cast<long long>(start) - hi;
  long long last = (step > 0 ? static_cast<long long>(hi) - start : static_cast<long long>(start) - lo) + 1;
  if (first < 0) first = 0;
  if (last > s.length) last = s.length;
  if (first >= last) return {};
  return {static_cast<int>(first), static_cast<int>(last)};
}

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

}  // namespace orvena::render
