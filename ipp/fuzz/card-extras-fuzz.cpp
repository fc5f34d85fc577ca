// Fuzzes the card attribute values: the first byte picks the attribute, the rest is its
// value. An accepted track value must travel unchanged between its markers; a refused
// one must add nothing and say why.
#include <cstdint>
#include <string>

#include "ipp/card-extras.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {orvena::ipp::kTrackAttributes[0], orvena::ipp::kTrackAttributes[1],
                                       orvena::ipp::kTrackAttributes[2], orvena::ipp::kChipAttribute, "other"};
  const std::string name = kNames[data[0] % 5];
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<orvena::cardprint::LayoutItem> items;
  std::string error;
  if (orvena::ipp::add_card_extra(name, value, items, error)) {
    if (!error.empty() || items.size() > 1) __builtin_trap();
    if (!items.empty()) {
      if (const auto* track = std::get_if<orvena::cardprint::MagneticItem>(&items[0])) {
        if (track->data != value || value.find('}') != std::string::npos) __builtin_trap();
      }
    }
  } else if (error.empty() || !items.empty()) {
    __builtin_trap();
  }
  return 0;
}
