// The card settings front end: every option of a queue by name (the card settings
// record "OrvenaData", the render switches and the two overlay mask paths), with its
// value, meaning and the range the driver and printer accept; reading them from a
// queue, changing them with validation, writing them back, and moving them as JSON.
// Used by `orvena settings` and by the tray manager's preferences.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win32-types.h"
#include "render/settings-record.h"

namespace orvena::render {

// One queue's settings as the front end handles them.
struct CardSettings {
  ORVENADATA record{};
  bool stored = false;  // the record came from the queue (else: the driver's defaults)
  // The render switches; 0xFFFFFFFF: not set on the queue (the driver's default applies).
  DWORD black_threshold_for_objects = kSwitchUnset;
  DWORD black_threshold_for_all = kSwitchUnset;
  DWORD debug_renderer = kSwitchUnset;
  DWORD bits_per_pixel = kSwitchUnset;
  std::u16string mask_front, mask_back;  // overlay_mask_front, overlay_mask_back

  static constexpr DWORD kSwitchUnset = 0xFFFFFFFF;
};

// One field shown to the user.
struct SettingView {
  std::string name;
  std::string value;    // text form: a number, a name or a text
  bool is_number;       // value is a plain number (JSON number)
  std::string meaning;  // what the value means, in words
};

// Every field in display order.
std::vector<SettingView> describe_settings(const CardSettings& settings);

// Sets one field from its text form; false with a message naming the field and what it
// accepts (settings left unchanged).
bool set_setting(CardSettings& settings, const std::string& name, const std::string& value, std::string& error);
// Checks what only the whole record shows (user areas inside the card in their units).
bool check_settings(const CardSettings& settings, std::string& error);

// The names set_setting accepts.
std::vector<std::string> setting_names();

// A queue's settings: the stored record (or the driver's defaults, with the ribbon asked
// from the printer), the switches and mask paths. false with a message when the queue
// cannot be opened.
bool read_card_settings(const std::u16string& queue, CardSettings& out, std::string& error);
// Writes the record once, then the switches and mask paths that are set; needs the
// administer right on the queue. error carries the spooler's error code in words.
bool write_card_settings(const std::u16string& queue, const CardSettings& settings, DWORD& code, std::string& error);
// The driver's defaults for the queue (the ribbon asked from the printer).
void default_card_settings(const std::u16string& queue, CardSettings& settings);

// JSON: one flat object of name -> value (numbers as numbers, names and texts as strings).
std::string settings_to_json(const CardSettings& settings, bool with_meanings);
// Applies every member of a JSON object with set_setting; false on the first bad member
// (settings left unchanged).
bool settings_from_json(const std::string& json, CardSettings& settings, std::string& error);

}  // namespace orvena::render
