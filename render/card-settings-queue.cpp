// The card settings of a queue: read through the driver's own loader, defaults from the
// driver, written back with the spooler's printer-data calls; and their JSON form.
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

#include "platform/base/error-messages.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winspool.h"
#include "render/card-settings.h"
#include "render/settings-load.h"

namespace orvena::render {

namespace {

// Registry value names of the four render switches; entry i names the field that switches(s, i)
// returns, so the read and write loops walk both lists in step and the two orders must match.
const WCHAR* const kSwitchNames[] = {u"black_threshold_for_objects", u"black_threshold_for_all", u"debug_renderer",
                                     u"bits_per_pixel"};

// Returns a pointer into s, so one loop can either read a switch or assign it by index; only 0 to
// 3 are passed.
DWORD* switches(CardSettings& s, int i) {
  DWORD* all[] = {&s.black_threshold_for_objects, &s.black_threshold_for_all, &s.debug_renderer, &s.bits_per_pixel};
  return all[i];
}

// Builds e.g. "error 5: <system text>" for code 5, or just "error 5" when system_message_text
// gives no text.
std::string error_text(DWORD code) {
  const char* message = system_message_text(code);
  return "error " + std::to_string(code) + (message ? std::string(": ") + message : std::string());
}

// Any failed read, including a value larger than the MAX_PATH buffer, or a type other than REG_SZ
// or REG_EXPAND_SZ gives an empty string, which write_card_settings treats as a path not to write.
std::u16string read_text(HANDLE printer, const WCHAR* name) {
  WCHAR buffer[MAX_PATH] = {};
  DWORD type = 0, got = 0;
  if (GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(buffer), sizeof buffer, &got) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  // A stored string that fills the buffer without its terminating zero would be read past its end;
  // this cuts its last character instead.
  buffer[MAX_PATH - 1] = 0;
  return buffer;
}

}  // namespace

// Starts from a zeroed record holding only the queue name before Load_Default fills it; the
// switches and mask paths of settings are left as they are.
void default_card_settings(const std::u16string& queue, CardSettings& settings) {
  settings.record = ORVENADATA{};
  wide_copy(settings.record.PrinterName, MAX_PATH, queue.c_str());
  Load_Default(&settings.record);
  settings.stored = false;
}

// out is assigned only at the end, so it keeps its old value when the queue cannot be opened, the
// only failure here.
bool read_card_settings(const std::u16string& queue, CardSettings& out, std::string& error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(queue.c_str(), &printer, nullptr)) {
    error = "cannot open \"" + utf16_to_utf8(queue) + "\" (" + error_text(GetLastError()) +
            "); `orvena printers` lists the queues";
    return false;
  }
  CardSettings s;
  // stored follows Load_Settings alone; the switches and masks below are read either way.
  s.stored = Load_Settings(printer, &s.record);
  for (int i = 0; i < 4; ++i) {
    DWORD value = 0, type = 0, got = 0;
    // A switch is taken only when exactly four bytes come back; otherwise it keeps kSwitchUnset
    // from the fresh CardSettings.
    if (GetPrinterDataW(printer, kSwitchNames[i], &type, reinterpret_cast<BYTE*>(&value), 4, &got) == ERROR_SUCCESS &&
        got == 4)
      *switches(s, i) = value;
  }
  s.mask_front = read_text(printer, u"overlay_mask_front");
  s.mask_back = read_text(printer, u"overlay_mask_back");
  ClosePrinter(printer);
  // Replaces only the record and the stored flag, so switches and masks read from the queue
  // survive on a queue without a stored record.
  if (!s.stored) default_card_settings(queue, s);
  out = s;
  return true;
}

bool write_card_settings(const std::u16string& queue, const CardSettings& s, DWORD& code, std::string& error) {
  HANDLE printer = nullptr;
  // Opened with administer access, which SetPrinterDataW needs; the read path opens without it.
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(queue.c_str(), &printer, &admin)) {
    code = GetLastError();
    error = "cannot open \"" + utf16_to_utf8(queue) + "\" to change it (" + error_text(code) + ")";
    return false;
  }
  // Sets code and message and closes the handle, so every return after the open releases it once;
  // values written before the failure stay on the queue.
  auto fail = [&](const char* what, DWORD result) {
    code = result;
    error = std::string("writing ") + what + " failed (" + error_text(result) + ")" +
            (result == ERROR_ACCESS_DENIED ? "; changing settings needs the administer right on the queue" : "");
    ClosePrinter(printer);
    return false;
  };
  // The whole record is written as raw bytes, even when it holds the driver's defaults (stored
  // false).
  DWORD result =
      SetPrinterDataW(printer, u"OrvenaData", REG_BINARY, reinterpret_cast<const BYTE*>(&s.record), sizeof s.record);
  if (result != ERROR_SUCCESS) return fail("\"OrvenaData\"", result);
  // A copy because switches() takes a non-const CardSettings; no value is changed.
  CardSettings copy = s;
  for (int i = 0; i < 4; ++i) {
    DWORD value = *switches(copy, i);
    // An unset switch is skipped, so whatever the queue already holds for it stays.
    if (value == CardSettings::kSwitchUnset) continue;
    result = SetPrinterDataW(printer, kSwitchNames[i], REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    if (result != ERROR_SUCCESS) return fail("a render switch", result);
  }
  const struct {
    const WCHAR* name;
    const std::u16string* text;
  } masks[] = {{u"overlay_mask_front", &s.mask_front}, {u"overlay_mask_back", &s.mask_back}};
  for (const auto& m : masks) {
    // An empty path is skipped in the same way, leaving the queue's existing value.
    if (m.text->empty()) continue;
    // The size counts the terminating zero: a 10-character path writes 22 bytes.
    result = SetPrinterDataW(printer, m.name, REG_SZ, reinterpret_cast<const BYTE*>(m.text->c_str()),
                             DWORD((m.text->size() + 1) * sizeof(WCHAR)));
    if (result != ERROR_SUCCESS) return fail("a mask path", result);
  }
  ClosePrinter(printer);
  code = 0;
  return true;
}

namespace {

// Writes the settings as one JSON object: name to value, or with meanings name to
// {"value", "meaning"} (a setting without a value is null there and left out otherwise).
template <typename Writer>
void write_settings(Writer& out, const CardSettings& settings, bool with_meanings) {
  out.StartObject();
  for (const auto& v : describe_settings(settings)) {
    // Absent means an empty text that is not a number; numbers are always written, as 64-bit
    // integers parsed from their text.
    const bool absent = v.value.empty() && !v.is_number;
    if (absent && !with_meanings) continue;
    out.Key(v.name.c_str(), rapidjson::SizeType(v.name.size()));
    if (with_meanings) {
      out.StartObject();
      out.Key("value");
    }
    if (absent)
      out.Null();
    else if (v.is_number)
      out.Int64(std::stoll(v.value));
    else
      out.String(v.value.c_str(), rapidjson::SizeType(v.value.size()));
    if (with_meanings) {
      out.Key("meaning");
      out.String(v.meaning.c_str(), rapidjson::SizeType(v.meaning.size()));
      out.EndObject();
    }
  }
  out.EndObject();
}

}  // namespace

// With meanings the output is compact; without them it is indented by two spaces.
std::string settings_to_json(const CardSettings& settings, bool with_meanings) {
  rapidjson::StringBuffer text;
  if (with_meanings) {
    rapidjson::Writer<rapidjson::StringBuffer> out(text);
    write_settings(out, settings, true);
  } else {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> out(text);
    out.SetIndent(' ', 2);
    write_settings(out, settings, false);
  }
  return std::string(text.GetString(), text.GetSize());
}

bool settings_from_json(const std::string& json, CardSettings& settings, std::string& error) {
  rapidjson::Document object;
  // Parsed with the explicit length and with encoding checks, so invalid UTF-8 counts as a parse
  // error.
  object.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  if (object.HasParseError() || !object.IsObject()) {
    error = "the file is not a JSON object of setting names and values";
    return false;
  }
  // All members go into a copy, so settings change only when every member and the final check
  // pass.
  CardSettings result = settings;
  for (const auto& member : object.GetObject()) {
    const std::string name(member.name.GetString(), member.name.GetStringLength());
    std::string text;
    // Only strings and integers fitting int64 are accepted; integers become decimal text so
    // set_setting sees one text form. Null, booleans, fractions, arrays and objects stop the load.
    if (member.value.IsString())
      text.assign(member.value.GetString(), member.value.GetStringLength());
    else if (member.value.IsInt64())
      text = std::to_string(member.value.GetInt64());
    else {
      error = name + ": expected a number or a text";
      return false;
    }
    if (!set_setting(result, name, text, error)) return false;
  }
  // Runs after every member is applied, since relations between fields settle only then.
  if (!check_settings(result, error)) return false;
  settings = result;
  return true;
}

}  // namespace orvena::render
