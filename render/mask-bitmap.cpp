// Overlay mask bitmaps: validation of the file and its unpacking into a byte plane.
#include "render/mask-bitmap.h"

#include <cstdio>
#include <memory>
#include <new>

#include "platform/base/byte-order.h"
#include "render/bmp-layout.h"

namespace orvena::render {

namespace {

// Rows of a 1-bit BMP are padded to a multiple of 4 bytes: 1004 bits round up to 32 words of 32
// bits, which is 128 bytes.
constexpr size_t kMaskRowBytes = ((kMaskWidth + 31) / 32) * 4;  // 128

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

BOOL decode_mask_bitmap(const BYTE* file, size_t size, BYTE* plane) {
  // The size checks come first, so every header field read below lies inside the file.
  if (size > kMaskFileLimit || size < kBmpFileHeaderSize + kBmpInfoHeaderSize) return FALSE;
  // The BMP size field must equal the bytes actually read, so a truncated file or a read of limit
  // + 1 bytes is refused.
  if (file[0] != 'B' || file[1] != 'M' || load_le32(file + kBmpSize) != size) return FALSE;
  if (load_le32(file + kBmpInfoSize) < kBmpInfoHeaderSize) return FALSE;
  if (static_cast<LONG>(load_le32(file + kBmpWidth)) != kMaskWidth ||
      static_cast<LONG>(load_le32(file + kBmpHeight)) != kMaskHeight ||
      load_le16(file + kBmpBitCount) != 1 || load_le32(file + kBmpCompression) != 0)
    return FALSE;
  const size_t offset = load_le32(file + kBmpDataOffset);
  // offset > size is tested before the subtraction so that it cannot wrap; then all 640 rows of
  // 128 bytes must fit after the offset.
  if (offset > size || size - offset < kMaskRowBytes * kMaskHeight) return FALSE;

  const BYTE* row = file + offset;
  for (int r = 0; r < kMaskHeight; ++r, row += kMaskRowBytes) {
    BYTE* out = plane + static_cast<size_t>(r) * kMaskWidth;
    // Pixel x is bit 7 - (x mod 8) of byte x / 8, most significant bit first; x 10 reads byte 1
    // with mask 0x20, and the padding bits after pixel 1003 are never read.
    for (int x = 0; x < kMaskWidth; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
  }
  return TRUE;
}

BOOL read_mask_bitmap(const std::filesystem::path& path, BYTE* plane) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return FALSE;
  // One byte more than the limit tells an oversized file from one exactly at it.
  std::unique_ptr<BYTE[]> file(new (std::nothrow) BYTE[kMaskFileLimit + 1]);
  if (!file) return FALSE;
  // Reads at most limit + 1 bytes; a shorter read is normal, and the byte count itself goes to the
  // decoder for its size checks.
  const size_t size = std::fread(file.get(), 1, kMaskFileLimit + 1, f.get());
  // Only a read error fails here; reaching the end of file does not.
  if (std::ferror(f.get())) return FALSE;
  return decode_mask_bitmap(file.get(), size, plane);
}

}  // namespace orvena::render
