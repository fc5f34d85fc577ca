// The names the driver's trace gives to ribbons, black modes, card types and overlay
// modes, and the working overlay codes a job maps the overlay settings to.
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

// Working overlay codes of a job (the sides' OverlayMode after the job start).
enum OverlayCode : BYTE { kOverlayAll = 0, kOverlayNo = 1, kOverlayIso = 2, kOverlayMagn = 3, kOverlayBitmapMask = 6 };

const char* ribbon_name(WORD ribbon);         // K, YMCKO, YMCKOK, YMC, KO or ???
const char* black_mode_name(BYTE mode);       // ALL, TXT, NONE
const char* card_name(DWORD card);            // GEN ... COMBO or ???
const char* overlay_setting_name(BYTE mode);  // DFLT, NONE, BMP, SPLIT or ???
const char* overlay_code_name(BYTE code);     // ALL, NO, ISO, MAGN, BITMAP or ???

// The working code of an overlay setting on a card type; traces unknown ones.
BYTE map_overlay_mode(BYTE setting, DWORD card);

}  // namespace orvena::render
