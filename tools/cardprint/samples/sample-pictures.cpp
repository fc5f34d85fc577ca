// Paints the pictures of the sample layouts at build time, so that every picture the
// project ships is its own: a landscape (JPEG) for card backgrounds and a badge
// portrait silhouette (PNG with transparency). Usage: sample-pictures OUTPUT_FOLDER
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Colour with each channel in 0..1, where a is opacity; write_jpeg keeps only r, g and b, and only
// write_png stores a.
struct Rgba {
  double r, g, b, a;
};

Rgba mix(Rgba x, Rgba y, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Coverage of a shape edge one pixel wide, for soft outlines.
double cover(double distance_inside) { return std::clamp(distance_inside + 0.5, 0.0, 1.0); }

// Sky fading into a pale horizon, a sun, and two rows of rolling hills.
Rgba landscape(double x, double y, double w, double h) {
  Rgba c = mix({0.20, 0.45, 0.85, 1}, {0.85, 0.92, 1.0, 1}, y / (h * 0.7));
  // Signed distance from the edge of a disc of radius 70 around (0.78w, 0.25h), positive inside;
  // cover turns it into a soft edge. On the 1004 x 640 card the centre is (783.12, 160).
  const double sun = 70 - std::hypot(x - w * 0.78, y - h * 0.25);
  c = mix(c, {1.0, 0.85, 0.35, 1}, cover(sun));
  // Wavy crest line of the hill. y grows downward, so y - far_hill is positive under the crest and
  // the hill fills the area below it.
  const double far_hill = h * 0.62 + 28 * std::sin(x / w * 7.0 + 1.0);
  c = mix(c, {0.35, 0.60, 0.35, 1}, cover(y - far_hill));
  const double near_hill = h * 0.75 + 40 * std::sin(x / w * 4.0 + 3.0);
  // The near hill darkens with depth, reaching its darkest 0.3h under its own crest.
  c = mix(c, mix({0.20, 0.50, 0.20, 1}, {0.10, 0.30, 0.10, 1}, (y - near_hill) / (h * 0.3)), cover(y - near_hill));
  return c;
}

// A head and shoulders on a transparent ground.
Rgba portrait(double x, double y, double w, double h) {
  const Rgba clear{1, 1, 1, 0};
  const Rgba figure = mix({0.30, 0.35, 0.55, 1}, {0.15, 0.18, 0.30, 1}, y / h);
  // The head is a disc of radius 0.22w around (w/2, 0.36h). The shoulders are an ellipse centred
  // just below the bottom edge, with its distance scaled by 0.2w to roughly pixels. For 300 x 380
  // the head has radius 66 and centre (150, 136.8).
  const double head = w * 0.22 - std::hypot(x - w / 2, y - h * 0.36);
  const double sx = (x - w / 2) / (w * 0.45), sy = (y - h * 1.02) / (h * 0.42);
  const double shoulders = (1 - std::sqrt(sx * sx + sy * sy)) * w * 0.2;
  // Taking the larger of the two coverages joins the shapes. Outside both, alpha is 0, so the PNG
  // ground is transparent.
  return mix(clear, figure, std::max(cover(head), cover(shoulders)));
}

// Clamps, then rounds to 0..255; 0.5 gives 127.5, which lround takes to 128.
std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Samples paint at each pixel's centre (x + 0.5) and hands libjpeg one reused scanline at a time,
// top row first.
bool write_jpeg(const std::string& path, int w, int h, Rgba (*paint)(double, double, double, double)) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults picks its settings from in_color_space, so it must come after that field is
  // set.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = paint(x + 0.5, y + 0.5, w, h);
      row[3 * x] = byte(c.r), row[3 * x + 1] = byte(c.g), row[3 * x + 2] = byte(c.b);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(out) == 0;
}

// Collects the whole picture first, four bytes per pixel, top-down, because the simplified libpng
// writer takes every row in one call.
bool write_png(const std::string& path, int w, int h, Rgba (*paint)(double, double, double, double)) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = paint(x + 0.5, y + 0.5, w, h);
      pixels.insert(pixels.end(), {byte(c.r), byte(c.g), byte(c.b), byte(c.a)});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng the rows are packed, w * 4 bytes apart. The writer returns
  // nonzero on success.
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

}  // namespace

// Exit 2 means wrong usage and 1 means a file could not be written. Because of ||, the portrait is
// not attempted once the landscape fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sample-pictures OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!write_jpeg(dir + "/landscape.jpg", 1004, 640, landscape) ||
      !write_png(dir + "/portrait.png", 300, 380, portrait)) {
    std::fprintf(stderr, "sample-pictures: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
