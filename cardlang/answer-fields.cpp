// Field extraction from text answers, bounded by the answer's length.
#include "cardlang/answer-fields.h"

#include <algorithm>

#include "cardlang/reply-classify.h"

namespace orvena::cardlang {
namespace {

// Kept as a char so that it compares directly with the characters of a string_view.
constexpr char kAckChar = static_cast<char>(kAck);

// This is the character code minus '0', with no range check. Callers test is_digit first where
// they need a true digit, and ribbon_tag relies on the codes past '9' giving 10 and up.
int digit_value(char c) { return static_cast<unsigned char>(c) - '0'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of text, as atoi reads it: blanks skipped, digits until
// the first non-digit, saturating at 32 bits.
std::uint32_t leading_number(std::string_view text) {
  // On an empty or all-blank text this gives npos, the loop never runs, and the result is 0.
  std::size_t i = text.find_first_not_of(' ');
  std::uint64_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    // Clamping at every step keeps value at or below UINT32_MAX before each multiply, so it cannot
    // overflow 64 bits. For example, "99999999999" ends at UINT32_MAX.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(digit_value(text[i])), UINT32_MAX);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string_view answer_text(std::string_view reply) {
  // Only one trailing terminator is removed. A terminator in the middle stays part of the text.
  if (reply.ends_with(kAckChar)) reply.remove_suffix(1);
  return reply;
}

// With no terminator, find gives npos, and substr(0, npos) keeps the whole reply.
std::string_view text_up_to_ack(std::string_view reply) { return reply.substr(0, reply.find(kAckChar)); }

std::optional<std::string_view> answer_field(std::string_view reply, std::size_t index, std::size_t width) {
  std::string_view text = answer_text(reply);
  // The size is subtracted rather than adding index and width, so a huge width cannot wrap. For
  // example, with a 30-character text, index 28 and width 3 leaves 2, which is less than 3, so the
  // field is absent.
  if (index > text.size() || text.size() - index < width) return std::nullopt;
  return text.substr(index, width);
}

std::optional<char> card_presence(std::string_view reply) {
  auto field = answer_field(reply, 21, 1);
  if (!field) return std::nullopt;
  return field->front();
}

// Sensors are tried print first, so when several read '1' the answer prefers 5, then 3, then 2.
std::optional<int> card_left_at(std::string_view reply) {
  const struct {
    std::size_t index;
    int position;
  } sensors[] = {{kPrintSensorIndex, 5}, {kContactSensorIndex, 3}, {kFlipOverSensorIndex, 2}};
  // Index 43 is the largest of the three, so once it fits, the dereferences in the loop stay
  // inside the text.
  if (!answer_field(reply, kPrintSensorIndex, 1)) return std::nullopt;
  for (const auto& sensor : sensors)
    if (answer_field(reply, sensor.index, 1)->front() == '1') return sensor.position;
  // All three fields are present but none reads '1', so there is no card inside.
  return 0;
}

std::optional<RibbonTag> ribbon_tag(std::string_view reply) {
  std::string_view text = answer_text(reply);
  if (text.empty()) return std::nullopt;
  RibbonTag tag{};
  tag.present = text.front() != 'U';
  // The type digit always sits 9 past the ribbon digit: at 23 when a tag is present, at 25 after a
  // 'U'.
  std::size_t ribbon_index = tag.present ? 14 : 16;
  auto ribbon = answer_field(reply, ribbon_index, 1);
  auto type = answer_field(reply, ribbon_index + 9, 1);
  if (!ribbon || !type) return std::nullopt;
  tag.ribbon = digit_value(ribbon->front());
  tag.type = digit_value(type->front());
  return tag;
}

std::optional<SupplyCounts> supply_counts(std::string_view reply) {
  std::string_view text = answer_text(reply);
  std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // A colon followed by no digits still counts and gives 0 rather than an absent result. For
  // example, "a: 120 b: 35" gives 120 and 35.
  return SupplyCounts{leading_number(text.substr(first + 1)), leading_number(text.substr(second + 1))};
}

bool output_hopper_full(std::string_view reply) {
  constexpr std::string_view kLabel = "Outbin Full:";
  // The size test guards the read after the label, so a reply that is exactly the label is not
  // full.
  return reply.starts_with(kLabel) && reply.size() > kLabel.size() && reply[kLabel.size()] == '1';
}

std::optional<std::uint32_t> configuration_flags(std::string_view reply) {
  std::string_view text = answer_text(reply);
  // Index 55 is the farthest flag read, so at least 56 characters are needed.
  if (text.size() <= 55) return std::nullopt;
  // Any character other than '0', not only '1', sets its flag.
  std::uint32_t flags = kConfigAlways;
  if (text[17] != '0') flags |= kConfigMagnetic;
  if (text[26] != '0') flags |= kConfigChip;
  if (text[43] != '0') flags |= kConfigManualFeeder;
  if (text[55] != '0') flags |= kConfigFlipOver;
  return flags;
}

bool answer_flag_after_label(std::string_view reply, std::string_view label) {
  std::size_t at = reply.find(label);
  // Only the first occurrence of the label is tested. The bounds test guards the read of the
  // character after it.
  return at != std::string_view::npos && at + label.size() < reply.size() && reply[at + label.size()] == '1';
}

std::string_view version_text(std::span<char> reply) {
  auto bytes = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(reply.data()), reply.size());
  // The buffer is changed in place, and the returned view points into it.
  neutralize_version_acks(bytes);
  // The cut to 63 characters is made before the NUL search, so a text with no NUL still ends at
  // 63.
  std::string_view text(reply.data(), std::min<std::size_t>(reply.size(), 63));
  return text.substr(0, text.find('\0'));
}

std::optional<std::uint32_t> led_status(std::string_view reply) {
  if (reply.size() <= 12) return std::nullopt;
  std::string_view digits = text_up_to_ack(reply.substr(12));
  // No more than ten digits are accepted, which keeps the 64-bit sum from overflowing. Ten digits
  // can still exceed 32 bits, as in "4294967296", which the later check refuses.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit_value(c));
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string_view> serial_number(std::string_view reply) {
  return answer_field(reply, 0, kSerialNumberLength);
}

std::optional<CleaningCounters> cleaning_counters(std::string_view reply) {
  auto standard = answer_field(reply, 77, 8);
  auto advanced = answer_field(reply, 115, 8);
  if (!standard || !advanced) return std::nullopt;
  // Both counters stay raw 8-character views into the caller's reply.
  return CleaningCounters{*standard, *advanced};
}

std::optional<SleepTimes> sleep_times(std::string_view reply) {
  auto sleep = answer_field(reply, 16, 2);
  auto standby = answer_field(reply, 40, 2);
  if (!sleep || !standby) return std::nullopt;
  return SleepTimes{*sleep, *standby};
}

std::optional<int> two_digit_value(std::string_view field) {
  // A field such as " 5" or "5" is refused rather than read as 5.
  if (field.size() != 2 || !is_digit(field[0]) || !is_digit(field[1])) return std::nullopt;
  return digit_value(field[0]) * 10 + digit_value(field[1]);
}

}  // namespace orvena::cardlang
