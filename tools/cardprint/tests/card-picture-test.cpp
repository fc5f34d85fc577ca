// Card pictures: PNG and JPEG decoded bottom-up in bitmap order, and the refusals
// (missing, not a picture, damaged, too large from the header alone).
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/byte-order.h"
#include "platform/base/tests/test-png.h"
#include "platform/base/tests/test-process.h"
#include "tools/cardprint/card-picture.h"

namespace orvena::cardprint {
namespace {

namespace fs = std::filesystem;

class CardPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/cardpicture-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A width x height RGBA PNG from top-down pixels.
  std::string write_png(const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgba) {
    EXPECT_TRUE(orvena::testing::write_png(path(name), width, height, PNG_FORMAT_RGBA, rgba.data()));
    return path(name);
  }

  // A width x height JPEG of one colour, as bytes.
  static std::vector<std::uint8_t> jpeg_bytes(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return jpeg_bytes(width, height, {r, g, b}, JCS_RGB, JCS_YCbCr);
  }

  // The same from a pixel of the input's colours (RGB or CMYK), stored in the file's.
  static std::vector<std::uint8_t> jpeg_bytes(int width, int height, const std::vector<std::uint8_t>& pixel,
                                              J_COLOR_SPACE input, J_COLOR_SPACE stored) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = static_cast<int>(pixel.size());
    info.in_color_space = input;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
    JSAMPROW rows[] = {row.data()};
    while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
  }

  std::string write_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    orvena::testing::write_file(path(name), std::string(bytes.begin(), bytes.end()));
    return path(name);
  }

  std::string dir_;
};

TEST_F(CardPicture, PngRowsComeBottomUpInBlueGreenRedOrderWithTransparencyOnWhite) {
  // 2 x 2, top row red and half-transparent black, bottom row green and blue.
  const std::string file = write_png("p.png", 2, 2, {255, 0, 0, 255, 0, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 255});
  Picture picture;
  std::string error;
  ASSERT_TRUE(load_picture(file, picture, error)) << error;
  ASSERT_EQ(picture.width, 2);
  ASSERT_EQ(picture.height, 2);
  ASSERT_EQ(picture.stride(), 8);  // 6 bytes padded to 8
  ASSERT_EQ(picture.bits.size(), 16u);
  const std::uint8_t* bottom = picture.bits.data();
  const std::uint8_t* top = picture.bits.data() + 8;
  EXPECT_EQ(std::vector<int>(bottom, bottom + 6), (std::vector<int>{0, 255, 0, 255, 0, 0}));
  EXPECT_EQ(std::vector<int>(top, top + 3), (std::vector<int>{0, 0, 255}));
  // Half black over white is a grey (libpng blends in linear light, so lighter than 128).
  EXPECT_EQ(top[3], top[4]);
  EXPECT_EQ(top[3], top[5]);
  EXPECT_GT(top[3], 100);
  EXPECT_LT(top[3], 220);
}

TEST_F(CardPicture, JpegDecodesBottomUpInBlueGreenRedOrder) {
  const std::string file = write_bytes("p.jpg", jpeg_bytes(5, 3, 200, 40, 10));
  Picture picture;
  std::string error;
  ASSERT_TRUE(load_picture(file, picture, error)) << error;
  ASSERT_EQ(picture.width, 5);
  ASSERT_EQ(picture.height, 3);
  ASSERT_EQ(picture.bits.size(), 16u * 3);
  EXPECT_NEAR(picture.bits[0], 10, 6);
  EXPECT_NEAR(picture.bits[1], 40, 6);
  EXPECT_NEAR(picture.bits[2], 200, 6);
}

// Four-colour JPEGs as Photoshop writes them (Adobe marker, inks inverted: 255 is none),
// stored as CMYK or as YCCK, come out in the colour they print.
TEST_F(CardPicture, FourColourJpegsDecodeToTheirColour) {
  const std::vector<std::uint8_t> inverted_cmyk = {200, 40, 10, 255};  // red 200, green 40, blue 10, no black
  for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
    const std::string file = write_bytes("cmyk.jpg", jpeg_bytes(5, 3, inverted_cmyk, JCS_CMYK, stored));
    Picture picture;
    std::string error;
    ASSERT_TRUE(load_picture(file, picture, error)) << error;
    ASSERT_EQ(picture.width, 5);
    ASSERT_EQ(picture.height, 3);
    EXPECT_NEAR(picture.bits[0], 10, 6);
    EXPECT_NEAR(picture.bits[1], 40, 6);
    EXPECT_NEAR(picture.bits[2], 200, 6);
  }
}

// A PNG header claiming width x height pixels, with valid chunk CRCs and a tiny IDAT.
std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be = [](std::uint32_t v) {
    std::vector<std::uint8_t> out(4);
    orvena::store_be32(out.data(), v);
    return out;
  };
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    const std::vector<std::uint8_t> length = be(static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), length.begin(), length.end());
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const std::vector<std::uint8_t> crc =
        be(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.insert(bytes.end(), crc.begin(), crc.end());
  };
  std::vector<std::uint8_t> ihdr = be(width);
  for (auto b : be(height)) ihdr.push_back(b);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return bytes;
}

TEST_F(CardPicture, RefusalsNameThePicture) {
  std::vector<std::uint8_t> huge_jpeg = jpeg_bytes(8, 8, 1, 2, 3);
  // The frame header (SOF0: FF C0, length, precision) holds height, then width.
  for (std::size_t i = 0; i + 8 < huge_jpeg.size(); ++i) {
    if (huge_jpeg[i] == 0xFF && huge_jpeg[i + 1] == 0xC0) {
      huge_jpeg[i + 5] = huge_jpeg[i + 7] = 0xEA;  // 60000 x 60000
      huge_jpeg[i + 6] = huge_jpeg[i + 8] = 0x60;
      break;
    }
  }
  const std::vector<std::uint8_t> whole_jpeg = jpeg_bytes(64, 64, 1, 2, 3);
  ASSERT_GT(whole_jpeg.size(), 100u);
  // Without the last rows and the end marker.
  const std::vector<std::uint8_t> cut_jpeg(whole_jpeg.begin(), whole_jpeg.begin() + (whole_jpeg.size() - 8));
  struct Case {
    std::string file;
    const char* what;
  };
  const std::vector<Case> cases = {
      {path("missing.png"), "check its name and rights"},
      {dir_, "is not a file"},
      {write_bytes("text.png", {'h', 'e', 'l', 'l', 'o'}), "is neither PNG nor JPEG"},
      {write_bytes("huge.png", png_claiming(60000, 60000)), "is 60000x60000 pixels, more than 64 megapixels"},
      {write_bytes("wide.png", png_claiming(64001, 1000)), "more than 64 megapixels"},
      {write_bytes("huge.jpg", huge_jpeg), "is 60000x60000 pixels, more than 64 megapixels"},
      {write_bytes("cut.jpg", cut_jpeg), "Premature end of JPEG file"},
  };
  for (const auto& c : cases) {
    Picture picture;
    std::string error;
    EXPECT_FALSE(load_picture(c.file, picture, error)) << c.file;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    EXPECT_TRUE(picture.bits.empty()) << c.file;
  }
}

}  // namespace
}  // namespace orvena::cardprint
