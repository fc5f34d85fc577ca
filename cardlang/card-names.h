// Card sides, panels, colour and selector numbers, card positions, and the names
// the monitor gives them in its traces and status texts.
#pragma once

#include <string_view>

namespace orvena::cardlang {

enum Side : int { kSideFront = 0, kSideBack = 1 };

// Second parameter of Prp.
enum Panel : int { kPanelYellow = 0, kPanelMagenta = 1, kPanelCyan = 2, kPanelBlack = 3, kPanelOverlay = 4 };

// Colour number of bGc.
enum Colour : int { kColourYellow = 0, kColourMagenta = 1, kColourCyan = 2 };

// Selector of bGm.
enum KovSelector : int { kSelectBlack = 0, kSelectOverlay = 1 };

// Card positions, the parameters of mCM.
enum Position : int {
  kPosFrontFeeder = 1,
  kPosFlipOver = 2,
  kPosContactStation = 3,
  kPosPrintStation = 5,
  kPosBehindPrint = 6,
  kPosOutputHopper = 7,
  kPosExitMoreCards = 61,
};

// "front" for side 0, "back" for 1.
std::string_view side_name(int side);
// The monitor's rule on a side parameter: "front" when it begins with '0', else "back".
std::string_view side_name(std::string_view side_param);

// "Yellow", "Magenta", "Cyan", "Key(Black)", "Overlay" for 0 to 4, "???" otherwise.
std::string_view panel_name(int panel);
// The same for a Prp parameter, by its first character.
std::string_view panel_name(std::string_view panel_param);

// The tracks an eMw parameter selects, as traced: "1-2-3" when it begins with '0',
// else the parameter itself.
std::string_view track_selection_text(std::string_view tracks_param);

}  // namespace orvena::cardlang
