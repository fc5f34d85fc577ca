// A printer driver for tests only: hooks all thirteen drawing calls on a 1004 x 640
// surface, records every entry point with what it received (test_driver_log), draws
// through the engine's renderers, and writes one line per page and per document end
// to the job with WritePrinter. Glyph-index text is translated back to characters
// with the desktop calls a real driver makes.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/gdi/winddi.h"

namespace {

// Guards g_log, which record appends to and test_driver_log drains.
std::mutex g_lock;
std::string g_log;

void record(const std::string& line) {
  std::lock_guard guard(g_lock);
  g_log += line + "\n";
}

// The # flag adds 0x only to nonzero values, so hex(255) is "0xff" but hex(0) is "0".
std::string hex(unsigned long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%#lx", v);
  return text;
}

// One record per enabled device. TestEnablePDEV allocates it, its address serves as the engine's
// DHPDEV, and TestDisablePDEV frees it.
struct TestPdev {
  HDEV hdev = nullptr;
  HSURF hsurf = nullptr;
  HANDLE printer = nullptr;
  HPALETTE palette = nullptr;  // the device's default palette, the driver's own
  DWORD job = 0;
  // Counts pages over the record's whole life. StartDoc does not reset it, so a second document on
  // the same device continues the numbering.
  int pages = 0;
};

// Gets the record back through the surface's dhpdev. Returns null when there is no surface.
TestPdev* pdev_of(SURFOBJ* pso) { return pso ? reinterpret_cast<TestPdev*>(pso->dhpdev) : nullptr; }

// Sends the bytes of text without a terminator.
void write_job(TestPdev* pdev, const std::string& text) {
  DWORD written = 0;
  WritePrinter(pdev->printer, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), &written);
}

// Glyph -> character for the font, through a screen DC as the card driver does it.
std::u16string translate(FONTOBJ* pfo, const STROBJ* str) {
  IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
  XFORML m{};
  // Falls back to a marker text when the font has no metrics or the transform query returns all
  // ones.
  if (!ifi || XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(pfo), &m) == 0xFFFFFFFF) return u"<no metrics>";
  LOGFONTW lf{};
  // The length of the transform's second column is the vertical scale. With eM21 = 0 and eM22 =
  // 0.01 the scale is 0.01.
  double scale = std::sqrt(static_cast<double>(m.eM21) * m.eM21 + static_cast<double>(m.eM22) * m.eM22);
  // Em height in points, rounded, then integer-divided by the font's vertical resolution. For
  // example 2048 units × 0.01 × 72 = 1474.56, which rounds to 1475, and 1475 / 300 gives 4.
  lf.lfHeight = static_cast<LONG>(std::trunc(ifi->fwdUnitsPerEm * scale * 72 + 0.5)) / pfo->sizLogResPpi.cy;
  lf.lfWeight = ifi->usWinWeight;
  lf.lfItalic = (ifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
  lf.lfCharSet = ifi->jWinCharSet;
  lf.lfPitchAndFamily = ifi->jWinPitchAndFamily;
  // The family name sits at a byte offset from the start of the metrics record.
  const WCHAR* family = reinterpret_cast<const WCHAR*>(reinterpret_cast<BYTE*>(ifi) + ifi->dpwszFamilyName);
  wide_copy(lf.lfFaceName, LF_FACESIZE, family);
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontIndirectW(&lf);
  // The old object is reselected before DeleteObject, so the font is never deleted while it is
  // selected.
  HGDIOBJ old = SelectObject(screen, font);
  std::map<WORD, WCHAR> table;
  // The first call only sizes the buffer. When it returns 0 the table stays empty and every glyph
  // becomes U+007F.
  DWORD size = GetFontUnicodeRanges(screen, nullptr);
  std::vector<BYTE> buffer(size);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  if (size && GetFontUnicodeRanges(screen, set)) {
    // Indexes the ranges in the raw buffer the second call filled, which holds cRanges entries.
    const auto* ranges = reinterpret_cast<const WCRANGE*>(buffer.data() + offsetof(GLYPHSET, ranges));
    for (DWORD r = 0; r < set->cRanges; ++r)
      for (USHORT i = 0; i < ranges[r].cGlyphs; ++i) {
        WCHAR ch = static_cast<WCHAR>(ranges[r].wcLow + i);
        WORD glyph = 0;
        // Asks each covered character for its glyph. emplace keeps the first character that maps
        // to a glyph, in range order and then ascending code order.
        if (GetGlyphIndicesW(screen, &ch, 1, &glyph, 0) == 1) table.emplace(glyph, ch);
      }
  }
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  std::u16string text;
  for (ULONG i = 0; i < str->cGlyphs; ++i) {
    auto it = table.find(static_cast<WORD>(str->pwszOrg[i]));
    // Unknown glyphs become U+007F, so the text always has cGlyphs characters.
    text += it == table.end() ? u'\x7f' : it->second;
  }
  return text;
}

DHPDEV TestEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                      ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                      HANDLE hDriver) {
  // copies is -1 when the engine passes no device mode.
  record("DrvEnablePDEV device=" + utf16_to_utf8(pwszDeviceName) + " output=" + utf16_to_utf8(pwszLogAddress) +
         " copies=" + std::to_string(pdm ? pdm->dmCopies : -1));
  GDIINFO gdi{};
  gdi.ulVersion = 0x500;
  gdi.ulTechnology = DT_RASPRINTER;
  // 1004 × 640 pixels at 300 dpi is about 3.35 × 2.13 in, which gives the 85 × 54 mm size.
  gdi.ulHorzRes = 1004, gdi.ulVertRes = 640, gdi.ulHorzSize = 85, gdi.ulVertSize = 54;
  gdi.cBitsPixel = 24, gdi.cPlanes = 1, gdi.ulNumColors = 0x1000000;
  gdi.ulLogPixelsX = gdi.ulLogPixelsY = 300;
  gdi.szlPhysSize = SIZEL{1004, 640};
  // Copies only as many bytes as the engine's buffer holds, so a shorter buffer receives a prefix
  // of the record.
  std::memcpy(pdevcaps, &gdi, std::min<ULONG>(cjCaps, sizeof gdi));
  DEVINFO info{};
  info.iDitherFormat = BMF_24BPP;
  // The driver creates this palette and keeps it in the record, and TestDisablePDEV deletes it.
  info.hpalDefault = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  std::memcpy(pdi, &info, std::min<ULONG>(cjDevInfo, sizeof info));
  // Leaves every pattern slot empty.
  if (phsurfPatterns) std::memset(phsurfPatterns, 0, cPat * sizeof(HSURF));
  auto* pdev = new TestPdev;
  pdev->printer = hDriver;
  pdev->hdev = hdev;
  pdev->palette = info.hpalDefault;
  return reinterpret_cast<DHPDEV>(pdev);
}

void TestCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  record("DrvCompletePDEV");
  // Replaces the hdev from EnablePDEV with the engine's final one, which TestEnableSurface then
  // associates with.
  reinterpret_cast<TestPdev*>(dhpdev)->hdev = hdev;
}

HSURF TestEnableSurface(DHPDEV dhpdev) {
  record("DrvEnableSurface");
  auto* pdev = reinterpret_cast<TestPdev*>(dhpdev);
  // The row width is 3 bytes × 1004 = 3012 for 24 bits per pixel.
  HBITMAP bitmap = EngCreateBitmap(SIZEL{1004, 640}, 3 * 1004, BMF_24BPP, 0, nullptr);
  pdev->hsurf = reinterpret_cast<HSURF>(bitmap);
  // The hook mask decides which drawing calls reach the functions below rather than the engine
  // alone.
  if (!EngAssociateSurface(pdev->hsurf, pdev->hdev, 0x3A5EF)) return nullptr;
  SURFOBJ* so = EngLockSurface(pdev->hsurf);
  // All 0xFF bytes make the page white, the same state SendPage restores.
  std::memset(so->pvBits, 0xFF, so->cjBits);
  EngUnlockSurface(so);
  return pdev->hsurf;
}

void TestDisableSurface(DHPDEV dhpdev) {
  record("DrvDisableSurface");
  // Deletes the bitmap made by TestEnableSurface.
  EngDeleteSurface(reinterpret_cast<TestPdev*>(dhpdev)->hsurf);
}

void TestDisablePDEV(DHPDEV dhpdev) {
  record("DrvDisablePDEV");
  auto* pdev = reinterpret_cast<TestPdev*>(dhpdev);
  // After this the DHPDEV must not reach any entry point.
  if (pdev->palette) EngDeletePalette(pdev->palette);
  delete pdev;
}

BOOL TestStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  record("DrvStartDoc " + utf16_to_utf8(pwszDocName) + " job=" + std::to_string(dwJobId));
  // The job id stays in the record for later calls.
  pdev_of(pso)->job = dwJobId;
  return TRUE;
}

BOOL TestStartPage(SURFOBJ* pso) {
  // The abort state is logged as 0 or 1, so tests can see a cancel between pages.
  record("DrvStartPage abort=" + std::to_string(EngCheckAbort(pso)));
  return TRUE;
}

BOOL TestSendPage(SURFOBJ* pso) {
  TestPdev* pdev = pdev_of(pso);
  // A checksum of the page raster, so the job shows what was drawn.
  unsigned long sum = 0;
  const BYTE* bits = static_cast<const BYTE*>(pso->pvBits);
  // The checksum is sum × 31 + byte over the whole bits block, wrapping on overflow. The bytes 1
  // then 2 give (1 × 31) + 2 = 33, logged as 0x21.
  for (ULONG i = 0; i < pso->cjBits; ++i) sum = sum * 31 + bits[i];
  record("DrvSendPage");
  // ++ runs first, so the first page writes "page 1 <checksum>".
  write_job(pdev, "page " + std::to_string(++pdev->pages) + " " + hex(sum & 0xFFFFFFFF) + "\n");
  // Repaints the page white so the next page checksums only its own drawing.
  std::memset(pso->pvBits, 0xFF, pso->cjBits);
  return TRUE;
}

BOOL TestEndDoc(SURFOBJ* pso, FLONG fl) {
  record("DrvEndDoc fl=" + std::to_string(fl) + " abort=" + std::to_string(EngCheckAbort(pso)));
  // An aborted document gets no end line.
  if (!(fl & ED_ABORTDOC)) write_job(pdev_of(pso), "end\n");
  return TRUE;
}

ULONG TestEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG, PVOID) {
  record("DrvEscape " + std::to_string(iEsc) + " in=" + std::to_string(cjIn));
  // memcpy reads the asked escape from a buffer that may be unaligned. The comparison yields 1 for
  // the three escapes handled here and 0 otherwise.
  if (iEsc == QUERYESCSUPPORT && cjIn >= sizeof(DWORD)) {
    DWORD asked;
    std::memcpy(&asked, pvIn, sizeof asked);
    return asked == PASSTHROUGH || asked == SETCOPYCOUNT || asked == QUERYESCSUPPORT;
  }
  // The data starts with a 2-byte length. At most cjIn - 2 bytes are written, but the declared
  // length is returned. For cjIn 5 and length 10, 3 bytes go to the job and 10 is returned.
  if (iEsc == PASSTHROUGH && cjIn >= 2) {
    const char* data = static_cast<const char*>(pvIn);
    WORD length;
    std::memcpy(&length, data, 2);
    write_job(pdev_of(pso), std::string(data + 2, std::min<ULONG>(length, cjIn - 2)));
    return length;
  }
  // SETCOPYCOUNT succeeds without reading its input. Any other escape returns 0.
  return iEsc == SETCOPYCOUNT ? 1 : 0;
}

BOOL TestBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  // Each hook records its call and then draws through the matching engine renderer with the same
  // arguments, so the page checksum reflects what was drawn. A missing brush logs colour 0.
  record("DrvBitBlt rop4=" + hex(rop4) + " colour=" + hex(pbo ? pbo->iSolidColor : 0));
  return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL TestCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  record("DrvCopyBits");
  return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL TestStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                    ULONG iMode) {
  record("DrvStretchBlt mode=" + std::to_string(iMode));
  return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

BOOL TestStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                       ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  record("DrvStretchBltROP rop4=" + hex(rop4) + " mode=" + std::to_string(iMode));
  return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo,
                          rop4);
}

BOOL TestTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  std::string line = "DrvTextOut glyphs=" + std::to_string(pstro->cGlyphs) + " accel=" + hex(pstro->flAccel) +
                     " colour=" + hex(pboFore ? pboFore->iSolidColor : 0);
  // Family and weight are logged only when the font has metrics.
  if (IFIMETRICS* ifi = FONTOBJ_pifi(pfo)) {
    const WCHAR* family = reinterpret_cast<const WCHAR*>(reinterpret_cast<BYTE*>(ifi) + ifi->dpwszFamilyName);
    line += " family=" + utf16_to_utf8(family) + " weight=" + std::to_string(ifi->usWinWeight);
  }
  std::u16string text =
      (pstro->flAccel & SO_GLYPHINDEX_TEXT) ? translate(pfo, pstro) : std::u16string(pstro->pwszOrg, pstro->cGlyphs);
  record(line + " text=" + utf16_to_utf8(text));
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL TestStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                    LINEATTRS* plineattrs, MIX mix) {
  record("DrvStrokePath");
  return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL TestFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                  FLONG flOptions) {
  record("DrvFillPath options=" + std::to_string(flOptions));
  return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL TestStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                           LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                           FLONG flOptions) {
  record("DrvStrokeAndFillPath");
  return EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
}

BOOL TestLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
                MIX mix) {
  record("DrvLineTo");
  return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL TestAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                    BLENDOBJ* pBlendObj) {
  // Logs the constant source alpha of the blend.
  record("DrvAlphaBlend alpha=" + std::to_string(pBlendObj->BlendFunction.SourceConstantAlpha));
  return EngAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL TestGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                      ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  record("DrvGradientFill mode=" + std::to_string(ulMode));
  return EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
}

BOOL TestTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                        ULONG iTransColor, ULONG ulReserved) {
  record("DrvTransparentBlt colour=" + hex(iTransColor));
  return EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL TestPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  record("DrvPlgBlt");
  return EngPlgBlt(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
}

// Casts each typed function to the generic PFN. The engine calls the entry through the type its
// index implies, so an entry filed under the wrong index is called with the wrong signature.
template <typename F>
PFN entry(F f) {
  return reinterpret_cast<PFN>(f);
}

// 23 entries, of which 13 are drawing hooks. DrvDisableDriver is not listed here because it is
// exported by name.
DRVFN g_table[] = {
    {INDEX_DrvEnablePDEV, entry(TestEnablePDEV)},
    {INDEX_DrvCompletePDEV, entry(TestCompletePDEV)},
    {INDEX_DrvDisablePDEV, entry(TestDisablePDEV)},
    {INDEX_DrvEnableSurface, entry(TestEnableSurface)},
    {INDEX_DrvDisableSurface, entry(TestDisableSurface)},
    {INDEX_DrvSendPage, entry(TestSendPage)},
    {INDEX_DrvStartPage, entry(TestStartPage)},
    {INDEX_DrvStartDoc, entry(TestStartDoc)},
    {INDEX_DrvEndDoc, entry(TestEndDoc)},
    {INDEX_DrvEscape, entry(TestEscape)},
    {INDEX_DrvBitBlt, entry(TestBitBlt)},
    {INDEX_DrvCopyBits, entry(TestCopyBits)},
    {INDEX_DrvFillPath, entry(TestFillPath)},
    {INDEX_DrvStretchBlt, entry(TestStretchBlt)},
    {INDEX_DrvStrokeAndFillPath, entry(TestStrokeAndFillPath)},
    {INDEX_DrvStrokePath, entry(TestStrokePath)},
    {INDEX_DrvTextOut, entry(TestTextOut)},
    {INDEX_DrvAlphaBlend, entry(TestAlphaBlend)},
    {INDEX_DrvGradientFill, entry(TestGradientFill)},
    {INDEX_DrvLineTo, entry(TestLineTo)},
    {INDEX_DrvStretchBltROP, entry(TestStretchBltROP)},
    {INDEX_DrvTransparentBlt, entry(TestTransparentBlt)},
    {INDEX_DrvPlgBlt, entry(TestPlgBlt)},
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  // The call is logged even when the buffer size check below rejects it.
  record("DrvEnableDriver " + hex(iEngineVersion));
  if (cj < sizeof(DRVENABLEDATA)) return FALSE;
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  pded->c = sizeof g_table / sizeof g_table[0];
  // The table is static, so it stays valid for as long as the library is mapped.
  pded->pdrvfn = g_table;
  return TRUE;
}

// Only records the call. The record outlives the engine's unload because the test holds its own
// reference to the library.
__attribute__((visibility("default"))) void DrvDisableDriver() { record("DrvDisableDriver"); }

// What the driver saw since the last call (and forgets it).
__attribute__((visibility("default"))) const char* test_driver_log() {
  // The returned pointer stays valid until the next call overwrites this copy.
  static std::string copy;
  std::lock_guard guard(g_lock);
  copy = std::move(g_log);
  // A moved-from string has an unspecified value, so clear guarantees the record starts empty.
  g_log.clear();
  return copy.c_str();
}
}
