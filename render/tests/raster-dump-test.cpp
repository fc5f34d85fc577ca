// Debug dumps: the bitmap layout byte for byte, read back by ImageMagick, and names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/byte-order.h"
#include "platform/base/win32-errors.h"
#include "render/bmp-layout.h"
#include "render/raster-dump.h"
#include "render/tests/image-tools.h"

using render_test::read_file;
using render_test::run_tool;
using render_test::ScratchDir;

namespace {

// The image as ImageMagick reads it back: top-down rows of red, green, blue.
std::string read_back_rgb(const std::string& path) {
  // Asks convert for raw 8-bit RGB on its output. A nonzero status means it could not read the
  // file.
  const auto run = run_tool({"convert", path, "-depth", "8", "rgb:-"});
  EXPECT_EQ(run.status, 0) << "convert could not read " << path;
  return run.output;
}

// The expected top-down RGB of a bottom-up raster or plane.
std::string top_down_rgb(const std::vector<BYTE>& pixels, int w, int h, int bpp) {
  // Memory row h-1 becomes the first output row, because the rows are taken as bottom-up. A
  // one-byte pixel is repeated in all three channels as grey.
  std::string out;
  for (int r = h - 1; r >= 0; --r)
    for (int x = 0; x < w; ++x) {
      const BYTE* p = pixels.data() + (size_t(r) * w + x) * bpp;
      for (int j = 0; j < 3; ++j) out.push_back(char(p[bpp == 3 ? j : 0]));
    }
  return out;
}

std::vector<BYTE> pattern(int w, int h, int bpp) {
  std::vector<BYTE> p(size_t(w) * h * bpp);
  // Fills bytes with i*7 + i/13 truncated to a byte, so neighbouring bytes differ and a channel
  // swap or row flip shows. For example, i=13 gives 92.
  for (size_t i = 0; i < p.size(); ++i) p[i] = BYTE(i * 7 + i / 13);
  return p;
}

}  // namespace

TEST(RasterDump, CardRasterGivesTheFixedLayoutAndReadsBack) {
  ScratchDir dir;
  const std::string path = dir.file("side.bmp");
  const auto raster = pattern(1004, 640, 3);
  ASSERT_TRUE(orvena::render::write_raster_dump(path, raster.data(), 1004, 640, 3));

  const auto file = read_file(path);
  // 54 header bytes plus 1927680 pixel bytes. A row is 1004*3 = 3012 bytes, already a multiple of
  // four, so 3012*640 = 1927680 with no padding.
  ASSERT_EQ(file.size(), 1927734u);
  const std::vector<unsigned char> header(file.begin(), file.begin() + 54);
  // Every field not stored below, the reserved bytes and compression among them, must be zero.
  std::vector<unsigned char> expected(54, 0);
  expected[0] = 'B';
  expected[1] = 'M';
  // Offsets: 2 file size, 10 pixel data start, 14 info header size, 18 and 22 width and positive
  // (bottom-up) height, 26 planes, 28 bits per pixel, 34 pixel data size.
  orvena::store_le32(expected.data() + 2, 1927734);
  orvena::store_le32(expected.data() + 10, 54);
  orvena::store_le32(expected.data() + 14, 40);
  orvena::store_le32(expected.data() + 18, 1004);
  orvena::store_le32(expected.data() + 22, 640);
  orvena::store_le16(expected.data() + 26, 1);
  orvena::store_le16(expected.data() + 28, 24);
  orvena::store_le32(expected.data() + 34, 1927680);
  EXPECT_EQ(header, expected);
  // First stored pixel is memory pixel 0 as blue, green, red.
  EXPECT_EQ(file[54], raster[2]);
  EXPECT_EQ(file[55], raster[1]);
  EXPECT_EQ(file[56], raster[0]);

  const auto id = run_tool({"identify", "-format", "%m %w %h %z", path});
  EXPECT_EQ(id.status, 0);
  EXPECT_EQ(id.output, "BMP3 1004 640 8");  // ImageMagick names the 40-byte header BMP3
  EXPECT_TRUE(read_back_rgb(path) == top_down_rgb(raster, 1004, 640, 3)) << "pixels differ";
}

TEST(RasterDump, PlanesAndOddWidthsReadBack) {
  ScratchDir dir;
  struct Case {
    int w, h, bpp;
  };
  // The cases cover a one-byte plane, portrait orientation, and rows of 15 and 7 bytes, which are
  // not multiples of four.
  for (const Case c : {Case{1004, 640, 1}, Case{640, 1004, 3}, Case{5, 3, 3}, Case{7, 2, 1}}) {
    // Every case writes the same path, so the dump must replace an existing file.
    const std::string path = dir.file("dump.bmp");
    const auto pixels = pattern(c.w, c.h, c.bpp);
    ASSERT_TRUE(orvena::render::write_raster_dump(path, pixels.data(), c.w, c.h, c.bpp));
    const auto id = run_tool({"identify", "-format", "%w %h", path});
    EXPECT_EQ(id.output, std::to_string(c.w) + " " + std::to_string(c.h));
    EXPECT_TRUE(read_back_rgb(path) == top_down_rgb(pixels, c.w, c.h, c.bpp))
        << c.w << "x" << c.h << " at " << c.bpp << " bytes per pixel";
  }
}

TEST(RasterDump, FailsWithTheLastErrorWhenTheFileCannotBeCreated) {
  ScratchDir dir;
  const auto pixels = pattern(4, 4, 3);
  // Clearing the code first means a nonzero code afterwards can only come from the failed dump.
  SetLastError(0);
  EXPECT_FALSE(orvena::render::write_raster_dump(dir.file("no/such/folder/x.bmp"), pixels.data(), 4, 4, 3));
  EXPECT_NE(GetLastError(), 0u);

  // A link planted under a dump's name in the shared temporary folder is not followed.
  const std::string victim = dir.file("victim");
  render_test::write_file(victim, {'k', 'e', 'e', 'p'});
  // A link named like a dump points at the victim file. The dump must fail and leave the victim's
  // four bytes untouched.
  ASSERT_EQ(symlink(victim.c_str(), dir.file("BitBlt_0.bmp").c_str()), 0);
  SetLastError(0);
  EXPECT_FALSE(orvena::render::write_raster_dump(dir.file("BitBlt_0.bmp"), pixels.data(), 4, 4, 3));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(read_file(victim), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

TEST(RasterDump, NamesCountPerPatternInTheTemporaryFolder) {
  ScratchDir dir;
  // next_dump_path takes its folder from TMPDIR here. Counts start at 1 and run separately for
  // each pattern, and %s receives the folder followed by a slash.
  ASSERT_EQ(setenv("TMPDIR", dir.path().c_str(), 1), 0);
  EXPECT_EQ(orvena::render::next_dump_path("%sK_%d.bmp"), dir.path() + "/K_1.bmp");
  EXPECT_EQ(orvena::render::next_dump_path("%sK_%d.bmp"), dir.path() + "/K_2.bmp");
  EXPECT_EQ(orvena::render::next_dump_path("%sTXT_%d.bmp"), dir.path() + "/TXT_1.bmp");
  // Unset even after failed checks, since EXPECT does not stop the test.
  unsetenv("TMPDIR");
}
