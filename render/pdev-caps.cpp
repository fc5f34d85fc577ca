// The capability records the device hands to the engine: graphics information (up to
// 304 bytes) and device information (up to 300 bytes) with the device's RGB palette.
#include <algorithm>
#include <cstring>

#include "render/pdev.h"
#include "trace/trace.h"

namespace orvena::render {

void fill_gdi_info(const PDEV* pdev, ULONG cj, ULONG* out) {
  GDIINFO info{};
  const ULONG width = pdev->Landscape ? kCardLong : kCardShort;
  const ULONG height = pdev->Landscape ? kCardShort : kCardLong;
  info.ulVersion = 0x500;
  info.ulTechnology = 2;  // raster printer
  info.ulHorzRes = width;
  info.ulVertRes = height;
  info.ulHorzSize = width * 254 / 3000;
  info.ulVertSize = height * 254 / 3000;
  info.cBitsPixel = 24;
  info.cPlanes = 1;
  info.ulNumColors = 0x1000000;
  info.ulLogPixelsX = info.ulLogPixelsY = 300;
  info.ulDACRed = info.ulDACGreen = info.ulDACBlue = 8;
  info.ulAspectX = info.ulAspectY = 300;
  info.ulAspectXY = 425;  // the smallest r with r * r >= 300 * 300 + 300 * 300
  info.xStyleStep = info.yStyleStep = info.denStyleStep = 1;
  info.szlPhysSize = SIZEL{LONG(width), LONG(height)};
  static_assert(sizeof info.ciDevice == sizeof pdev->pPlotGPC->ColorInfo);
  std::memcpy(&info.ciDevice, pdev->pPlotGPC->ColorInfo, sizeof info.ciDevice);
  info.ulHTOutputFormat = 3;
  info.flHTFlags = 6;
  std::memcpy(out, &info, std::min<ULONG>(cj, sizeof info));
}

BOOL fill_dev_info(PDEV* pdev, ULONG cj, DEVINFO* out) {
  DEVINFO info{};
  info.iDitherFormat = BMF_24BPP;
  HPALETTE palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (!palette) {
    dbg_print("<FF0000>FillDevInfo: EngCreatePalette(PAL_RGB) failed.");
    return FALSE;
  }
  if (pdev->hPalDefault) EngDeletePalette(pdev->hPalDefault);
  pdev->hPalDefault = palette;
  info.hpalDefault = palette;
  std::memcpy(out, &info, std::min<ULONG>(cj, sizeof info));
  return TRUE;
}

}  // namespace orvena::render
