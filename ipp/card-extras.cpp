// Reading our card attributes' values into magnetic and chip items.
#include "ipp/card-extras.h"

#include "cardlang/track-data.h"

namespace orvena::ipp {

// Only an exact match with one of the three track names or the chip name is true; any other
// spelling or case is false.
bool is_card_extra(const std::string& name) {
  for (const char* track : kTrackAttributes)
    if (name == track) return true;
  return name == kChipAttribute;
}

bool add_card_extra(const std::string& name, const std::string& value,
                    std::vector<orvena::cardprint::LayoutItem>& items, std::string& error) {
  for (int track = 1; track <= 3; ++track) {
    // kTrackAttributes is indexed by track - 1, so "orvena-magnetic-track-2" gives track 2 to both
    // the checker and the MagneticItem.
    if (name != kTrackAttributes[track - 1]) continue;
    // Success with items unchanged; no check is run on an empty value.
    if (value.empty()) return true;  // the track is left alone
    if (const std::string problem = orvena::cardlang::track_data_problem(track, value); !problem.empty()) {
      error = name + ": " + problem;
      return false;
    }
    items.emplace_back(orvena::cardprint::MagneticItem{track, value});
    return true;
  }
  if (name == kChipAttribute) {
    // "none" is accepted before chip_kind is asked, so it adds no item.
    if (value == "none") return true;
    orvena::cardprint::ChipItem chip;
    if (!orvena::cardprint::chip_kind(value, chip.kind)) {
      error = name + " \"" + value + "\" is not none, contact or contactless";
      return false;
    }
    items.emplace_back(chip);
    return true;
  }
  // Reached only when name matched no track and not the chip attribute.
  error = name + " is not a card attribute";
  return false;
}

}  // namespace orvena::ipp
