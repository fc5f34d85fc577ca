// Tests of the text answer fields: positions as the system reads them, and short
// answers reported absent.
#include <gtest/gtest.h>

#include <string>

#include "cardlang/answer-fields.h"

namespace orvena::cardlang {
namespace {

using namespace std::string_literals;

// An answer with the given characters placed at their indexes, '.' elsewhere, and ACK.
std::string answer(std::size_t length, std::initializer_list<std::pair<std::size_t, std::string>> fields) {
  // Index 'length' holds the ACK: answer(22, {{21, "1"}}) has '1' at index 21 and ACK at index 22.
  std::string text(length, '.');
  for (const auto& [index, value] : fields) text.replace(index, value.size(), value);
  return text + "\x06";
}

TEST(AnswerFields, CardPresenceAtIndex21) {
  EXPECT_EQ(card_presence(answer(22, {{21, "1"}})), '1');
  // With length 21 the field's place would hold the ACK, and nothing is read from it.
  EXPECT_EQ(card_presence(answer(21, {})), std::nullopt) << "index 21 would be the ACK";
  EXPECT_EQ(card_presence(""), std::nullopt);
  // The stations' sensors: the first card found from the print station back; a short
  // answer (a printer that reports only the feeder) tells nothing.
  EXPECT_EQ(card_left_at(answer(44, {{28, "0"}, {35, "0"}, {43, "0"}})), 0);
  // The sensors sit at indexes 28, 35 and 43 and map to stations 2, 3 and 5; all three '0' give 0.
  EXPECT_EQ(card_left_at(answer(44, {{28, "1"}, {35, "0"}, {43, "0"}})), 2);
  EXPECT_EQ(card_left_at(answer(44, {{28, "0"}, {35, "1"}, {43, "0"}})), 3);
  EXPECT_EQ(card_left_at(answer(44, {{28, "0"}, {35, "0"}, {43, "1"}})), 5);
  // Too short to reach index 28, so absent rather than 0.
  EXPECT_EQ(card_left_at(answer(22, {{21, "1"}})), std::nullopt);
}

TEST(AnswerFields, RibbonTag) {
  // The "U" form: ribbon digit at index 16, type at index 25; ':' gives type 10, being one past
  // '9'.
  auto untagged = ribbon_tag(answer(30, {{0, "U"}, {16, "2"}, {25, ":"}}));
  ASSERT_TRUE(untagged);
  EXPECT_FALSE(untagged->present);
  EXPECT_EQ(untagged->ribbon, 2);
  EXPECT_EQ(untagged->type, 10);

  // The "R" form reads the ribbon at index 14 and the type at index 23, and reports the tag
  // present.
  auto tagged = ribbon_tag(answer(24, {{0, "R"}, {14, "5"}, {23, "1"}}));
  ASSERT_TRUE(tagged);
  EXPECT_TRUE(tagged->present);
  EXPECT_EQ(tagged->ribbon, 5);
  EXPECT_EQ(tagged->type, 1);

  // Each answer is one character too short for its form's type field.
  EXPECT_FALSE(ribbon_tag(answer(25, {{0, "U"}})));
  EXPECT_FALSE(ribbon_tag(answer(23, {{0, "R"}})));
  EXPECT_FALSE(ribbon_tag("\x06"));
}

TEST(AnswerFields, SupplyCountsBehindTheColons) {
  // Each count is the digits after a colon, the first after the first colon and the second after
  // the second; a blank after the colon is passed over.
  auto counts = supply_counts("Remaining: 250 Printed:17\x06");
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->remaining, 250u);
  EXPECT_EQ(counts->printed, 17u);
  // Colons without digits still give an answer, with count 0.
  auto no_digits = supply_counts("a:b:c");
  ASSERT_TRUE(no_digits);
  EXPECT_EQ(no_digits->remaining, 0u);
  // A count too large for 32 bits saturates at UINT32_MAX.
  EXPECT_EQ(supply_counts("x:99999999999:1")->remaining, UINT32_MAX);
  // One colon is not enough; both counts are needed.
  EXPECT_FALSE(supply_counts("only:one"));
  EXPECT_FALSE(supply_counts(""));
}

TEST(AnswerFields, OutputHopper) {
  // The label is case-sensitive, and only a '1' right after it means full.
  EXPECT_TRUE(output_hopper_full("Outbin Full:1\x06"));
  EXPECT_FALSE(output_hopper_full("Outbin Full:0\x06"));
  EXPECT_FALSE(output_hopper_full("Outbin Full:"));
  EXPECT_FALSE(output_hopper_full("outbin Full:1"));
  EXPECT_FALSE(output_hopper_full("\x06"));
}

TEST(AnswerFields, ConfigurationFlags) {
  std::string none = answer(56, {{17, "0"}, {26, "0"}, {43, "0"}, {55, "0"}});
  // With every flag '0' the result is still 0x06, not zero.
  EXPECT_EQ(configuration_flags(none), 0x06u);
  std::string all = answer(60, {{17, "1"}, {26, "1"}, {43, "1"}, {55, "1"}});
  EXPECT_EQ(configuration_flags(all), 0x06u | kConfigMagnetic | kConfigChip | kConfigManualFeeder | kConfigFlipOver);
  std::string chip_only = answer(56, {{17, "0"}, {26, "1"}, {43, "0"}, {55, "0"}});
  // A '1' at index 26 alone adds 0x80 to the 0x06.
  EXPECT_EQ(configuration_flags(chip_only), 0x86u);
  // The last flag sits at index 55, so 55 characters are too short.
  EXPECT_FALSE(configuration_flags(answer(55, {})));

  std::string labelled = answer(60, {{8, "Magnetic:1"}, {20, "Smart:0"}});
  EXPECT_TRUE(answer_flag_after_label(labelled, "Magnetic:"));
  EXPECT_FALSE(answer_flag_after_label(labelled, "Smart:"));
  // A label with nothing after it reads as false.
  EXPECT_FALSE(answer_flag_after_label("Magnetic:", "Magnetic:"));
}

TEST(AnswerFields, VersionTextStopsAtTheFirstAckOr63Characters) {
  std::string reply = "V 1.2.3\x06" "junk";
  // The text ends at the first ACK, and that ACK is overwritten with NUL in the caller's string.
  EXPECT_EQ(version_text(reply), "V 1.2.3");
  EXPECT_EQ(reply[7], '\0');
  std::string long_reply(100, 'x');
  // Without an ACK the text is cut to 63 characters.
  EXPECT_EQ(version_text(long_reply).size(), 63u);
  std::string twenty = std::string(20, 'v') + "\x06";
  EXPECT_EQ(version_text(twenty), std::string(20, 'v'));
}

TEST(AnswerFields, LedStatusDigitsFromIndex12) {
  // Digits are read from index 12 up to the ACK or the end; any other character there gives no
  // value.
  EXPECT_EQ(led_status("LED status: 12\x06"), 12u);
  EXPECT_EQ(led_status("LED status:  12\x06"), std::nullopt) << "a blank is not a digit";
  EXPECT_EQ(led_status("LED status: 1x\x06"), std::nullopt);
  EXPECT_EQ(led_status("............12\x06"), 12u);
  EXPECT_EQ(led_status("............4096"), 4096u);
  EXPECT_EQ(led_status("............\x06"), std::nullopt);
  EXPECT_EQ(led_status("............"), std::nullopt);
  // Unlike supply_counts, an overflowing value is absent rather than saturated; 4294967295 still
  // fits, 4294967296 does not.
  EXPECT_EQ(led_status("............99999999999\x06"), std::nullopt);
  EXPECT_EQ(led_status("............4294967295\x06"), 4294967295u);
  EXPECT_EQ(led_status("............4294967296\x06"), std::nullopt);
}

TEST(AnswerFields, SerialCountersAndSleepTimes) {
  // The serial number is the first seven characters; six are too few.
  EXPECT_EQ(serial_number("A123456XYZ\x06"), "A123456");
  EXPECT_EQ(serial_number("A123456\x06"), "A123456");
  EXPECT_EQ(serial_number("A12345\x06"), std::nullopt);

  // The counters are eight characters at indexes 77 and 115, so 115 + 8 = 123 characters are
  // needed and 122 fail.
  std::string counters = answer(123, {{77, "00001234"}, {115, "00000042"}});
  auto got = cleaning_counters(counters);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->standard, "00001234");
  EXPECT_EQ(got->advanced, "00000042");
  EXPECT_FALSE(cleaning_counters(answer(122, {})));

  // Sleep time at index 16 and standby at 40, two characters each, so 42 are needed and 41 fail.
  const std::string pgpst = answer(42, {{16, "05"}, {40, "30"}});
  auto times = sleep_times(pgpst);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->sleep, "05");
  EXPECT_EQ(two_digit_value(times->sleep), 5);
  EXPECT_EQ(two_digit_value(times->standby), 30);
  EXPECT_FALSE(sleep_times(answer(41, {})));
  // two_digit_value takes exactly two decimal digits.
  EXPECT_EQ(two_digit_value("5"), std::nullopt);
  EXPECT_EQ(two_digit_value("5a"), std::nullopt);
}

TEST(AnswerFields, TrackDataUpToTheAck) {
  EXPECT_EQ(text_up_to_ack("%B1234^X?\x06"), "%B1234^X?");
  EXPECT_EQ(text_up_to_ack("\x06"), "");
  EXPECT_EQ(text_up_to_ack("no ack"), "no ack");
  // A field reaching the ACK is absent; a zero-length field at the text's end is present and
  // empty, one past the end absent.
  EXPECT_EQ(answer_field("abc\x06", 3, 1), std::nullopt);
  EXPECT_EQ(answer_field("abc", 3, 0), "");
  EXPECT_EQ(answer_field("abc", 4, 0), std::nullopt);
}

}  // namespace
}  // namespace orvena::cardlang
