// Pictures on a DC: BitBlt and StretchBlt from memory DCs, StretchDIBits and
// SetDIBitsToDevice from caller DIBs (24 and 32 bits, top-down or bottom-up),
// AlphaBlend, GradientFill, TransparentBlt and PlgBlt. Same-size SRCCOPY goes out as
// CopyBits; a size change or a set stretch mode as StretchBlt with the DC's mode;
// other ROPs as BitBlt or StretchBltROP.
#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"

using namespace orvena::gdi;

namespace {

// Owns a surface for the length of one call. The destructor destroys whatever surface it holds on
// every return path after the holder is built.
struct SurfaceHolder {
  Surface* surface = nullptr;
  ~SurfaceHolder() { surface_destroy(surface); }
};

// A caller's DIB as a top-down 24-bit surface; nullptr when the format is not one we take.
Surface* dib_surface(const void* bits, const BITMAPINFO* bmi) {
  if (!bits || !bmi) return nullptr;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if ((h.biBitCount != 24 && h.biBitCount != 32) || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) ||
      h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1)
    return nullptr;
  // A negative biHeight marks a top-down DIB. Either way, the row count is its magnitude.
  const LONG width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The converted copy lives in a per-thread buffer for the length of the call.
  BYTE* copy = scratch<BYTE, 2>(3 * static_cast<std::size_t>(width) * height);
  Surface* surface = surface_create(width, height, BMF_24BPP, BMF_TOPDOWN, copy);
  if (!surface) return nullptr;
  // Bytes per source pixel: 3 for 24-bit, 4 for 32-bit.
  const int step = h.biBitCount / 8;
  // Source rows are padded to a multiple of four bytes. For example, width 3 at 24 bits is 72
  // bits, rounded up to 96, so each row is 12 bytes and 9 of them hold pixels.
  const std::size_t stride = ((static_cast<std::size_t>(width) * h.biBitCount + 31) / 32) * 4;
  for (LONG y = 0; y < height; ++y) {
    // Output row y reads source row y for a top-down DIB and row height-1-y for a bottom-up one,
    // so the surface always comes out top-down.
    const BYTE* in =
        static_cast<const BYTE*>(bits) + stride * static_cast<std::size_t>(h.biHeight < 0 ? y : height - 1 - y);
    BYTE* out = row_of(surface, y);
    // Reverses the order of the first three bytes of each pixel. The step skips the fourth byte of
    // a 32-bit pixel, so it is not kept.
    for (LONG x = 0; x < width; ++x, in += step, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
  }
  return surface;
}

// The source rectangle of a DIB call in the top-down surface: y counts from the bottom
// of a bottom-up DIB.
RECTL dib_source(const BITMAPINFO* bmi, int x, int y, int w, int h) {
  // Example: a bottom-up DIB of height 100 with y=10 and h=20 gives top 70 and bottom 90 in the
  // flipped surface. A top-down DIB keeps the rectangle as given.
  const LONG height = bmi->bmiHeader.biHeight;
  if (height < 0) return RECTL{x, y, x + w, y + h};
  return RECTL{x, height - (y + h), x + w, height - y};
}

// Returns the surface a source DC draws to. It returns nullptr when the handle is not a DC, which
// blit then treats as a missing source.
SURFOBJ* source_of(HDC hdc) {
  DC* dc = dc_from(hdc);
  return dc ? dc->target() : nullptr;
}

// A blit between two rectangles, classified as the engine does.
BOOL blit(DC& dc, SURFOBJ* src, RECTL dest, RECTL source, DWORD rop, bool stretch_call) {
  // The third byte of a ternary ROP is its rop3 code; for SRCCOPY (0x00CC0020) that is 0xCC.
  // Repeating it in both bytes gives a ROP4 of 0xCCCC, the same operation for foreground and
  // background.
  const BYTE rop3 = static_cast<BYTE>(rop >> 16);
  const ROP4 rop4 = static_cast<ROP4>(rop3 | rop3 << 8);
  // A ROP that reads a source fails here, before any drawing, when there is no source DC or the
  // handle is not a DC.
  if (rop3_uses_source(rop3) && !src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CallBrush brush(dc.brush);
  // The DC's brush is passed only when the ROP reads the pattern.
  BRUSHOBJ* pattern = rop3_uses_pattern(rop3) ? &brush : nullptr;
  const bool same_size =
      dest.right - dest.left == source.right - source.left && dest.bottom - dest.top == source.bottom - source.top;
  // BitBlt always takes the unscaled path. StretchBlt takes it too when both sizes match and no
  // stretch mode was set, so a 10x10 to 10x10 SRCCOPY goes out as CopyBits.
  if (!stretch_call || (same_size && !dc.stretch_mode_set)) {
    POINTL at{source.left, source.top};
    if (rop3 == 0xCC) return call_copybits(dc, src, &dest, &at);
    return call_bitblt(dc, src, nullptr, &dest, &at, nullptr, pattern, rop4);
  }
  if (rop3 == 0xCC)
    return call_stretchblt(dc, src, nullptr, &dest, &source, nullptr, static_cast<ULONG>(dc.stretch_mode));
  return call_stretchbltrop(dc, src, &dest, &source, static_cast<ULONG>(dc.stretch_mode), pattern, rop4);
}

}  // namespace

// Source and destination share cx and cy. A null hdcSrc is allowed only for ROPs that do not read
// a source.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  return blit(*dc, hdcSrc ? source_of(hdcSrc) : nullptr, RECTL{x, y, x + cx, y + cy}, RECTL{x1, y1, x1 + cx, y1 + cy},
              rop, false);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  DC* dc = dc_from(hdcDest);
  if (!dc) return FALSE;
  return blit(*dc, hdcSrc ? source_of(hdcSrc) : nullptr, RECTL{xDest, yDest, xDest + wDest, yDest + hDest},
              RECTL{xSrc, ySrc, xSrc + wSrc, ySrc + hSrc}, rop, true);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  DC* dc = dc_from(hdc);
  if (!dc) return 0;
  // Only DIB_RGB_COLORS data is converted. Any other usage, or a format dib_surface refuses,
  // yields no surface and is reported as an invalid parameter.
  SurfaceHolder dib{iUsage == DIB_RGB_COLORS ? dib_surface(lpBits, lpbmi) : nullptr};
  if (!dib.surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RECTL dest{xDest, yDest, xDest + DestWidth, yDest + DestHeight};
  // The source coordinates are translated into the top-down surface the DIB was copied into.
  RECTL source = dib_source(lpbmi, xSrc, ySrc, SrcWidth, SrcHeight);
  const BYTE rop3 = static_cast<BYTE>(rop >> 16);
  BOOL ok;
  // Unlike StretchBlt, a DIB call always goes out as a stretch, even when the sizes are equal.
  if (rop3 == 0xCC) {
    ok = call_stretchblt(*dc, dib.surface, nullptr, &dest, &source, nullptr, static_cast<ULONG>(dc->stretch_mode));
  } else {
    CallBrush brush(dc->brush);
    ok = call_stretchbltrop(*dc, dib.surface, &dest, &source, static_cast<ULONG>(dc->stretch_mode),
                            rop3_uses_pattern(rop3) ? &brush : nullptr, static_cast<DWORD>(rop3 | rop3 << 8));
  }
  // On success it reports the number of source scan lines, the magnitude of SrcHeight.
  return ok ? std::abs(SrcHeight) : 0;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan, UINT cLines,
                      const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
  DC* dc = dc_from(hdc);
  if (!dc) return 0;
  // The bits hold the whole DIB here (first scan 0, every line).
  const LONG lines = lpbmi ? std::abs(lpbmi->bmiHeader.biHeight) : 0;
  // Example: a 100-line DIB must be passed with StartScan 0 and cLines 100. A call that covers
  // only part of the scan lines is refused.
  if (StartScan != 0 || static_cast<LONG>(cLines) != lines) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SurfaceHolder dib{ColorUse == DIB_RGB_COLORS ? dib_surface(lpvBits, lpbmi) : nullptr};
  if (!dib.surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RECTL dest{xDest, yDest, xDest + static_cast<LONG>(w), yDest + static_cast<LONG>(h)};
  RECTL source = dib_source(lpbmi, xSrc, ySrc, static_cast<int>(w), static_cast<int>(h));
  POINTL at{source.left, source.top};
  // No scaling happens: the w by h block is copied one to one. On success it returns cLines.
  return call_copybits(*dc, dib.surface, &dest, &at) ? static_cast<int>(cLines) : 0;
}

BOOL AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn) {
  DC* dc = dc_from(hdcDest);
  // An unknown destination or source DC both end here with FALSE, and the handle lookup sets the
  // error.
  SURFOBJ* src = dc ? source_of(hdcSrc) : nullptr;
  if (!src) return FALSE;
  // Zero sizes pass this check. Only negative sizes, or a blend operation other than AC_SRC_OVER,
  // are rejected.
  if (wDest < 0 || hDest < 0 || wSrc < 0 || hSrc < 0 || ftn.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECTL dest{xoriginDest, yoriginDest, xoriginDest + wDest, yoriginDest + hDest};
  RECTL source{xoriginSrc, yoriginSrc, xoriginSrc + wSrc, yoriginSrc + hSrc};
  BLENDOBJ blend{ftn};
  return call_alphablend(*dc, src, &dest, &source, &blend);
}

BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  // Modes up to GRADIENT_FILL_TRIANGLE are accepted. The vertex and mesh counts are not checked
  // here.
  if (!pVertex || !pMesh || ulMode > GRADIENT_FILL_TRIANGLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return call_gradientfill(*dc, pVertex, nVertex, pMesh, nMesh, ulMode);
}

BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                    int yoriginSrc, int wSrc, int hSrc, UINT crTransparent) {
  DC* dc = dc_from(hdcDest);
  SURFOBJ* src = dc ? source_of(hdcSrc) : nullptr;
  if (!src) return FALSE;
  // The destination may be empty, but the source must have a positive width and height.
  if (wDest < 0 || hDest < 0 || wSrc <= 0 || hSrc <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECTL dest{xoriginDest, yoriginDest, xoriginDest + wDest, yoriginDest + hDest};
  RECTL source{xoriginSrc, yoriginSrc, xoriginSrc + wSrc, yoriginSrc + hSrc};
  // Only the low 24 bits of the colour are kept, so the top byte of the COLORREF plays no part in
  // matching.
  return call_transparentblt(*dc, src, &dest, &source, crTransparent & 0xFFFFFF);
}

BOOL PlgBlt(HDC hdcDest, const POINT* lpPoint, HDC hdcSrc, int xSrc, int ySrc, int width, int height, HBITMAP hbmMask,
            int xMask, int yMask) {
  DC* dc = dc_from(hdcDest);
  SURFOBJ* src = dc ? source_of(hdcSrc) : nullptr;
  if (!src) return FALSE;
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SURFOBJ* mask = nullptr;
  if (hbmMask) {
    // A mask handle that is not a bitmap fails the call. Without a mask handle, neither a mask nor
    // a mask offset is passed.
    auto* bitmap = object_as<BitmapObject>(reinterpret_cast<HGDIOBJ>(hbmMask), OBJ_BITMAP);
    if (!bitmap) return FALSE;
    mask = bitmap->surface;
  }
  POINTFIX points[3];
  // Each point is multiplied by 16 into 28.4 fixed point, so (3, 5) becomes (48, 80).
  for (int i = 0; i < 3; ++i) points[i] = POINTFIX{lpPoint[i].x * 16, lpPoint[i].y * 16};
  RECTL source{xSrc, ySrc, xSrc + width, ySrc + height};
  POINTL mask_at{xMask, yMask};
  return call_plgblt(*dc, src, mask, points, &source, mask ? &mask_at : nullptr);
}
