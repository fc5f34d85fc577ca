// The card extras a job asks for through our own job attributes: data for the three
// magnetic tracks and a chip kind. They become the marker texts a Windows application
// draws, so the driver's own parsers take them out of the drawing.
#pragma once

#include <string>
#include <vector>

#include "tools/cardprint/card-layout.h"

namespace orvena::ipp {

// The attribute names (text for the tracks, a keyword for the chip).
inline constexpr const char* kTrackAttributes[3] = {"orvena-magnetic-track-1", "orvena-magnetic-track-2",
                                                    "orvena-magnetic-track-3"};
inline constexpr const char* kChipAttribute = "orvena-chip";
// The chip keywords; "none" asks for no chip.
inline constexpr const char* kChipKeywords[3] = {"none", "contact", "contactless"};

// True for the name of one of our card attributes.
bool is_card_extra(const std::string& name);

// Adds the item one attribute asks for to items (an empty track or "none" adds
// nothing). False, with why in error, for a value the card cannot carry.
bool add_card_extra(const std::string& name, const std::string& value,
                    std::vector<orvena::cardprint::LayoutItem>& items, std::string& error);

}  // namespace orvena::ipp
