// The card settings of a queue against a layout, read before anything is drawn: a back
// side needs double-sided printing, magnetic data needs magnetic encoding.
#pragma once

#include <string>

#include "tools/cardprint/card-layout.h"

namespace orvena::cardprint {

// Option bits of the queue's card settings that a layout may need.
struct QueueCardOptions {
  bool double_sided = false;
  bool magnetic = false;
};

// false with a message naming the setting to change (and the command that changes it)
// when the layout needs an option the queue has off.
bool layout_fits_options(const CardLayout& layout, const QueueCardOptions& options, const std::string& queue,
                         std::string& error);

// Reads the queue's card settings (stored, or the driver's defaults) and checks the
// layout against them. A queue whose driver is not the card driver has no card settings
// and takes any layout.
bool layout_fits_queue(const CardLayout& layout, const std::string& queue, std::string& error);

}  // namespace orvena::cardprint
