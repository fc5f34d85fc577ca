// Device contexts: printer DCs on a queue (CreateDCW), memory DCs, the screen DC of the
// desktop calls, DeleteDC, GetDeviceCaps and the drawing state (colours, modes).
#include <utility>

#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"

using namespace orvena::gdi;

namespace {

// Applies dc_defaults before the caller fills in the device, the bitmap and the dpi; the caller
// then registers the DC to get a handle.
std::unique_ptr<DC> new_dc(DWORD type) {
  auto dc = std::make_unique<DC>();
  dc->type = type;
  dc_defaults(*dc);
  return dc;
}

// A memory DC starts with a 1 x 1, 24-bit, top-down bitmap, so it has a target before any
// SelectObject. default_bitmap owns that bitmap, while bitmap points at whichever one is selected.
HDC memory_dc(LONG dpi) {
  auto dc = new_dc(OBJ_MEMDC);
  dc->dpi = dpi;
  dc->default_bitmap = std::make_unique<BitmapObject>();
  dc->default_bitmap->type = OBJ_BITMAP;
  dc->default_bitmap->surface = surface_create(1, 1, BMF_24BPP, BMF_TOPDOWN, nullptr);
  dc->bitmap = dc->default_bitmap.get();
  // Ownership passes to object_register, and the pointer it returns, cast to HDC, becomes the
  // handle.
  return reinterpret_cast<HDC>(object_register(std::move(dc)));
}

}  // namespace

// Only the device name is checked; the first and third arguments are ignored. A null or empty name
// fails with ERROR_INVALID_PARAMETER, and a failing device_open gives a null HDC.
HDC CreateDCW(LPCWSTR, LPCWSTR pwszDevice, LPCWSTR, const DEVMODEW* pdm) {
  if (!pwszDevice || !*pwszDevice) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Device* device = device_open(pwszDevice, pdm);
  if (!device) return nullptr;
  auto dc = new_dc(OBJ_DC);
  dc->device = device;
  // The dpi comes from the device's vertical logical pixels, or 300 when the device reports 0.
  dc->dpi = device->gdi.ulLogPixelsY ? static_cast<LONG>(device->gdi.ulLogPixelsY) : 300;
  return reinterpret_cast<HDC>(object_register(std::move(dc)));
}

// The new DC takes the dpi of the DC it is compatible with, or 96 when hdc is null; a handle that
// dc_from does not accept gives a null HDC.
HDC CreateCompatibleDC(HDC hdc) {
  LONG dpi = 96;
  if (hdc) {
    DC* like = dc_from(hdc);
    if (!like) return nullptr;
    dpi = like->dpi;
  }
  return memory_dc(dpi);
}

// Each call makes a new 96-dpi memory DC, which is why ReleaseDC deletes it.
HDC GetDC(HWND hWnd) {
  if (hWnd) {  // only the screen has a DC here: windows have no surfaces
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return memory_dc(96);
}

// DeleteDC's TRUE or FALSE is passed on as the int result.
int ReleaseDC(HWND, HDC hDC) { return DeleteDC(hDC); }

BOOL DeleteDC(HDC hdc) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  // A printer DC still inside a document has that document aborted before the DC goes.
  if (dc->device && dc->device->in_document) AbortDoc(hdc);
  // The handle is forgotten first, so it stops resolving before the device is closed and the DC is
  // freed.
  object_forget(dc);
  device_close(dc->device);
  delete dc;
  return TRUE;
}

// A printer DC answers from its device's GDIINFO; any other DC answers from its selected surface.
// An invalid handle or an unknown index gives 0.
int GetDeviceCaps(HDC hdc, int index) {
  DC* dc = dc_from(hdc);
  if (!dc) return 0;
  if (dc->device) {
    const GDIINFO& g = dc->device->gdi;
    switch (index) {
      case DRIVERVERSION: return static_cast<int>(g.ulVersion);
      case TECHNOLOGY: return static_cast<int>(g.ulTechnology);
      case HORZSIZE: return static_cast<int>(g.ulHorzSize);
      case VERTSIZE: return static_cast<int>(g.ulVertSize);
      case HORZRES: return static_cast<int>(g.ulHorzRes);
      case VERTRES: return static_cast<int>(g.ulVertRes);
      case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
      case PLANES: return static_cast<int>(g.cPlanes);
      // Above 8 bits per pixel there is no fixed colour count, so -1 is returned.
      case NUMCOLORS: return g.cBitsPixel > 8 ? -1 : static_cast<int>(g.ulNumColors);
      case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
      case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
      case ASPECTX: return static_cast<int>(g.ulAspectX);
      case ASPECTY: return static_cast<int>(g.ulAspectY);
      case ASPECTXY: return static_cast<int>(g.ulAspectXY);
      case PHYSICALWIDTH: return g.szlPhysSize.cx;
      case PHYSICALHEIGHT: return g.szlPhysSize.cy;
      case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
      case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
      case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB | RC_DI_BITMAP | RC_DIBTODEV;
      case COLORRES: return 24;
      default: return 0;
    }
  }
  // A memory or screen DC reports the size of its current target; with no target, the sizes are 0.
  const SURFOBJ* s = dc->target();
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return s ? s->sizlBitmap.cx : 0;
    case VERTRES: return s ? s->sizlBitmap.cy : 0;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return dc->dpi;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB | RC_DI_BITMAP | RC_DIBTODEV;
    default: return 0;
  }
}

// Only the low 24 bits are kept, so 0x01FF0000 is stored as 0xFF0000; the previous colour is
// returned, or CLR_INVALID for a bad handle.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  DC* dc = dc_from(hdc);
  return dc ? std::exchange(dc->text_colour, color & 0xFFFFFF) : CLR_INVALID;
}

COLORREF GetTextColor(HDC hdc) {
  DC* dc = dc_from(hdc);
  return dc ? dc->text_colour : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  DC* dc = dc_from(hdc);
  return dc ? std::exchange(dc->bk_colour, color & 0xFFFFFF) : CLR_INVALID;
}

// Any mode other than TRANSPARENT or OPAQUE is rejected with 0 and leaves the DC unchanged.
int SetBkMode(HDC hdc, int mode) {
  DC* dc = dc_from(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bk_mode, mode);
}

// Accepts modes from BLACKONWHITE to HALFTONE and records in stretch_mode_set that a mode was
// chosen explicitly.
int SetStretchBltMode(HDC hdc, int mode) {
  DC* dc = dc_from(hdc);
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  dc->stretch_mode_set = true;
  return std::exchange(dc->stretch_mode, mode);
}

int GetStretchBltMode(HDC hdc) {
  DC* dc = dc_from(hdc);
  return dc ? dc->stretch_mode : 0;
}

int SetPolyFillMode(HDC hdc, int mode) {
  DC* dc = dc_from(hdc);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  return std::exchange(dc->fill_mode, mode);
}

// The alignment value is stored without any check; GDI_ERROR means the handle was bad.
UINT SetTextAlign(HDC hdc, UINT align) {
  DC* dc = dc_from(hdc);
  return dc ? std::exchange(dc->text_align, align) : GDI_ERROR;
}
