// Previews: a side drawn through the same engine onto a white card-sized memory bitmap
// (no driver, so only what becomes ink), written out as PNG.
#include <png.h>

#include "tools/cardprint/card-failure.h"
#include "tools/cardprint/card-print.h"

namespace orvena::cardprint {

// cardprint-main passes only 0 or 1, so the refusal below names the back.
bool render_side(const CardLayout& layout, const LayoutPictures& pictures, std::size_t side, SideRaster& raster,
                 std::string& error) {
  if (side >= layout.sides.size()) {
    error = "the layout has no back; preview --side front";
    return false;
  }
  // A null DC makes the memory DC compatible with the screen; no printer driver is involved.
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    error = last_error_failure("creating a memory DC");
    return false;
  }
  // One plane of 24 bits at the layout's size: 1004x640 for a landscape card, 640x1004 for a
  // portrait one.
  HBITMAP bitmap = CreateBitmap(layout.width(), layout.height(), 1, 24, nullptr);
  bool ok = bitmap != nullptr;
  if (!ok) error = last_error_failure("creating the card bitmap");
  // The bitmap that was selected before is kept so the cleanup below can put it back; null from
  // SelectObject means failure.
  HGDIOBJ previous = ok ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap)) : nullptr;
  if (ok && previous == nullptr) {
    error = last_error_failure("selecting the card bitmap");
    ok = false;
  }
  // A new bitmap's contents are undefined, so the whole card is painted white before anything is
  // drawn.
  if (ok && !PatBlt(dc, 0, 0, layout.width(), layout.height(), WHITENESS)) {
    error = last_error_failure("whitening the card");
    ok = false;
  }
  // The preview target leaves out magnetic data, chip markers and raw card commands.
  if (ok) ok = draw_side(dc, layout.sides[side], pictures, DrawTarget::preview, error);
  if (ok) {
    raster.width = layout.width();
    raster.height = layout.height();
    // A landscape row is 1004 * 3 = 3012 bytes, already a multiple of four, so the raster takes
    // 3012 * 640 = 1,927,680 bytes.
    raster.bits.resize(static_cast<std::size_t>(raster.stride()) * raster.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = raster.width;
    info.bmiHeader.biHeight = raster.height;  // bottom-up, as the card raster
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // GetDIBits returns the count of scan lines copied; anything short of the full height counts
    // as failure.
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(raster.height), raster.bits.data(), &info, DIB_RGB_COLORS) !=
        raster.height) {
      error = last_error_failure("reading the card bitmap");
      ok = false;
    }
  }
  // Runs on every path: the bitmap is deselected before it is deleted, and the DC goes last.
  if (previous != nullptr) SelectObject(dc, previous);
  if (bitmap != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  DeleteDC(dc);
  return ok;
}

bool write_raster_png(const SideRaster& raster, const std::string& path, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(raster.width);
  image.height = static_cast<png_uint_32>(raster.height);
  // BGR matches the blue, green, red byte order of the raster.
  image.format = PNG_FORMAT_BGR;
  // A negative stride hands the rows over bottom-up.
  if (!png_image_write_to_file(&image, path.c_str(), 0, raster.bits.data(), -raster.stride(), nullptr)) {
    // image.message carries libpng's own reason.
    error = "cannot write the preview " + path + ": " + image.message + "; check the folder and its rights";
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace orvena::cardprint
