// The picture of a printed card side: colour panels as inks, black as black, the
// overlay as a faint hatch, on a white card; written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vprinter/printer.h"

namespace orvena::vprinter {

// Composes one side into 8-bit RGB, rows top-down, kCardWidth x kCardHeight.
std::vector<std::uint8_t> compose_side(const SidePrint& side);

// Writes DIR/card-NNNN-front.png and -back.png; the file names go to files.
// Returns an empty text or what failed.
std::string write_card_images(const Card& card, const std::string& dir, std::vector<std::string>& files);

// Writes an RGB picture as PNG; false when the file cannot be written.
bool write_png(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height);

// Reads a PNG back as RGB (for tests and tools); false when it cannot.
bool read_png(const std::string& path, std::vector<std::uint8_t>& rgb, int& width, int& height);

}  // namespace orvena::vprinter
