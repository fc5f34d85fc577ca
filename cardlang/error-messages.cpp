// The error-message table.
#include "cardlang/error-messages.h"

#include <array>

namespace orvena::cardlang {
namespace {

// Pairs a firmware or system error code with its fixed text.
struct Message {
  int code;
  std::string_view text;
};

// Codes rise with gaps, for example nothing between 26 and 33, so a code cannot be used as an
// array position and has to be searched for.
constexpr std::array kMessages{
    Message{1, "COMMAND ERROR"},
    Message{2, "PARAMETER ERROR"},
    Message{3, "COORDINATES ERROR"},
    Message{4, "NB PARAMETER ERROR"},
    Message{5, "FONT ERROR"},
    Message{6, "FLASH ERROR"},
    Message{7, "SECURITY_CODE"},
    Message{8, "MANUAL INSERTION ERROR"},
    Message{9, "ABSENT OPTION ERROR"},
    Message{10, "SENSOR_ERROR"},
    Message{11, "INPUT HOPPER EMPTY"},
    Message{12, "WIFI COMMUNICATION ERROR"},
    Message{13, "OUT OF RIBBON ERROR"},
    Message{14, "RIBBON DETECTION ERROR"},
    Message{15, "RIBBON PROBLEMS"},
    Message{17, "AUTH AUTH ERROR"},
    Message{18, "TAG READ ERROR"},
    Message{19, "TAG WRITE ERROR"},
    Message{20, "TAG LOCK ERROR"},
    Message{21, "TAG WRONG RIBBON ERROR"},
    Message{22, "TAG END RIBBON ERROR"},
    Message{23, "INPUT CARD ERROR IN FLIPOVER STATION"},
    Message{24, "OUTPUT CARD ERROR IN FLIPOVER STATION"},
    Message{25, "TAG PROJECT CODE ERROR"},
    Message{26, "MOVE BACK CARD ERROR IN CONTACT MODULE"},
    Message{33, "INPUT CARD ERROR IN CONTACT STATION"},
    Message{34, "OUTPUT CARD ERROR IN CONTACT STATION"},
    Message{36, "MOVE BACK CARD ERROR IN CONTACTLESS MODULE"},
    Message{43, "INPUT CARD ERROR IN MAGNETIC STATION"},
    Message{44, "OUTPUT CARD ERROR IN MAGNETIC STATION"},
    Message{46, "MOVE BACK CARD ERROR IN MAGNETIC MODULE"},
    Message{53, "INPUT CARD ERROR IN PRINT STATION"},
    Message{54, "OUTPUT CARD ERROR IN PRINT STATION"},
    Message{55, "EDGE INPUT CARD ERROR IN PRINT MODULE"},
    Message{56, "MOVE BACK CARD ERROR IN PRINT MODULE"},
    Message{57, "PRINT HEAD COVER OPEN ERROR"},
    Message{58, "TEMPERATURE ERROR IN PRINT MODULE"},
    Message{59, "HEAD TRANSPORTATION ERROR IN PRINT MODULE"},
    Message{63, "INPUT CARD ERROR IN LAMINATOR STATION"},
    Message{64, "OUTPUT CARD ERROR IN LAMINATOR STATION"},
    Message{66, "MOVE BACK CARD ERROR IN LAMINATOR MODULE"},
    Message{74, "ROTATION ERROR IN FLIP-OVER MODULE"},
    Message{75, "CONTACT ERROR IN CONTACT MODULE"},
    Message{81, "MAGNETIC CARD DETECTION ERROR IN ENCODER MODULE"},
    Message{82, "MAGNETIC CARD READING ERROR IN ENCODER MODULE"},
    Message{83, "MAGNETIC CARD WRITING ERROR IN ENCODER MODULE"},
    Message{84, "OUTPUT HOPPER FULL"},
    Message{100, "WRITE FAILURE/TIMEOUT"},
    Message{101, "READ FAILURE/TIMEOUT"},
    Message{102, "UNEXPECTED FIRMWARE ANSWER"},
    Message{103, "BAD_COMMAND"},
    Message{104, "SYSTEM_ERROR"},
    Message{105, "SWITCHED_OFF"},
    Message{106, "SPOOLER_ERROR"},
    Message{107, "CHIP ENCODING ERROR"},
    Message{108, "OPEN_HOPPER"},
};

}  // namespace

// A linear scan over the table. The first entry whose code matches wins.
std::string_view error_message(int code) {
  for (const Message& m : kMessages) {
    if (m.code == code) return m.text;
  }
  // An unknown code, such as 16, gives an empty view rather than a placeholder text.
  return {};
}

}  // namespace orvena::cardlang
