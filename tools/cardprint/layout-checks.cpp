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
// The printer reads a track's data as one word of its command: a blank splits it and
// the printer refuses the whole job (error 103), so it is refused here first.
std::string track_data_problem(const std::string& data) {
  if (data.size() > kMaxTrackCharacters)
    return "holds " + std::to_string(data.size()) + " characters; a track holds at most " +
           std::to_string(kMaxTrackCharacters);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto u = static_cast<unsigned char>(data[i]);
    if (u == ' ')
      return "holds a blank at character " + std::to_string(i + 1) +
             ", which the printer refuses (a track's data is one word): remove the blanks or write another "
             "separator such as '/' or '^'";
    if (u < 0x20 || u > 0x7E || u == '}')
      return "holds a character a track cannot carry at character " + std::to_string(i + 1) +
             " (printable ASCII except '}' and blanks)";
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
