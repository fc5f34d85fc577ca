// Tests of the magnetic tracks' character sets and lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlang/track-data.h"

namespace orvena::cardlang {
namespace {

// Checks track_data_problem against each track's alphabet and length. Data that fits gives an
// empty string; anything else gives a message, of which each case holds a distinctive part.
// Positions count from 1, a blank is named in words, printable characters are quoted, other bytes
// are shown in hex, and track numbers outside 1 to 3 are refused.
TEST(TrackData, EachTrackTakesItsAlphabetUpToItsLength) {
  struct Case {
    int track;
    std::string data;
    std::string problem;  // a part of the message; empty: the data fits
  };
  // Lengths are tried at each limit and one past it: 79, 40 and 107 fit, while 80, 41 and 108 do
  // not. In "caf\xc3\xa9" the lowercase 'c' is reported before the UTF-8 bytes are reached.
  const std::vector<Case> cases{
      {1, "%B1234^ADA/LOVELACE^?", ""},
      {1, std::string(79, 'A'), ""},
      {1, std::string(80, 'A'), "track 1 holds at most 79 characters, not 80"},
      {1, "ADA LOVELACE", "track 1 cannot take a blank (character 4)"},
      {1, "Ada", "track 1 cannot take 'd' (character 2); it takes only capital letters"},
      {1, "AB{C", "cannot take '{' (character 3)"},
      {2, ";1234567890123456=2512?", ""},
      {2, std::string(40, '9'), ""},
      {2, std::string(41, '9'), "track 2 holds at most 40 characters, not 41"},
      {2, "12A4", "track 2 cannot take 'A' (character 3); it takes only digits and the signs : ; < = > ?"},
      {2, "12/4", "cannot take '/' (character 3)"},
      {3, std::string(107, '0'), ""},
      {3, std::string(108, '0'), "track 3 holds at most 107 characters, not 108"},
      {3, "12\r", "track 3 cannot take the byte 0x0D (character 3)"},
      {3, "1\x1b", "the byte 0x1B (character 2)"},
      {3, "caf\xc3\xa9", "track 3 cannot take 'c' (character 1)"},
      {1, "CAF\xc3\x89", "the byte 0xC3 (character 4)"},
      {4, "1", "there is no track 4"},
      {0, "1", "there is no track 0"},
  };
  for (const Case& c : cases) {
    const std::string problem = track_data_problem(c.track, c.data);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << "track " << c.track << ": " << c.data;
    } else {
      // Only a part of the message has to appear, so the wording around it can change without
      // breaking a case.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace orvena::cardlang
