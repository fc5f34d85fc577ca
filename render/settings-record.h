// The card settings record "OrvenaData": the user's card options of a queue, 872 bytes
// little-endian, stored as one binary printer-data value and carried at the end of the
// driver's device mode. The layout is fixed: fields sit at their byte offsets.
#pragma once

#include <cstddef>

#include "platform/base/win32-types.h"

namespace orvena::render {

constexpr DWORD kSettingsSize = 872;
constexpr int kMarkerCount = 6;   // start markers of tracks 1-3, then end markers of tracks 1-3
constexpr int kMarkerChars = 20;  // 40 bytes each

// Card types.
enum CardType : DWORD { kCardGen, kCardMag, kCardContact, kCardCless, kCardMagCon, kCardMagJis2, kCardCombo };

// Ribbons of TypeOfRibbon and the per-side ribbons.
enum RibbonType : WORD { kRibbonK = 0, kRibbonYmcko = 1, kRibbonYmckok = 2, kRibbonYmc = 5, kRibbonKo = 8 };

// Option bits of Flags the driver reads.
constexpr DWORD kFlagFeedManual = 0x1;
constexpr DWORD kFlagFeedMask = 0x3;
constexpr DWORD kFlagKeepDoubleSide = 0x8;
constexpr DWORD kFlagMagnetic = 0x10;
constexpr DWORD kFlagChipMarkers = 0x80;
constexpr DWORD kFlagDoubleSided = 0x100;  // "USR_BACK"
constexpr DWORD kFlagRibbonTag = 0x200;
constexpr DWORD kFlagRibbonBits = 0xFC00;
constexpr DWORD kFlagMagneticEnable = 0x40000;
constexpr DWORD kFlagDefaults = 0x400000;

enum BlackMode : BYTE { kBlackAll = 0, kBlackText = 1, kBlackNone = 2 };
enum OverlayMode : BYTE { kOverlayDefault = 0, kOverlayNone = 1, kOverlayBitmap = 2, kOverlaySplit = 3 };

// Index of the per-side arrays.
constexpr int kFront = 0;
constexpr int kBack = 1;

struct ORVENADATA {
  WCHAR PrinterName[260];  // 0: the queue the ribbon query opens
  BYTE Unused520;          // 520
  BYTE Pad521[3];
  DWORD CardType;  // 524
  WORD Unused528;  // 528
  WORD Pad530;
  DWORD Flags;                                // 532
  BYTE InputType;                             // 536
  BYTE OutputType;                            // 537
  BYTE Unused538;                             // 538
  BYTE ChipKind;                              // 539: 0 none, 1 contact, 2 contactless
  BYTE MagHeadType;                           // 540
  BYTE Unused541[3];                          // 541
  WCHAR Markers[kMarkerCount][kMarkerChars];  // 544
  BYTE Unused784;                             // 784
  BYTE Pad785;
  WORD RibbonClass;           // 786: 0-12, from the ribbon tag
  WORD TypeOfRibbon;          // 788
  WORD TypeOfRibbonRecto;     // 790
  WORD TypeOfRibbonVerso;     // 792
  SHORT Unused794[2];         // 794
  WORD Rotate180[2];          // 798
  BYTE Sharpness[2];          // 802
  BYTE Luminosity[2];         // 804: 0-20
  BYTE Contrast[2];           // 806: 0-20
  BYTE BlackSensibility[2];   // 808: 0-15
  BYTE PolishSensibility[2];  // 810: 0-10
  BYTE BlackMode[2];          // 812
  BYTE OverlayMode[2];        // 814
  WORD Unused816;             // 816
  BYTE KDither[2];            // 818: 0-4
  BYTE AreaUnitsFront;        // 820: 1 thousandths of an inch, 0 millimetres
  BYTE Pad821;
  WORD AreaFront[4];   // 822: X0, X1, Y0, Y1
  BYTE AreaUnitsBack;  // 830
  BYTE Pad831;
  WORD AreaBack[4];    // 832
  DWORD Unused840[6];  // 840
  DWORD BlackBack;     // 864
  DWORD Unused868;     // 868
};
static_assert(sizeof(ORVENADATA) == kSettingsSize);
static_assert(offsetof(ORVENADATA, CardType) == 524 && offsetof(ORVENADATA, Flags) == 532);
static_assert(offsetof(ORVENADATA, InputType) == 536 && offsetof(ORVENADATA, MagHeadType) == 540);
static_assert(offsetof(ORVENADATA, Markers) == 544 && offsetof(ORVENADATA, RibbonClass) == 786);
static_assert(offsetof(ORVENADATA, Rotate180) == 798 && offsetof(ORVENADATA, KDither) == 818);
static_assert(offsetof(ORVENADATA, AreaFront) == 822 && offsetof(ORVENADATA, AreaBack) == 832);
static_assert(offsetof(ORVENADATA, BlackBack) == 864);

}  // namespace orvena::render
