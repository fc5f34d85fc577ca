// Trace names and the overlay mapping of a job.
#include "render/job-names.h"

#include "render/settings-record.h"
#include "trace/trace.h"

namespace orvena::render {

const char* ribbon_name(WORD ribbon) {
  switch (ribbon) {
    case kRibbonK: return "K";
    case kRibbonYmcko: return "YMCKO";
    case kRibbonYmckok: return "YMCKOK";
    case kRibbonYmc: return "YMC";
    case kRibbonKo: return "KO";
    default: return "???";
  }
}

// Any value other than kBlackAll or kBlackText, unknown ones included, is named NONE.
const char* black_mode_name(BYTE mode) { return mode == kBlackAll ? "ALL" : mode == kBlackText ? "TXT" : "NONE"; }

const char* card_name(DWORD card) {
  static const char* const names[] = {"GEN", "MAG", "CONTACT", "CLESS", "MAG_CON", "MAG_JIS2", "COMBO"};
  return card < sizeof names / sizeof names[0] ? names[card] : "???";
}

const char* overlay_setting_name(BYTE mode) {
  static const char* const names[] = {"DFLT", "NONE", "BMP", "SPLIT"};
  return mode < sizeof names / sizeof names[0] ? names[mode] : "???";
}

const char* overlay_code_name(BYTE code) {
  switch (code) {
    case kOverlayAll: return "ALL";
    case kOverlayNo: return "NO";
    case kOverlayIso: return "ISO";
    case kOverlayMagn: return "MAGN";
    case kOverlayBitmapMask: return "BITMAP";
    default: return "???";
  }
}

// Only the none, bitmap and default settings are mapped; any other setting, and the default
// setting on a card type not listed, is traced and yields kOverlayNo.
BYTE map_overlay_mode(BYTE setting, DWORD card) {
  if (setting == kOverlayNone) return kOverlayNo;
  if (setting == kOverlayBitmap) return kOverlayBitmapMask;
  // The default depends on the card, e.g. kCardMag gives kOverlayMagn while kCardMagCon,
  // kCardMagJis2 and kCardCombo give kOverlayNo.
  if (setting == kOverlayDefault) {
    switch (card) {
      case kCardGen:
      case kCardCless: return kOverlayAll;
      case kCardMag: return kOverlayMagn;
      case kCardContact: return kOverlayIso;
      case kCardMagCon:
      case kCardMagJis2:
      case kCardCombo: return kOverlayNo;
      default: break;
    }
  }
  dbg_print("<FF0000>unknown overlay mode\n");
  return kOverlayNo;
}

}  // namespace orvena::render
