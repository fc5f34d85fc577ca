// The magnetic-track and chip-presence marker parsers over application text.
#include "render/marker-parser.h"

#include "trace/trace.h"

namespace orvena::render {

namespace {

enum : BYTE { kMagIdle = 0, kMagStart = 1, kMagCollect = 2 };
enum : BYTE { kChipIdle = 0, kChipOpen = 1, kChipKind = 2, kChipDone = 3 };

constexpr ULONG kTrackScanEnd = 127;  // collection looks no further into one string
constexpr BYTE kTrackMax = 127;       // characters a track holds

// Characters are compared by the low byte of their UTF-16 unit.
char low_byte(WCHAR c) { return static_cast<char>(c & 0xFF); }

}  // namespace

BOOL parse_magnetic_text(PDEV* pdev, const WCHAR* text, ULONG count) {
  const char start = static_cast<char>(pdev->TrackMarks[0][0]);
  const char end = static_cast<char>(pdev->TrackMarks[3][0]);
  ULONG i = 0;
  while (i < count) {
    if (pdev->MagParse == kMagIdle) {
      while (i < count && low_byte(text[i]) != start) ++i;
      if (i < count) pdev->MagParse = kMagStart, ++i;
    } else if (pdev->MagParse == kMagStart) {
      const char c = low_byte(text[i]);
      pdev->MagCount = 0;
      if (c >= '1' && c <= '3') {
        pdev->MagTrack = static_cast<BYTE>(c - '1');
        pdev->TrackData[pdev->MagTrack][0] = 0;
        pdev->MagParse = kMagCollect;
        ++i;
      } else {
        pdev->MagParse = kMagIdle;  // not a track marker: look for the next start
      }
    } else {
      if (i > kTrackScanEnd) break;
      const char c = low_byte(text[i++]);
      char* track = pdev->TrackData[pdev->MagTrack];
      if (c == end) {
        track[pdev->MagCount] = 0;
        pdev->MagParse = kMagIdle;
        dbg_print("<808080>detected magnetic data \"%s\" for track %d\n", track, pdev->MagTrack);
        return TRUE;
      }
      // Kept terminated as it grows, so an unclosed marker never shows an older page's bytes.
      if (pdev->MagCount < kTrackMax) track[pdev->MagCount++] = c, track[pdev->MagCount] = 0;
    }
  }
  return pdev->MagParse != kMagIdle;
}

BOOL parse_chip_text(PDEV* pdev, const WCHAR* text, ULONG count) {
  for (ULONG i = 0; i < count && pdev->ChipParse != kChipDone; ++i) {
    const char c = low_byte(text[i]);
    if (c == '{' && pdev->ChipParse == kChipIdle) {
      pdev->ChipParse = kChipOpen;
    } else if ((c == '4' || c == '5') && pdev->ChipParse == kChipOpen) {
      pdev->ChipParse = kChipKind;
      pdev->ChipPending = c == '4' ? 1 : 2;
    } else if (c == '}' && pdev->ChipParse == kChipKind) {
      pdev->ChipParse = kChipDone;
    } else {
      pdev->ChipPending = 0;
      pdev->ChipParse = kChipIdle;
    }
  }
  const BOOL swallowed = pdev->ChipParse != kChipIdle;
  if (pdev->ChipParse == kChipDone) {
    pdev->ChipKind = pdev->ChipPending;
    if (pdev->ChipKind == 1)
      dbg_print("<808080>detected contact chip presence\n");
    else
      dbg_print("<808080>detected contactless chip presence\n");
    // A finished marker is applied once; the parser starts over so that later text prints.
    pdev->ChipParse = kChipIdle;
    pdev->ChipPending = 0;
  }
  return swallowed;
}

void reset_markers(PDEV* pdev) {
  for (char* track : pdev->TrackData) track[0] = 0;
  pdev->MagParse = kMagIdle;
  pdev->MagCount = 0;
  pdev->ChipParse = kChipIdle;
  pdev->ChipPending = 0;
}

}  // namespace orvena::render
