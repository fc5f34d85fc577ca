// Names of sides, panels and track selections.
#include "cardlang/card-names.h"

#include <array>

namespace orvena::cardlang {

// Any value other than kSideFront, not only 1, names the back.
std::string_view side_name(int side) { return side == kSideFront ? "front" : "back"; }

std::string_view side_name(std::string_view side_param) {
  // An empty parameter does not begin with '0', so it is named "back".
  return side_param.starts_with('0') ? "front" : "back";
}

std::string_view panel_name(int panel) {
  static constexpr std::array<std::string_view, 5> kNames{"Yellow", "Magenta", "Cyan", "Key(Black)", "Overlay"};
  if (panel < 0 || panel >= static_cast<int>(kNames.size())) return "???";
  return kNames[static_cast<std::size_t>(panel)];
}

std::string_view panel_name(std::string_view panel_param) {
  if (panel_param.empty()) return "???";
  return panel_name(panel_param.front() - '0');
}

std::string_view track_selection_text(std::string_view tracks_param) {
  // An empty parameter is returned as it stands.
  return tracks_param.starts_with('0') ? "1-2-3" : tracks_param;
}

}  // namespace orvena::cardlang
