// Decoding of downloaded panels into card planes: the run-length colour payload,
// the record-coded bit payload, and the printer's scan order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvena::vprinter {

// The card as the print head sees it: 1004 columns by 640 rows, row 0 at the top.
inline constexpr int kCardWidth = 1004;
inline constexpr int kCardHeight = 640;
inline constexpr std::size_t kCardPixels = std::size_t{kCardWidth} * kCardHeight;

// The rectangle of a panel command: x, y, then width lines of height pixels.
struct PanelRect {
  int x = 0;
  int y = 0;
  int width = kCardWidth;
  int height = kCardHeight;

  std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
  // True when the rectangle is non-empty and lies on the card.
  bool fits_card() const;
};

// One byte per card pixel (index y * kCardWidth + x).
using CardPlane = std::vector<std::uint8_t>;

// A decoded panel: one byte per pixel of its rectangle, in scan order.
struct Panel {
  PanelRect rect;
  std::vector<std::uint8_t> values;
};

// Pixel i of a panel, in scan order, lands on line i / height and position
// i % height; lines run from the card's right edge to its left, positions from
// top to bottom.
struct CardPoint {
  int x;
  int y;
};
CardPoint card_point(const PanelRect& rect, std::size_t index);

// Decodes a colour payload (values 0..max_value) into panel.values. False with a
// reason when the payload is damaged or does not hold exactly rect.pixels() values.
bool decode_colour_panel(std::span<const std::uint8_t> payload, const PanelRect& rect, int max_value, Panel& panel,
                         std::string& why);

// Decodes a bit payload into panel.values (1 = ink or varnish, 0 = none). Same rules.
bool decode_bit_panel(std::span<const std::uint8_t> payload, const PanelRect& rect, Panel& panel, std::string& why);

// Lays a decoded panel onto a card plane (resized to the card when empty), calling
// combine(card byte, panel value) for each pixel of the rectangle.
template <typename Combine>
void lay_panel(const Panel& panel, CardPlane& plane, Combine combine) {
  if (plane.empty()) plane.assign(kCardPixels, 0);
  const PanelRect& r = panel.rect;
  std::size_t i = 0;
  for (int line = r.width - 1; line >= 0; --line) {
    std::uint8_t* column = plane.data() + static_cast<std::size_t>(r.y) * kCardWidth + static_cast<std::size_t>(r.x + line);
    for (int pos = 0; pos < r.height; ++pos, column += kCardWidth) *column = combine(*column, panel.values[i++]);
  }
}

}  // namespace orvena::vprinter
