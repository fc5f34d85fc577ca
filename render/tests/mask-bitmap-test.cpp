// Overlay mask bitmaps made by ImageMagick, and every way a file can fail to be a mask.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/byte-order.h"
#include "render/bmp-layout.h"
#include "render/mask-bitmap.h"
#include "render/tests/image-tools.h"

using render_test::read_file;
using render_test::run_tool;
using render_test::ScratchDir;
using render_test::write_file;
using FileBytes = std::vector<unsigned char>;

namespace {

// A white 1004 x 640 picture with a black rectangle (image coordinates, top-down) made
// into a 1-bit bitmap by convert; format "BMP3" (40-byte header) or "BMP" (larger one).
std::string make_mask(const ScratchDir& dir, const std::string& name, const std::string& format,
                      const std::string& size = "1004x640") {
  const std::string path = dir.file(name);
  // A white canvas with a black rectangle from 10,20 to 100,200 inclusive, reduced to two colours;
  // the format prefix picks the BMP header variant.
  const auto run = run_tool({"convert", "-size", size, "xc:white", "-fill", "black", "-draw",
                             "rectangle 10,20 100,200", "-monochrome", format + ":" + path});
  // A failed convert is reported here but not fatal; the test then fails when it reads the file.
  EXPECT_EQ(run.status, 0) << "convert could not make " << path;
  return path;
}

bool read_mask(const std::string& path, std::vector<BYTE>& plane) {
  // The 0x5A fill shows whether the reader wrote anything: a refused file must leave every byte of
  // it.
  plane.assign(orvena::render::kMaskPlaneSize, 0x5A);
  return orvena::render::read_mask_bitmap(path, plane.data()) == TRUE;
}

}  // namespace

TEST(MaskBitmap, ReadsImageMagickMonochromeBitmaps) {
  ScratchDir dir;
  for (const std::string format : {"BMP3", "BMP"}) {
    const std::string path = make_mask(dir, "mask-" + format + ".bmp", format);
    std::vector<BYTE> plane;
    ASSERT_TRUE(read_mask(path, plane)) << format;
    // Black is the first palette entry (bit 0): varnish (255) there, none elsewhere.
    // Image rows 20-200 from the top are memory rows 439-619 from the bottom.
    for (int r = 0; r < orvena::render::kMaskHeight; ++r)
      for (int x = 0; x < orvena::render::kMaskWidth; ++x) {
        // Memory rows count from the bottom of the 640 rows, so image row 20 is 639 - 20 = 619 and
        // row 200 is 439; both ends are inclusive.
        const bool inside = x >= 10 && x <= 100 && r >= 439 && r <= 619;
        ASSERT_EQ(plane[size_t(r) * orvena::render::kMaskWidth + x], inside ? 255 : 0)
            << format << " pixel " << x << "," << r;
      }
  }
}

TEST(MaskBitmap, RefusesEverythingButAWholeMonochromeMask) {
  ScratchDir dir;
  const FileBytes good = read_file(make_mask(dir, "good.bmp", "BMP3"));
  // 14 + 40 header bytes and a two-entry palette of 8 make 62; each 1004-bit row is padded to 128
  // bytes, and 62 + 640 x 128 = 81982.
  ASSERT_EQ(good.size(), 81982u);
  auto patched = [&](std::function<void(FileBytes&)> change) {
    FileBytes f = good;
    change(f);
    return f;
  };
  // Rewrites the size field after a resize, so that only the intended fault is left in the file.
  auto with_size_field = [](FileBytes& f) { orvena::store_le32(f.data() + orvena::render::kBmpSize, DWORD(f.size())); };

  struct Case {
    const char* name;
    FileBytes file;
  };
  const std::vector<Case> cases = {
      {"wrong height", read_file(make_mask(dir, "tall.bmp", "BMP3", "1004x641"))},
      {"wrong width", read_file(make_mask(dir, "narrow.bmp", "BMP3", "1003x640"))},
      {"8 bits per pixel",
       [&] {
         const std::string p = dir.file("grey.bmp");
         // A greyscale gradient comes out as an 8-bit bitmap rather than a 1-bit one.
         run_tool({"convert", "-size", "1004x640", "gradient:", "-type", "Grayscale", "BMP3:" + p});
         return read_file(p);
       }()},
      {"size field differs from the file size", patched([](FileBytes& f) { f[orvena::render::kBmpSize] ^= 1; })},
      {"not BM", patched([](FileBytes& f) { f[0] = 'M'; })},
      {"compressed", patched([](FileBytes& f) { f[orvena::render::kBmpCompression] = 1; })},
      {"top-down rows (negative height)",
       patched([](FileBytes& f) { orvena::store_le32(f.data() + orvena::render::kBmpHeight, DWORD(-640)); })},
      {"rows run past the end", patched([&](FileBytes& f) {
         // One byte short of the last row, with a matching size field.
         f.resize(f.size() - 1);
         with_size_field(f);
       })},
      {"data offset past the end",
       patched([](FileBytes& f) { orvena::store_le32(f.data() + orvena::render::kBmpDataOffset, 0xFFFFFFF0); })},
      {"one byte over 1 MiB", patched([&](FileBytes& f) {
         f.resize(orvena::render::kMaskFileLimit + 1);
         with_size_field(f);
       })},
      {"shorter than its headers", FileBytes{'B', 'M', 6, 0, 0, 0}},
      {"empty", FileBytes{}},
  };
  // Every case is written over the same file before it is read.
  for (const auto& c : cases) {
    const std::string path = dir.file("case.bmp");
    write_file(path, c.file);
    std::vector<BYTE> plane;
    EXPECT_FALSE(read_mask(path, plane)) << c.name;
    EXPECT_EQ(plane, std::vector<BYTE>(orvena::render::kMaskPlaneSize, 0x5A)) << c.name << ": plane was touched";
  }

  const std::string path = dir.file("limit.bmp");
  // Padding with zeros up to exactly kMaskFileLimit, with the size field updated, is still
  // accepted.
  write_file(path, patched([&](FileBytes& f) {
               f.resize(orvena::render::kMaskFileLimit);
               with_size_field(f);
             }));
  std::vector<BYTE> plane;
  EXPECT_TRUE(read_mask(path, plane)) << "a mask of exactly 1 MiB is accepted";
  EXPECT_FALSE(read_mask(dir.file("missing.bmp"), plane));
}
