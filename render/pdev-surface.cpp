// The device's three card rasters (drawing, text and scratch surfaces) and the lookup
// of the device record behind a surface the engine hands to an entry point.
#include <cstring>
#include <initializer_list>

#include "platform/base/win32-errors.h"
#include "render/pdev.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

void fill_white(HSURF surface) {
  if (SURFOBJ* so = EngLockSurface(surface)) {
    std::memset(so->pvBits, 255, so->cjBits);
    EngUnlockSurface(so);
  }
}

// A white card raster in the device's orientation (not cleared to zero first, as it
// is filled at once); NULL when the engine has none.
HSURF create_card_surface(const PDEV* pdev) {
  SIZEL size = pdev->Landscape ? SIZEL{kCardLong, kCardShort} : SIZEL{kCardShort, kCardLong};
  HSURF surface = reinterpret_cast<HSURF>(EngCreateBitmap(size, 3 * size.cx, BMF_24BPP, BMF_NOZEROINIT, nullptr));
  if (surface)
    fill_white(surface);
  else
    dbg_print("<FF0000>DrvEnableSurface: EngCreateBitmap() failed");
  return surface;
}

void delete_surfaces(PDEV* pdev) {
  for (HSURF* s : {&pdev->hsurfScratch, &pdev->hsurfText, &pdev->hsurf}) {
    if (*s) EngDeleteSurface(*s);
    *s = nullptr;
  }
}

}  // namespace

PDEV* pdev_from_surface(SURFOBJ* pso) {
  auto* pdev = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
  if (!pdev || std::memcmp(pdev->BegID, "Plot", 4) != 0 || pdev->SizePDEV != sizeof(PDEV) ||
      std::memcmp(pdev->EndID, "PDEV", 4) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  pdev->LastSurface = pso;
  if (EngCheckAbort(pso)) {
    pdev->JobFlags |= kJobAborted;
    return nullptr;
  }
  return pdev;
}

}  // namespace orvena::render

using namespace orvena::render;

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  dbg_print("<b>DrvEnableSurface()\n");
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  pdev->hsurf = create_card_surface(pdev);
  bool ok = pdev->hsurf != nullptr;
  if (ok && !EngAssociateSurface(pdev->hsurf, pdev->hpdev, kCardHooks)) {
    dbg_print("<FF0000>DrvEnableSurface: EngAssociateSurface() failed");
    ok = false;
  }
  if (ok) ok = (pdev->hsurfText = create_card_surface(pdev)) != nullptr;
  if (ok) ok = (pdev->hsurfScratch = create_card_surface(pdev)) != nullptr;
  if (!ok) {
    delete_surfaces(pdev);
    dbg_print("<FF0000>return NULL\n");
    return nullptr;
  }
  dbg_print("<158015>return %x\n", DWORD(reinterpret_cast<UINT_PTR>(pdev->hsurf)));
  return pdev->hsurf;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  dbg_print("<b>DrvDisableSurface()\n");
  delete_surfaces(reinterpret_cast<PDEV*>(dhpdev));
  dbg_print("<158015>DrvDisableSurface(): done\n");
}
