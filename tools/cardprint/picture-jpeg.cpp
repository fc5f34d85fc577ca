// JPEG pictures with libjpeg-turbo: the header bounds the size before any row is
// decoded; rows go bottom-up in blue, green, red order straight into the bitmap. Four-
// colour (CMYK or YCCK) pictures are read as CMYK and each row turned into colour.
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

#include "tools/cardprint/picture-private.h"

namespace orvena::cardprint {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back
// to the decoding function with the library's message.
struct JpegError {
  jpeg_error_mgr manager{};
  std::jmp_buf back{};
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jump_back(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->back, 1);
}

// Warnings (a file cut short, bytes out of place) mean a damaged picture: libjpeg would
// go on and fill the rest with grey, which must not reach a card. The first is kept.
void keep_warning(j_common_ptr info, int level) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  if (level < 0 && info->err->num_warnings++ == 0) info->err->format_message(info, error->message);
}

// One CMYK row into blue, green, red. Photoshop writes its Adobe-marked JPEGs with the
// inks inverted (255 = no ink); others store the amount of ink.
void cmyk_row_to_bgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      bgr[2 - c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
    }
  }
}

// Only plain C objects live in this frame across setjmp; the picture's buffer is
// owned by the caller, so the jump back skips no destructor.
bool run_decoder(jpeg_decompress_struct& info, JpegError& error, const std::uint8_t* bytes, std::size_t size,
                 Picture& picture, bool& too_large) {
  if (setjmp(error.back)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  too_large = info.image_width == 0 || info.image_height == 0 ||
              std::uint64_t{info.image_width} * info.image_height > kMaxPicturePixels;
  if (too_large) return false;
  const bool four_colour = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = four_colour ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.bits.assign(static_cast<std::size_t>(picture.stride()) * picture.height, 0);
  // The library's own pool holds the CMYK row: it is freed with the decoder, jump or not.
  JSAMPARRAY cmyk = four_colour ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                            info.output_width * 4, 1)
                                : nullptr;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.bits.data() +
                   static_cast<std::size_t>(picture.stride()) * (info.output_height - 1 - info.output_scanline);
    if (!cmyk) {
      jpeg_read_scanlines(&info, &row, 1);
    } else if (jpeg_read_scanlines(&info, cmyk, 1) == 1) {
      cmyk_row_to_bgr(cmyk[0], row, info.output_width, info.saw_Adobe_marker);
    }
  }
  jpeg_finish_decompress(&info);
  return info.err->num_warnings == 0;
}

}  // namespace

bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, const std::string& name, Picture& picture,
                 std::string& error) {
  jpeg_decompress_struct info{};
  JpegError jpeg_error;
  info.err = jpeg_std_error(&jpeg_error.manager);
  jpeg_error.manager.error_exit = jump_back;
  jpeg_error.manager.emit_message = keep_warning;
  bool too_large = false;
  bool ok = false;
  try {
    ok = run_decoder(info, jpeg_error, bytes, size, picture, too_large);
  } catch (const std::bad_alloc&) {
    std::snprintf(jpeg_error.message, sizeof jpeg_error.message, "not enough memory");
  }
  jpeg_destroy_decompress(&info);
  if (ok) return true;
  picture = Picture{};
  if (too_large) return picture_size_fits(info.image_width, info.image_height, name, error);
  error = "cannot read the picture " + name + ": " + jpeg_error.message;
  return false;
}

}  // namespace orvena::cardprint
