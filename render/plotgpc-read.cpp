// Reading the device data file and applying the load rules to its record and forms.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/wide-string.h"
#include "platform/kernel/memory.h"
#include "render/plotgpc.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

constexpr LONG kMinExtent = 10000;         // 1 cm in thousandths of a millimetre
constexpr LONG kDefaultLength = 15240000;  // 50 feet of roll paper

// Copied whole when the file gives no colour information; DevicePelsDPI is then reset as well.
constexpr LONG kDefaultColorInfo[kColorInfoValues] = {6380, 3350,  0,     2345,  6075, 0,    1410, 932, 0,    2000,
                                                      2450, 0,     5210,  2100,  0,    4750, 5100, 0,   3127, 3290,
                                                      0,    12500, 12500, 12500, 585,  120,  0,    0,   0,    10000};

// A 32-bit result of a sum of file values (wraps as the platform's LONG would).
LONG wrap(LONGLONG value) { return static_cast<LONG>(static_cast<std::uint32_t>(value)); }

// Picks the halftone pattern size from the raster resolution: 600 gives 7, 300 gives 5, below 180
// gives 3, and 2400 or more gives 15.
DWORD default_pattern_size(DWORD resolution) {
  if (resolution >= 2400) return 15;
  if (resolution >= 1800) return 13;
  if (resolution >= 1200) return 11;
  if (resolution >= 900) return 9;
  if (resolution >= 400) return 7;
  if (resolution < 180) return 3;
  return 5;
}

// An area is used only when the file's rule accepts it and it lies in the variable data.
void check_area(GPCVARSIZE& area, bool accepted, SIZE_T block_size) {
  // A refused area becomes all zeros, so its Count is 0 and loops over it do nothing. Its offset
  // must also lie past the fixed part.
  const SIZE_T end = SIZE_T(area.Offset) + SIZE_T(area.Count) * area.SizeEach;
  if (!accepted || area.Offset < kPlotGpcFixedSize || end > block_size) area = GPCVARSIZE{};
}

// Records sit at byte offsets in the block, so they are copied in and out with memcpy.
void store_form(BYTE* block, const GPCVARSIZE& forms, WORD index, const FORMSRC& form) {
  std::memcpy(block + forms.Offset + SIZE_T(index) * kFormRecordSize, &form, sizeof form);
}

}  // namespace

// index must be below Forms.Count of a checked block; the caller gets a copy of the record.
FORMSRC plotgpc_form(const PLOTGPC* gpc, WORD index) {
  FORMSRC form;
  std::memcpy(&form, reinterpret_cast<const BYTE*>(gpc) + gpc->Forms.Offset + SIZE_T(index) * kFormRecordSize,
              sizeof form);
  return form;
}

BOOL ValidateFormSrc(GPCVARSIZE* forms, BYTE* block, SIZEL device, BOOL roll_allowed) {
  BOOL all_valid = TRUE;
  WORD index = 0;
  while (index < forms->Count) {
    FORMSRC form;
    std::memcpy(&form, block + forms->Offset + SIZE_T(index) * kFormRecordSize, sizeof form);
    // A nonzero height under 1 cm is turned into roll paper (height 0) and then judged by the roll
    // rules below.
    if (form.Size.cy != 0 && form.Size.cy < kMinExtent) {
      dbg_print("<FF0000>Invalid Form CY, make it as variable length (%ld)\n", form.Size.cy);
      form.Size.cy = 0;
    }
    const LONGLONG w = form.Size.cx, h = form.Size.cy;
    const LONGLONG length = h != 0 ? h : device.cy;
    bool invalid = false;
    // A form is kept if it fits across the device's width, or, as roll paper, along the device's
    // length. Example: on a 914400 x 15240000 device, a roll form 1000000 wide fails the first
    // test but passes the second, since 1000000 <= 15240000.
    if (!(w <= device.cx && h <= length) && !(h <= device.cx && w <= length)) {
      dbg_print("<FF0000>Invalid Form Size, too big for device to handle\n");
      invalid = true;
    }
    // After margins, at least 1 cm must remain on each axis; the height part is skipped for roll
    // forms.
    if (h != 0 && h - form.Margin.top - form.Margin.bottom < kMinExtent) {
      dbg_print("<FF0000>Invalid Form CY or top/bottom margins\n");
      invalid = true;
    }
    if (w < kMinExtent || w - form.Margin.left - form.Margin.right < kMinExtent) {
      dbg_print("<FF0000>Invalid Form CX or left/right margins\n");
      invalid = true;
    }
    if (!roll_allowed && h == 0) {
      char name[sizeof form.Name + 1] = {};
      std::memcpy(name, form.Name, sizeof form.Name);
      dbg_print("<FF0000>The device cannot handle roll paper %hs\n", name);
      invalid = true;
    }
    if (invalid) {
      dbg_print("<FF0000>ValidateFormSrc: invalid form data, (removed it)\n");
      BYTE* at = block + forms->Offset + SIZE_T(index) * kFormRecordSize;
      // Later records move down over the removed one and index does not advance, so the record now
      // in this slot is checked next.
      std::memmove(at, at + kFormRecordSize, SIZE_T(forms->Count - index - 1) * kFormRecordSize);
      --forms->Count;
      all_valid = FALSE;
      continue;
    }
    // Kept names are forced to end in a zero byte.
    form.Name[sizeof form.Name - 1] = 0;
    store_form(block, *forms, index, form);
    ++index;
  }
  // With every form removed, the whole descriptor is cleared so its Offset no longer points into
  // the block.
  if (forms->Count == 0) {
    dbg_print("<FF0000>ValidateFormSrc: NO form are valid, count = 0\n");
    *forms = GPCVARSIZE{};
  }
  return all_valid;
}

BOOL ValidatePlotGPC(PLOTGPC* gpc) {
  // This is the only failure. Every later problem is corrected in place, and the result is TRUE.
  if (std::memcmp(gpc->ID, kPlotGpcId, sizeof gpc->ID) != 0 || gpc->cjThis != kPlotGpcFixedSize) {
    dbg_print("<FF0000>ValidatePlotGPC: invalid PLOTGPC data (ID/Size)\n");
    return FALSE;
  }
  const SIZE_T block_size = plotgpc_size(gpc);
  BYTE* block = reinterpret_cast<BYTE*>(gpc);

  gpc->Flags &= 0x3FFF;
  gpc->DeviceName[sizeof gpc->DeviceName - 1] = 0;

  SIZEL& size = gpc->DeviceSize;
  const RECTL& margin = gpc->DeviceMargin;
  // Example: left and right margins of 5000 with cx 12000 leave 2000, so cx becomes 20000.
  if (LONGLONG(size.cx) - margin.left - margin.right < kMinExtent) {
    dbg_print("<FF0000>Invalid Device CX (%ld) set to default\n", size.cx);
    size.cx = wrap(LONGLONG(margin.left) + margin.right + kMinExtent);
  }
  // A height under 1 cm is taken as roll paper 50 feet long, and the margin check below then runs
  // against that length.
  if (size.cy < kMinExtent) {
    dbg_print("<FF0000>Invalid Device CY (%ld) default to 50' long\n", size.cy);
    size.cy = kDefaultLength;
  }
  if (LONGLONG(size.cy) - margin.top - margin.bottom < kMinExtent) {
    dbg_print("<FF0000>Invalid Device CY (%ld) set to default\n", size.cy);
    size.cy = wrap(LONGLONG(margin.top) + margin.bottom + kMinExtent);
  }

  // Both axes take the first resolution, so later code sees equal horizontal and vertical values.
  gpc->PlotDPI[1] = gpc->PlotDPI[0];
  gpc->RasterDPI[1] = gpc->RasterDPI[0];

  gpc->RopLevel = std::min<WORD>(gpc->RopLevel, 3);
  gpc->MaxScale = std::min<WORD>(gpc->MaxScale, 10000);
  // The 32-pen limit applies only without kGpcKeepPrivateFlag.
  if (!(gpc->Flags & kGpcKeepPrivateFlag)) gpc->MaxPens = std::min<WORD>(gpc->MaxPens, 32);
  if (gpc->MaxPolygonPts < 3) gpc->MaxPolygonPts = 0;
  gpc->MaxQuality = std::min<WORD>(gpc->MaxQuality, 4);

  // Without the tray flag, the tray size is cleared.
  if (gpc->Flags & kGpcPaperTray) {
    if (gpc->PaperTraySize.cx != size.cx && gpc->PaperTraySize.cy != size.cx) {
      dbg_print("<FF0000>Invalid PaperTraySize (%ld x %ld), Make it as DeviceSize\n", gpc->PaperTraySize.cx,
                gpc->PaperTraySize.cy);
      gpc->PaperTraySize = size;
    }
  } else {
    gpc->PaperTraySize = SIZEL{};
  }

  if (gpc->ColorInfo[11] == 0) {  // offset 148: no colour information given
    std::memcpy(gpc->ColorInfo, kDefaultColorInfo, sizeof gpc->ColorInfo);
    gpc->DevicePelsDPI = 0;
  } else if (gpc->DevicePelsDPI < 30 || gpc->DevicePelsDPI > gpc->RasterDPI[0]) {
    gpc->DevicePelsDPI = 0;
  }
  if (gpc->HTPatternSize > 15)
    gpc->HTPatternSize = default_pattern_size(std::min(gpc->RasterDPI[0], gpc->RasterDPI[1]));

  // InitData counts only as exactly one record with a nonzero record size and offset.
  check_area(gpc->InitData, gpc->InitData.Count == 1 && gpc->InitData.SizeEach && gpc->InitData.Offset, block_size);
  check_area(gpc->Forms, gpc->Forms.Count && gpc->Forms.SizeEach == kFormRecordSize && gpc->Forms.Offset, block_size);
  // The forms are checked against the corrected device size, so the device fixes above must come
  // first.
  if (gpc->Forms.Count) ValidateFormSrc(&gpc->Forms, block, size, (gpc->Flags & kGpcRollPaper) != 0);

  if (!(gpc->Flags & kGpcKeepPrivateFlag)) gpc->Flags |= kGpcLoadBits;

  // Pens count only without kGpcKeepPrivateFlag and with the expected record size.
  check_area(gpc->Pens,
             !(gpc->Flags & kGpcKeepPrivateFlag) && gpc->Pens.Count && gpc->Pens.SizeEach == kPenRecordSize &&
                 gpc->Pens.Offset,
             block_size);
  // A refused pen area has Count 0 and skips this loop. Any colour index above 10 is rewritten as
  // 0 in the block.
  for (WORD i = 0; i < gpc->Pens.Count; ++i) {
    BYTE* at = block + gpc->Pens.Offset + SIZE_T(i) * kPenRecordSize;
    WORD index;
    std::memcpy(&index, at, sizeof index);
    if (index > 10) {
      dbg_print("<FF0000>Invalid ColorIndex (%ld), set to default\n", DWORD(index));
      index = 0;
      std::memcpy(at, &index, sizeof index);
    }
  }
  return TRUE;
}

PLOTGPC* read_plotgpc_stream(std::FILE* file) {
  PLOTGPC fixed;
  // The fixed part is read and its ID and size checked before any allocation sized from the file's
  // data.
  if (std::fread(&fixed, 1, sizeof fixed, file) != sizeof fixed) {
    dbg_print("<FF0000>ReadPlotGPCFromFile: Read data file failed\n");
    return nullptr;
  }
  if (std::memcmp(fixed.ID, kPlotGpcId, sizeof fixed.ID) != 0 || fixed.cjThis != kPlotGpcFixedSize) {
    dbg_print("<FF0000>ReadPlotGPCFromFile: invalid data file\n");
    return nullptr;
  }
  const SIZE_T total = plotgpc_size(&fixed);
  // LPTR zero-fills the block before the fixed part and the variable data are copied in.
  auto* gpc = static_cast<PLOTGPC*>(LocalAlloc(LPTR, total));
  if (!gpc) {
    dbg_print("<FF0000>ReadPlotGPCFromFile: allocate memory (%lu bytes) failed\n", DWORD(total));
    return nullptr;
  }
  *gpc = fixed;
  // A file with no variable data is refused, the same as a short read.
  if (fixed.SizeExtra == 0 ||
      std::fread(reinterpret_cast<BYTE*>(gpc) + sizeof fixed, 1, fixed.SizeExtra, file) != fixed.SizeExtra) {
    dbg_print("<FF0000>ReadPlotGPCFromFile: read variable size data failed\n");
    LocalFree(gpc);
    return nullptr;
  }
  // On any failure the block is freed. On success the caller owns it and frees it with LocalFree,
  // as the cache does.
  if (!ValidatePlotGPC(gpc)) {
    LocalFree(gpc);
    return nullptr;
  }
  return gpc;
}

PLOTGPC* ReadPlotGPCFromFile(LPCWSTR name) {
  // The name is converted to UTF-8 for fopen, and once opened the file is closed on every path.
  std::FILE* file = std::fopen(utf16_to_utf8(name).c_str(), "rb");
  if (!file) {
    dbg_print("<FF0000>ReadPlotGPCFromFile: Open data file failed\n");
    return nullptr;
  }
  PLOTGPC* gpc = read_plotgpc_stream(file);
  std::fclose(file);
  return gpc;
}

}  // namespace orvena::render
