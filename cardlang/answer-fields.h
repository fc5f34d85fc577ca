// Fields of the printer's text answers at the positions the system reads them.
//
// Every helper takes the reply as received (its terminating 0x06 included or not)
// and checks its length: a field the answer is too short to hold is absent
// (nullopt), never read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvena::cardlang {

// The reply without its one terminating 0x06.
std::string_view answer_text(std::string_view reply);
// The reply up to its first 0x06 (excluded), or all of it without one: eMr's track data.
std::string_view text_up_to_ack(std::string_view reply);
// width characters of the text from index; absent when the text is shorter.
std::optional<std::string_view> answer_field(std::string_view reply, std::size_t index, std::size_t width);

// pGSM: the card presence character at index 21.
std::optional<char> card_presence(std::string_view reply);
// pGSM: the stations' card sensors behind the feeder's, '1' where a card stands: the
// flip-over station at 28, the contact chip station at 35, the print station at 43.
// The position of a card inside (2, 3 or 5), 0 for none; absent when the answer
// does not carry the stations.
inline constexpr std::size_t kFlipOverSensorIndex = 28;
inline constexpr std::size_t kContactSensorIndex = 35;
inline constexpr std::size_t kPrintSensorIndex = 43;
std::optional<int> card_left_at(std::string_view reply);

// pGTF: the RFID tag. Digits are the character's code minus '0' (':' to '=' give 10 to 13).
struct RibbonTag {
  bool present;  // false when the answer begins with 'U'
  int ribbon;    // at index 16 after a 'U', else at 14
  int type;      // 9 characters after the ribbon digit
};
std::optional<RibbonTag> ribbon_tag(std::string_view reply);

// pGFCnt: the decimal numbers behind the first colon and behind the next one
// (blanks before the digits skipped; no digits give 0).
struct SupplyCounts {
  std::uint32_t remaining;
  std::uint32_t printed;
};
std::optional<SupplyCounts> supply_counts(std::string_view reply);

// pGSO: full when the answer begins "Outbin Full:" and the next character is '1'.
bool output_hopper_full(std::string_view reply);

// Vers 0: the configuration flag word (0x02 and 0x04 always set).
enum : std::uint32_t {
  kConfigManualFeeder = 0x01,
  kConfigAlways = 0x06,
  kConfigFlipOver = 0x08,
  kConfigMagnetic = 0x10,
  kConfigChip = 0x80,
};
std::optional<std::uint32_t> configuration_flags(std::string_view reply);
// True when the answer holds label directly followed by '1' ("Magnetic:", "Smart:").
bool answer_flag_after_label(std::string_view reply, std::string_view label);

// Vers: replaces each 0x06 of the first 64 bytes by NUL in place and returns the
// text up to the first NUL, at most 63 characters.
std::string_view version_text(std::span<char> reply);

// pLSt: the LED status number, from the decimal digits at index 12 up to the
// terminating 0x06. Absent when there are no digits, a non-digit, or more than 32 bits.
std::optional<std::uint32_t> led_status(std::string_view reply);

// pGSN: the serial number, the first 7 characters.
inline constexpr std::size_t kSerialNumberLength = 7;
std::optional<std::string_view> serial_number(std::string_view reply);

// pGCP: the standard and the advanced cleaning counters, 8 characters at 77 and 115.
struct CleaningCounters {
  std::string_view standard;
  std::string_view advanced;
};
std::optional<CleaningCounters> cleaning_counters(std::string_view reply);

// pGPST: sleep minutes at 16-17, standby minutes at 40-41, as the two characters.
struct SleepTimes {
  std::string_view sleep;
  std::string_view standby;
};
std::optional<SleepTimes> sleep_times(std::string_view reply);
// The value of a two-character decimal field; absent unless both are digits.
std::optional<int> two_digit_value(std::string_view field);

}  // namespace orvena::cardlang
