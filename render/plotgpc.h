// The device data file (`PLOTGPC`): a 256-byte fixed part describing the device's size,
// margins, resolutions, colour information and forms, followed by SizeExtra bytes of
// variable data (initialisation data, form records, pen records).
//
// The three variable areas are located by offsets from the start of the block, as in
// the file. Because they stay relative, a copy of the whole block (the device's own
// copy) needs no rebasing; every area is checked to lie inside the block when the file
// is loaded, so readers of a validated block never leave it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/base/win32-types.h"
#include "platform/gdi/winddi.h"

namespace orvena::render {

constexpr char kPlotGpcId[4] = {'P', 'l', 'o', 't'};
constexpr WORD kPlotGpcFixedSize = 256;
constexpr WORD kFormRecordSize = 56;
constexpr WORD kPenRecordSize = 2;
constexpr int kColorInfoValues = 30;

// Flags bits.
constexpr DWORD kGpcKeepPrivateFlag = 0x1;  // no pen cap, no pens, merged modes keep private flag 0
constexpr DWORD kGpcLoadBits = 0x202;       // bits 1 and 9, set by the load without bit 0
constexpr DWORD kGpcDraftQuality = 0x8;
constexpr DWORD kGpcRollPaper = 0x80;
constexpr DWORD kGpcPaperTray = 0x100;

// One variable area: record count, record size, offset from the block's start.
struct GPCVARSIZE {
  WORD Count;
  WORD SizeEach;
  DWORD Offset;
};

struct PLOTGPC {
  char ID[4];                        // 0 "Plot"
  DWORD Version;                     // 4
  WORD cjThis;                       // 8: 256
  WORD SizeExtra;                    // 10
  char DeviceName[32];               // 12
  SIZEL DeviceSize;                  // 44: thousandths of a millimetre
  RECTL DeviceMargin;                // 52
  DWORD Flags;                       // 68
  DWORD PlotDPI[2];                  // 72: the second follows the first
  WORD RasterDPI[2];                 // 80: across, down
  WORD RopLevel;                     // 84: at most 3
  WORD MaxScale;                     // 86: at most 10000
  WORD MaxPens;                      // 88: at most 32 unless kGpcKeepPrivateFlag
  WORD MaxCopies;                    // 90
  WORD MaxPolygonPts;                // 92: below 3 means none
  WORD MaxQuality;                   // 94: at most 4
  SIZEL PaperTraySize;               // 96
  LONG ColorInfo[kColorInfoValues];  // 104: ten-thousandths
  DWORD DevicePelsDPI;               // 224
  DWORD HTPatternSize;               // 228
  GPCVARSIZE InitData;               // 232
  GPCVARSIZE Forms;                  // 240
  GPCVARSIZE Pens;                   // 248
};
static_assert(sizeof(PLOTGPC) == kPlotGpcFixedSize);
static_assert(offsetof(PLOTGPC, DeviceSize) == 44 && offsetof(PLOTGPC, Flags) == 68);
static_assert(offsetof(PLOTGPC, RasterDPI) == 80 && offsetof(PLOTGPC, PaperTraySize) == 96);
static_assert(offsetof(PLOTGPC, ColorInfo) == 104 && offsetof(PLOTGPC, DevicePelsDPI) == 224);
static_assert(offsetof(PLOTGPC, InitData) == 232 && offsetof(PLOTGPC, Pens) == 248);

// A form record of the data file (56 bytes).
struct FORMSRC {
  char Name[32];
  SIZEL Size;  // height 0: variable length (roll paper)
  RECTL Margin;
};
static_assert(sizeof(FORMSRC) == kFormRecordSize);

// The size of the whole block: the fixed part and the variable data.
inline SIZE_T plotgpc_size(const PLOTGPC* gpc) { return SIZE_T(gpc->cjThis) + gpc->SizeExtra; }

// Form i of a validated block (i below Forms.Count), copied out: the records need not
// be aligned in the block.
FORMSRC plotgpc_form(const PLOTGPC* gpc, WORD index);

// Reads and validates a data file; the block is freed with LocalFree.
PLOTGPC* ReadPlotGPCFromFile(LPCWSTR name);
// The same from an open stream (the file's whole content from its start).
PLOTGPC* read_plotgpc_stream(std::FILE* file);

// Applies the load rules to a block in place; FALSE when its id or size is wrong.
BOOL ValidatePlotGPC(PLOTGPC* gpc);

// Checks every form against the device; invalid forms are removed, the later ones move
// up. Forms points at the block's form area. FALSE when any form was removed.
BOOL ValidateFormSrc(GPCVARSIZE* forms, BYTE* block, SIZEL device, BOOL roll_allowed);

}  // namespace orvena::render
