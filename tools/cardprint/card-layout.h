// A card layout: what to draw on each side of one card, read from a layout file
// (JSON). Positions and sizes are card pixels at 300 dpi whatever units the file used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvena::cardprint {

constexpr int kCardLong = 1004;  // pixels along the card's long edge at 300 dpi
constexpr int kCardShort = 640;  // and along its short edge

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Colour&) const = default;
};

enum class StretchMode { halftone, coloroncolor };

// width and height 0: the picture's own size in pixels.
struct ImageItem {
  std::string path;  // resolved against the layout file's folder
  int x = 0, y = 0, width = 0, height = 0;
  StretchMode mode = StretchMode::halftone;
};

struct TextItem {
  std::string text;  // UTF-8
  int x = 0, y = 0;
  std::string font = "Arial";
  double size = 10;  // points
  bool bold = false, italic = false;
  Colour color;
};

// A rectangle or an ellipse in its bounding box; no fill or no stroke leaves it out.
struct ShapeItem {
  enum class Kind { rect, ellipse } kind = Kind::rect;
  int x = 0, y = 0, width = 0, height = 0;
  std::optional<Colour> fill, stroke;
  int stroke_width = 1;
};

struct LineItem {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Colour stroke;
  int stroke_width = 1;
};

// Data for a magnetic track (1 to 3), encoded on the stripe, never printed.
struct MagneticItem {
  int track = 1;
  std::string data;
};

// Turns on the chip station for the card.
struct ChipItem {
  enum class Kind { contact, contactless } kind = Kind::contact;
};

// The chip kind named "contact" or "contactless"; false for any other name.
bool chip_kind(const std::string& name, ChipItem::Kind& kind);

// Card commands handed to the printer as they are, one byte per character.
struct RawItem {
  std::string bytes;
};

using LayoutItem = std::variant<ImageItem, TextItem, ShapeItem, LineItem, MagneticItem, ChipItem, RawItem>;

struct LayoutSide {
  std::vector<LayoutItem> items;
};

struct CardLayout {
  std::string document;  // the job's document name; empty: the command chooses
  bool landscape = true;
  std::vector<LayoutSide> sides;  // the front, and the back when there is one

  int width() const { return landscape ? kCardLong : kCardShort; }
  int height() const { return landscape ? kCardShort : kCardLong; }
};

// Reads a layout from text; file_name only names it in messages and picture paths are
// resolved against base_dir. False with "FILE:LINE:COLUMN: ..." naming the key in error.
bool parse_layout(std::string_view text, const std::string& file_name, const std::string& base_dir, CardLayout& layout,
                  std::string& error);

// Reads the layout file at path (at most kMaxLayoutBytes).
constexpr std::size_t kMaxLayoutBytes = 1 << 20;
bool load_layout(const std::string& path, CardLayout& layout, std::string& error);

}  // namespace orvena::cardprint
