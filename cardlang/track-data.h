// What the three tracks of a magnetic stripe can carry: track 1 the 6-bit alphabet
// (capital letters, digits, signs), tracks 2 and 3 the 4-bit one (digits and six signs),
// at most 79, 40 and 107 characters. A blank never goes on a track: track data travels
// as one parameter token. The manager checks what the user typed before sending it and
// the virtual printer refuses what a real stripe cannot hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvena::cardlang {

inline constexpr int kTrackCount = 3;

struct TrackFormat {
  std::size_t capacity;  // characters the track holds
  char first, last;      // the range of characters it takes
  const char* takes;     // that range in words, for messages
};

// The format of track 1, 2 or 3.
const TrackFormat& track_format(int track);

// Empty when data fits the track (1 to 3); else what is wrong, in words for the user:
// the first character the track cannot take with its position (from 1), or the length.
std::string track_data_problem(int track, std::string_view data);

}  // namespace orvena::cardlang
