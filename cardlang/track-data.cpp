// The magnetic tracks' character sets and lengths, and the check of track data.
#include "cardlang/track-data.h"

#include <array>
#include <cstdio>

namespace orvena::cardlang {
namespace {

// Checks text for a magnetic track in two passes: each byte must lie in the track's first to last
// range, and then the length must not pass the track's capacity, so a bad character is named even
// in data that is also too long. The ranges are ASCII runs, '!' to '_' for track 1 and '0' to '?'
// for tracks 2 and 3, so blanks, lowercase letters and any byte from 0x80 up fall outside all of
// them.
constexpr std::array<TrackFormat, kTrackCount> kFormats{{
    {79, '!', '_', "capital letters, digits and the signs ! \" # $ % & ' ( ) * + , - . / : ; < = > ? @ [ \\ ] ^ _"},
    {40, '0', '?', "digits and the signs : ; < = > ?"},
    {107, '0', '?', "digits and the signs : ; < = > ?"},
}};

// A character as the user sees it: itself when printable, else its code.
std::string shown(char c) {
  // The cast keeps bytes from 0x80 up positive, so they print as two hex digits rather than a
  // sign-extended value.
  const auto u = static_cast<unsigned char>(c);
  if (u == ' ') return "a blank";
  char text[16];
  if (u > 0x20 && u < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "the byte 0x%02X", u);
  }
  return text;
}

}  // namespace

// Track 1 is index 0. at throws std::out_of_range for numbers outside 1 to 3, which
// track_data_problem avoids by checking the number first.
const TrackFormat& track_format(int track) { return kFormats.at(static_cast<std::size_t>(track - 1)); }

std::string track_data_problem(int track, std::string_view data) {
  if (track < 1 || track > kTrackCount) return "there is no track " + std::to_string(track);
  const TrackFormat& format = track_format(track);
  const std::string name = "track " + std::to_string(track);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] < format.first || data[i] > format.last) {
      return name + " cannot take " + shown(data[i]) + " (character " + std::to_string(i + 1) + "); it takes only " +
             format.takes;
    }
  }
  if (data.size() > format.capacity) {
    return name + " holds at most " + std::to_string(format.capacity) + " characters, not " +
           std::to_string(data.size());
  }
  return {};
}

}  // namespace orvena::cardlang
