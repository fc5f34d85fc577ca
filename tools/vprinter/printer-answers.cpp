// Layouts of the text answers.
#include "tools/vprinter/printer-answers.h"

#include "cardlang/answer-fields.h"
#include "cardlang/card-names.h"

#include <cstdio>
#include <string_view>

namespace orvena::vprinter {
namespace {

constexpr char kAck = 0x06;

// A fixed-layout answer: blanks, with each text placed so that it ends where the
// next field starts, so labels stand directly before the values they name.
class Layout {
 public:
  // The length is only the starting width. at() extends the text with blanks when a field reaches
  // past the end.
  explicit Layout(std::size_t length) : text_(length, ' ') {}
  // Puts text at index.
  Layout& at(std::size_t index, std::string_view text) {
    if (text_.size() < index + text.size()) text_.resize(index + text.size(), ' ');
    text_.replace(index, text.size(), text);
    return *this;
  }
  // Puts a label so that it ends right before index, then the value at index.
  Layout& labelled(std::size_t index, std::string_view label, std::string_view value) {
    // With labelled(17, "Magnetic:", "1"), the label takes positions 8 to 16 and the value sits at
    // 17.
    at(index - label.size(), label);
    return at(index, value);
  }
  std::string answer() const { return text_ + kAck; }

 private:
  std::string text_;
};

// This gives one character, '0' + value, so it yields a digit only for values 0 to 9.
std::string digit(int value) { return std::string(1, static_cast<char>('0' + value)); }

std::string flag(bool on) { return on ? "1" : "0"; }

// This zero-fills up to width, so padded(7, 8) gives "00000007". Wider values are printed in full.
std::string padded(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, value);
  return buf;
}

}  // namespace

std::string answer_version(const PrinterConfig& config) { return config.version_text() + kAck; }

// The Laminator field is placed at 57, past the initial 56, so the text grows and a blank is left
// at position 56.
std::string answer_configuration(const PrinterConfig& config) {
  return Layout(56)
      .at(0, "Options")
      .labelled(17, "Magnetic:", flag(config.magnetic))
      .labelled(26, "Smart:", flag(config.chip))
      .labelled(43, "ManualFeeder:", flag(config.manual_feeder))
      .labelled(55, "Flipover:", flag(config.flip_over))
      .at(57, "Laminator:0")
      .answer();
}

// Each write replaces only its own span, so these fields can be placed in any order as long as
// they do not overlap.
std::string answer_card_sensors(bool card_in_manual_feeder, int card_position) {
  return Layout(22)
      .at(0, "Card sensors:")
      .labelled(21, "manual=", flag(card_in_manual_feeder))
      .labelled(orvena::cardlang::kFlipOverSensorIndex, "flip=", flag(card_position == orvena::cardlang::kPosFlipOver))
      .labelled(orvena::cardlang::kContactSensorIndex,
                "chip=", flag(card_position == orvena::cardlang::kPosContactStation))
      .labelled(orvena::cardlang::kPrintSensorIndex,
                "print=", flag(card_position == orvena::cardlang::kPosPrintStation))
      .answer();
}

// With no ribbon in, both digits are 0 and the UNTAGGED layout is used, whatever ribbon_tagged
// says.
std::string answer_ribbon_tag(const PrinterConfig& config, bool ribbon_in) {
  int kind = ribbon_in ? config.ribbon_kind : 0;
  int type = ribbon_in ? config.ribbon_type : 0;
  if (config.ribbon_tagged && ribbon_in) {
    return Layout(24).at(0, "RFID").labelled(14, "ribbon:", digit(kind)).labelled(23, "type:", digit(type)).answer();
  }
  return Layout(26).at(0, "UNTAGGED").labelled(16, "ribbon:", digit(kind)).labelled(25, "type:", digit(type)).answer();
}

std::string answer_supplies(const PrinterConfig& config) {
  return "Ribbon total:" + std::to_string(config.ribbon_capacity) + " left:" + std::to_string(config.ribbon_remaining) +
         kAck;
}

std::string answer_output_hopper(bool full) { return std::string("Outbin Full:") + flag(full) + kAck; }

std::string answer_serial(const PrinterConfig& config) { return config.serial + kAck; }

std::string answer_led_status(int status) { return "LED status: " + std::to_string(status) + kAck; }

std::string answer_cleaning_counters(const PrinterConfig& config) {
  return Layout(123)
      .at(0, "Cleaning counters")
      .labelled(77, "standard count: ", padded(config.cards_since_standard_cleaning, 8))
      .labelled(115, "advanced count: ", padded(config.cards_since_advanced_cleaning, 8))
      .answer();
}

std::string answer_sleep_times(const PrinterConfig& config) {
  return Layout(42)
      .labelled(16, "Sleep (minutes):", padded(static_cast<unsigned>(config.sleep_minutes), 2))
      .labelled(40, "Standby (minutes):", padded(static_cast<unsigned>(config.standby_minutes), 2))
      .answer();
}

std::string answer_track(const std::string& data) { return data + kAck; }

}  // namespace orvena::vprinter
