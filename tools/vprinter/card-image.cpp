// Card side composition and PNG files.
#include "tools/vprinter/card-image.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "cardlang/card-names.h"
#include "platform/base/own-folder.h"

namespace orvena::vprinter {

namespace {

// The side's printed panels of one kind laid onto one card plane: colour as ink
// density 0-255 (the strongest print wins), bits as 0/1 (any print inks).
CardPlane side_plane(const SidePrint& side, int panel) {
  // The plane starts empty. With a full overlay it is first set to 1 everywhere, so printed
  // overlay panels add to a covered card.
  CardPlane plane;
  const auto& printed = side.panels[static_cast<std::size_t>(panel)];
  if (panel == orvena::cardlang::kPanelOverlay && side.full_overlay) plane.assign(kCardPixels, 1);
  // An empty plane stands for no ink at all, and compose_side reads it as 0 at every pixel.
  if (printed.empty()) return plane;
  if (panel < orvena::cardlang::kPanelBlack) {
    std::array<std::uint8_t, 256> density{};
    // This scales 0..colour_max linearly onto 0..255. With colour_max 127, the value 64 gives
    // 64*255/127 = 128, and 127 gives 255.
    for (int v = 0; v <= side.colour_max; ++v) {
      density[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v * 255 / side.colour_max);
    }
    for (const auto& p : printed) {
      // Where panels overlap, max keeps the strongest ink density.
      lay_panel(*p, plane, [&density](std::uint8_t old, std::uint8_t v) { return std::max(old, density[v]); });
    }
  } else {
    for (const auto& p : printed) {
      // OR inks a pixel if any laid panel inks it.
      lay_panel(*p, plane, [](std::uint8_t old, std::uint8_t v) { return static_cast<std::uint8_t>(old | v); });
    }
  }
  return plane;
}

}  // namespace

std::vector<std::uint8_t> compose_side(const SidePrint& side) {
  std::array<CardPlane, 5> planes;
  for (int panel = 0; panel < 5; ++panel) planes[static_cast<std::size_t>(panel)] = side_plane(side, panel);
  // The card starts white: 255 in all three channels.
  std::vector<std::uint8_t> rgb(kCardPixels * 3, 255);
  auto value = [&](int panel, std::size_t i) -> std::uint8_t {
    const CardPlane& plane = planes[static_cast<std::size_t>(panel)];
    return plane.empty() ? 0 : plane[i];
  };
  for (std::size_t i = 0; i < kCardPixels; ++i) {
    std::uint8_t* px = &rgb[i * 3];
    // Subtractive inks: cyan takes red, magenta takes green, yellow takes blue.
    px[0] = static_cast<std::uint8_t>(255 - value(orvena::cardlang::kPanelCyan, i));
    px[1] = static_cast<std::uint8_t>(255 - value(orvena::cardlang::kPanelMagenta, i));
    px[2] = static_cast<std::uint8_t>(255 - value(orvena::cardlang::kPanelYellow, i));
    // Black comes after the colour inks and overrides them.
    if (value(orvena::cardlang::kPanelBlack, i)) px[0] = px[1] = px[2] = 0;
    if (value(orvena::cardlang::kPanelOverlay, i)) {
      // Clear varnish shown as a faint blue diagonal hatch, so that an unprinted
      // card stays white and the varnished area can still be seen.
      int x = static_cast<int>(i % kCardWidth);
      int y = static_cast<int>(i / kCardWidth);
      // Only pixels with (x+y) divisible by 8 are tinted, and blue is left as is. White
      // 255,255,255 becomes 225,235,255.
      if ((x + y) % 8 == 0) {
        px[0] = static_cast<std::uint8_t>(px[0] * 225 / 255);
        px[1] = static_cast<std::uint8_t>(px[1] * 235 / 255);
      }
    }
  }
  return rgb;
}

bool write_png(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  std::FILE* file = orvena::open_own_file(path, false);  // never through a link planted in the folder
  if (!file) return false;
  // A row stride of 0 tells libpng the rows are packed. The file is closed even when writing
  // fails, and success needs both.
  bool ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return std::fclose(file) == 0 && ok;
}

bool read_png(const std::string& path, std::vector<std::uint8_t>& rgb, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The RGB format is set after the header is read, so libpng converts the file to 8-bit RGB.
  // PNG_IMAGE_SIZE then sizes the buffer for that format.
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  png_image_free(&image);
  return ok;
}

std::string write_card_images(const Card& card, const std::string& dir, std::vector<std::string>& files) {
  std::string error;
  // Both sides are attempted even if the first fails, and only the first error is kept. Card 7
  // gives names beginning "card-0007-", and files receives the name without dir.
  for (int side = 0; side < 2; ++side) {
    char name[64];
    std::snprintf(name, sizeof name, "card-%04d-%s.png", card.number,
                  std::string(orvena::cardlang::side_name(side)).c_str());
    std::string path = dir + "/" + name;
    if (write_png(path, compose_side(card.sides[static_cast<std::size_t>(side)]), kCardWidth, kCardHeight)) {
      files.emplace_back(name);
    } else if (error.empty()) {
      error = "cannot write " + path;
    }
  }
  return error;
}

}  // namespace orvena::vprinter
