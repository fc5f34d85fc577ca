// The printer's text answers read back with the host's own field readers.
#include <gtest/gtest.h>

#include "cardlang/answer-fields.h"
#include "cardlang/reply-classify.h"
#include "tools/vprinter/printer-answers.h"

namespace orvena::vprinter {
namespace {

// True only when the host's reply classifier sees a text reply and the last byte is ACK (0x06),
// the terminator every text answer here must carry.
bool is_text_answer(const std::string& answer) {
  auto kind =
      orvena::cardlang::classify_reply({reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()}).kind;
  return kind == orvena::cardlang::ReplyKind::text && answer.back() == '\x06';
}

// Each option adds its own bit to the base 0x06: magnetic 0x10, chip 0x80, manual feeder 0x01,
// flip-over 0x08. With all four on, 0x06 | 0x10 | 0x80 | 0x01 | 0x08 gives 0x9F, so the last case
// proves the bits combine without overlap.
TEST(Answers, ConfigurationFlagsFollowTheOptions) {
  struct Case {
    bool magnetic, chip, manual, flip;
    std::uint32_t flags;
  };
  for (const Case& c : {Case{false, false, false, false, 0x06}, Case{true, false, false, false, 0x16},
                        Case{false, true, false, false, 0x86}, Case{false, false, true, false, 0x07},
                        Case{false, false, false, true, 0x0E}, Case{true, true, true, true, 0x9F}}) {
    PrinterConfig config;
    config.magnetic = c.magnetic;
    config.chip = c.chip;
    config.manual_feeder = c.manual;
    config.flip_over = c.flip;
    std::string answer = answer_configuration(config);
    EXPECT_TRUE(is_text_answer(answer));
    EXPECT_EQ(orvena::cardlang::configuration_flags(answer), c.flags) << answer;
    // The magnetic and chip options are also checked as the labelled flags the host reads, not
    // only through the packed number.
    EXPECT_EQ(orvena::cardlang::answer_flag_after_label(answer, "Magnetic:"), c.magnetic);
    EXPECT_EQ(orvena::cardlang::answer_flag_after_label(answer, "Smart:"), c.chip);
  }
}

// Three answers are checked. A tagged ribbon reads back present with its kind and type. An
// untagged one reads absent but still names the ribbon. With no ribbon loaded (second argument
// false), the tag is absent even though the configuration says tagged.
TEST(Answers, RibbonTagTaggedUntaggedAndOut) {
  PrinterConfig config;
  config.ribbon_kind = kRibbonKo;
  config.ribbon_type = 12;
  auto tag = orvena::cardlang::ribbon_tag(answer_ribbon_tag(config, true));
  ASSERT_TRUE(tag);
  EXPECT_TRUE(tag->present);
  EXPECT_EQ(tag->ribbon, 8);
  EXPECT_EQ(tag->type, 12);

  // Only the tagged setting changes, so the kind and type set above still hold.
  config.ribbon_tagged = false;
  tag = orvena::cardlang::ribbon_tag(answer_ribbon_tag(config, true));
  ASSERT_TRUE(tag);
  EXPECT_FALSE(tag->present);
  EXPECT_EQ(tag->ribbon, 8);

  config.ribbon_tagged = true;
  tag = orvena::cardlang::ribbon_tag(answer_ribbon_tag(config, false));
  ASSERT_TRUE(tag);
  EXPECT_FALSE(tag->present) << "no ribbon, no tag";
}

// Each answer is read back by the host's reader for that field, so a field moved from its position
// shows up here as a wrong or missing value.
TEST(Answers, FieldsAtTheirPositions) {
  PrinterConfig config;
  config.serial = "B123456";
  config.ribbon_capacity = 500;
  config.ribbon_remaining = 125;
  config.cards_since_standard_cleaning = 42;
  config.cards_since_advanced_cleaning = 7;
  config.sleep_minutes = 5;
  config.standby_minutes = 30;

  EXPECT_EQ(orvena::cardlang::serial_number(answer_serial(config)), "B123456");
  auto supplies = orvena::cardlang::supply_counts(answer_supplies(config));
  ASSERT_TRUE(supplies);
  EXPECT_EQ(supplies->remaining, 500u);
  EXPECT_EQ(supplies->printed, 125u);
  EXPECT_EQ(orvena::cardlang::led_status(answer_led_status(11)), 11u);
  EXPECT_TRUE(orvena::cardlang::output_hopper_full(answer_output_hopper(true)));
  EXPECT_FALSE(orvena::cardlang::output_hopper_full(answer_output_hopper(false)));
  EXPECT_EQ(orvena::cardlang::card_presence(answer_card_sensors(true, 0)), '1');
  EXPECT_EQ(orvena::cardlang::card_presence(answer_card_sensors(false, 5)), '0');
  // The position of a card left behind reads back unchanged for each of these positions.
  for (int position : {0, 2, 3, 5})
    EXPECT_EQ(orvena::cardlang::card_left_at(answer_card_sensors(false, position)), position);
  const std::string counters_answer = answer_cleaning_counters(config);
  auto counters = orvena::cardlang::cleaning_counters(counters_answer);
  ASSERT_TRUE(counters);
  // Cleaning counters are zero-padded to eight digits, so 42 reads as "00000042". Sleep times are
  // padded to two, so 5 reads as "05".
  EXPECT_EQ(counters->standard, "00000042");
  EXPECT_EQ(counters->advanced, "00000007");
  const std::string times_answer = answer_sleep_times(config);
  auto times = orvena::cardlang::sleep_times(times_answer);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->sleep, "05");
  EXPECT_EQ(times->standby, "30");
  std::string version = answer_version(config);
  EXPECT_EQ(orvena::cardlang::version_text(version), "Solvanta 2.1.4");
  EXPECT_EQ(orvena::cardlang::text_up_to_ack(answer_track("%B1234^X?")), "%B1234^X?");
  // The other answers must pass the same classifier and terminator check as the configuration
  // answer.
  for (const std::string& answer : {answer_serial(config), answer_supplies(config), answer_led_status(0),
                                    answer_output_hopper(false), counters_answer, times_answer}) {
    EXPECT_TRUE(is_text_answer(answer)) << answer;
  }
}

}  // namespace
}  // namespace orvena::vprinter

namespace orvena::vprinter {
namespace {

// Of these firmware texts only "2.0.0" must give 7 colour bits; "1.4.2", "3.0.1" and the
// non-numeric "V2" all give 5.
TEST(PrinterConfigTest, FirmwareChoosesColourBitsAsTheDriverDoes) {
  struct Case {
    const char* firmware;
    int bits;
  };
  for (const Case& c : {Case{"1.4.2", 5}, Case{"2.0.0", 7}, Case{"3.0.1", 5}, Case{"V2", 5}}) {
    PrinterConfig config;
    config.firmware = c.firmware;
    EXPECT_EQ(config.colour_bits(), c.bits) << c.firmware;
  }
}

// The default configuration passes. Each lambda breaks one rule on a fresh default, so every rule
// must be caught on its own.
TEST(PrinterConfigTest, ChecksWhatWouldBreakTheAnswers) {
  PrinterConfig config;
  EXPECT_EQ(config.check(), "");
  // The unary plus turns each captureless lambda into a plain function pointer, giving every
  // element one type so the braced list can deduce its initializer_list.
  for (auto broken : {+[](PrinterConfig& c) { c.serial = "A12345"; }, +[](PrinterConfig& c) { c.serial = "a123456"; },
                      +[](PrinterConfig& c) { c.model = "Two words"; }, +[](PrinterConfig& c) { c.ribbon_type = 14; },
                      +[](PrinterConfig& c) { c.sleep_minutes = 100; },
                      +[](PrinterConfig& c) { c.ribbon_remaining = c.ribbon_capacity + 1; }}) {
    PrinterConfig bad;
    broken(bad);
    EXPECT_NE(bad.check(), "");
  }
}

}  // namespace
}  // namespace orvena::vprinter
