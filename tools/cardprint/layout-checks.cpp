// The chip kinds card data from any source (layout files, IPP job attributes) may name;
// track data is checked by the card language's rules of what a stripe holds.
#include "tools/cardprint/card-layout.h"

namespace orvena::cardprint {

bool chip_kind(const std::string& name, ChipItem::Kind& kind) {
  if (name == "contact")
    kind = ChipItem::Kind::contact;
  else if (name == "contactless")
    kind = ChipItem::Kind::contactless;
  else
    return false;
  return true;
}

}  // namespace orvena::cardprint
