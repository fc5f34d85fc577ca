// The checks that card data from any source (layout files, IPP job attributes) passes
// before it is drawn as marker text.
#include "tools/cardprint/card-layout.h"

namespace orvena::cardprint {

namespace {

// A magnetic track holds at most this many characters; the driver drops further ones.
constexpr std::size_t kMaxTrackCharacters = 127;

}  // namespace

// The data travels as text between the track's markers, so it cannot hold the end
// marker, and the driver's parser compares single bytes, so it must be plain ASCII.
std::string track_data_problem(const std::string& data) {
  if (data.size() > kMaxTrackCharacters)
    return "holds " + std::to_string(data.size()) + " characters; a track holds at most " +
           std::to_string(kMaxTrackCharacters);
  for (char c : data) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '}') return "holds a character a track cannot carry (printable ASCII except '}')";
  }
  return {};
}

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
