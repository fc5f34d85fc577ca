// The card settings by name: the field table, its text forms and meanings, validation.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/base/wide-string.h"
#include "render/card-settings.h"

namespace orvena::render {

namespace {

// One named value of a field: set_setting accepts the name or the number, and describe_settings
// shows the name with its meaning.
struct Choice {
  long long value;
  const char* name;
  const char* meaning;
};

constexpr Choice kCardTypes[] = {{0, "GEN", "plain card, no encoding"},
                                 {1, "MAG", "magnetic stripe"},
                                 {2, "CONTACT", "contact chip"},
                                 {3, "CLESS", "contactless chip"},
                                 {4, "MAG_CON", "magnetic stripe and contact chip"},
                                 {5, "MAG_JIS2", "magnetic stripe JIS II"},
                                 {6, "COMBO", "magnetic stripe and both chips"}};
constexpr Choice kChipKinds[] = {
    {0, "none", "no chip"}, {1, "contact", "contact chip"}, {2, "contactless", "contactless chip"}};
constexpr Choice kRibbons[] = {{0, "K", "black only"},
                               {1, "YMCKO", "colour, black and overlay"},
                               {2, "YMCKOK", "colour, black, overlay and a second black"},
                               {5, "YMC", "colour only"},
                               {8, "KO", "black and overlay"}};
constexpr Choice kBlackModes[] = {{0, "ALL", "every black pixel printed with the black panel"},
                                  {1, "TXT", "black text and black objects printed with the black panel"},
                                  {2, "NONE", "black printed with the colour panels"}};
constexpr Choice kOverlayModes[] = {{0, "DFLT", "overlay over the whole card"},
                                    {1, "NONE", "no overlay"},
                                    {2, "BMP", "overlay shaped by the side's mask bitmap"},
                                    {3, "SPLIT", "split overlay (printed as an unknown mode)"}};
constexpr Choice kAreaUnits[] = {{0, "mm", "millimetres"}, {1, "thou", "thousandths of an inch"}};
// Switch fields keep their numbers on display and in input; only the meaning is taken from here,
// as off or on.
constexpr Choice kSwitch[] = {{0, "0", "off"}, {1, "1", "on"}};

// byte, word and dword are numbers at an offset in the record, text is a zero-terminated WCHAR
// array there, flags is a bit mask in a dword, and render_switch and mask live outside the record,
// with offset used as an index.
enum class Store { byte, word, dword, text, flags, render_switch, mask };

// One setting: where it lives, which values it takes and how it is shown. Range checks use min and
// max only when choices is null; for flags, min is the mask of bits that must all be set to read
// as on.
struct Field {
  const char* name;
  const char* meaning;
  Store store;
  std::size_t offset;  // in the record; for text its capacity follows in `capacity`
  long long min, max;  // numbers (and flag masks: min = bits set when on)
  const Choice* choices = nullptr;
  std::size_t choice_count = 0;
  std::size_t capacity = 0;  // characters of a text, terminator included
};

// The range stays 0-0 because choice fields are checked against their list, never against min and
// max.
template <std::size_t N>
Field choice_field(const char* name, const char* meaning, Store store, std::size_t offset, const Choice (&c)[N]) {
  return Field{name, meaning, store, offset, 0, 0, c, N, 0};
}

// Byte offsets into ORVENADATA; AT2 picks element i of a per-side array, so the front and back
// fields of one name lie one element apart.
#define AT(member) offsetof(ORVENADATA, member)
#define AT2(member, i) (offsetof(ORVENADATA, member) + (i) * sizeof(ORVENADATA::member[0]))

// The made-up names of the per-side fields, kept for the table's life.
const char* keep(const std::string& name) {
  // A deque never moves its elements when one is appended, so each returned c_str stays valid
  // while later names are added.
  static std::deque<std::string> names;
  return names.emplace_back(name).c_str();
}

const std::vector<Field>& fields() {
  // Built on the first call and kept; the order here is the order of setting_names,
  // describe_settings and the search of find_field.
  static const std::vector<Field> kFields = [] {
    std::vector<Field> f;
    f.push_back(
        {"printer_name", "the queue the ribbon query opens", Store::text, AT(PrinterName), 0, 0, nullptr, 0, MAX_PATH});
    f.push_back(choice_field("card_type", "cards printed", Store::dword, AT(CardType), kCardTypes));
    f.push_back({"flags", "option bits", Store::dword, AT(Flags), 0, 0xFFFFFFFFLL});
    // Reads as 1 only when both bits are set; set_setting clears only kFlagDoubleSided when it is
    // turned off.
    f.push_back({"double_sided", "both sides printed", Store::flags, AT(Flags), kFlagDoubleSided | kFlagKeepDoubleSide,
                 0, kSwitch, 2});
    f.push_back({"magnetic_encoding", "magnetic tracks taken from text between the markers", Store::flags, AT(Flags),
                 kFlagMagnetic | kFlagMagneticEnable, 0, kSwitch, 2});
    f.push_back({"chip_markers", "chip markers in text and the chip station", Store::flags, AT(Flags), kFlagChipMarkers,
                 0, kSwitch, 2});
    f.push_back({"input_type", "card feed source", Store::byte, AT(InputType), 0, 255});
    f.push_back({"output_type", "card exit", Store::byte, AT(OutputType), 0, 255});
    f.push_back(choice_field("chip_kind", "initial chip kind", Store::byte, AT(ChipKind), kChipKinds));
    f.push_back({"mag_head_type", "magnetic head type sent at job start", Store::byte, AT(MagHeadType), 0, 255});
    static const char* const kMarkerNames[kMarkerCount] = {"marker_start_1", "marker_start_2", "marker_start_3",
                                                           "marker_end_1",   "marker_end_2",   "marker_end_3"};
    // Each marker slot is kMarkerChars WCHARs of 2 bytes, so marker i starts i * 2 * kMarkerChars
    // bytes after Markers.
    for (int i = 0; i < kMarkerCount; ++i)
      f.push_back({kMarkerNames[i], "magnetic track marker in text", Store::text, AT(Markers) + i * 2 * kMarkerChars, 0,
                   0, nullptr, 0, kMarkerChars});
    f.push_back({"ribbon_class", "ribbon class from the ribbon tag", Store::word, AT(RibbonClass), 0, 12});
    f.push_back(choice_field("ribbon", "ribbon of the printer", Store::word, AT(TypeOfRibbon), kRibbons));
    f.push_back(
        choice_field("ribbon_front", "ribbon used for the front", Store::word, AT(TypeOfRibbonRecto), kRibbons));
    f.push_back(choice_field("ribbon_back", "ribbon used for the back", Store::word, AT(TypeOfRibbonVerso), kRibbons));
    f.push_back({"black_back", "back of a colour card printed with the black panel only", Store::dword, AT(BlackBack),
                 0, 1, kSwitch, 2});
    static const char* const kSide[2] = {"front", "back"};
    for (int s : {kFront, kBack}) {
      // Yields names such as sharpness_front and sharpness_back; keep() holds the built string so
      // the field can point at it.
      auto name = [&](const std::string& base) { return keep(base + "_" + kSide[s]); };
      f.push_back({name("rotate180"), "side turned by 180 degrees", Store::word, AT2(Rotate180, s), 0, 1, kSwitch, 2});
      f.push_back({name("sharpness"), "unsharp-mask strength", Store::byte, AT2(Sharpness, s), 0, 255});
      f.push_back({name("luminosity"), "luminosity, 0-20", Store::byte, AT2(Luminosity, s), 0, 20});
      f.push_back({name("contrast"), "contrast, 0-20", Store::byte, AT2(Contrast, s), 0, 20});
      f.push_back({name("black_sensibility"), "black sensibility, 0-15", Store::byte, AT2(BlackSensibility, s), 0, 15});
      f.push_back(
          {name("polish_sensibility"), "overlay sensibility, 0-10", Store::byte, AT2(PolishSensibility, s), 0, 10});
      f.push_back(choice_field(name("black_mode"), "black extraction", Store::byte, AT2(BlackMode, s), kBlackModes));
      f.push_back(choice_field(name("overlay_mode"), "overlay", Store::byte, AT2(OverlayMode, s), kOverlayModes));
      f.push_back({name("dither"), "black-panel halftoning, 0-4", Store::byte, AT2(KDither, s), 0, 4});
      f.push_back(choice_field(name("area_units"), "units of the user area", Store::byte,
                               s == kFront ? AT(AreaUnitsFront) : AT(AreaUnitsBack), kAreaUnits));
      static const char* const kArea[4] = {"x0", "x1", "y0", "y1"};
      // The four edges are consecutive WORDs in the order x0, x1, y0, y1, which check_settings
      // reads as area[0] to area[3].
      for (int i = 0; i < 4; ++i)
        f.push_back({keep(std::string("area_") + kSide[s] + "_" + kArea[i]), "user area edge", Store::word,
                     (s == kFront ? AT(AreaFront) : AT(AreaBack)) + i * sizeof(WORD), 0, 0xFFFF});
    }
    // For render switches the offset is the index into switch_of: 0 objects threshold, 1 all
    // threshold, 2 debug, 3 bits per pixel.
    f.push_back({"black_threshold_for_objects", "black detection threshold for objects (default 64)",
                 Store::render_switch, 0, 0, 255});
    f.push_back({"black_threshold_for_all", "black detection threshold for all pixels (default 10)",
                 Store::render_switch, 1, 0, 255});
    f.push_back({"debug_renderer", "bitmap dumps of the renderer (default off)", Store::render_switch, 2, 0, 1});
    f.push_back({"bits_per_pixel", "bits per colour pixel (default: from the firmware version)", Store::render_switch,
                 3, 1, 8});
    // Mask paths are kept as strings in CardSettings; offset 0 selects the front and 1 the back,
    // and capacity still bounds their length.
    f.push_back({"overlay_mask_front", "overlay mask bitmap of the front", Store::mask, 0, 0, 0, nullptr, 0, MAX_PATH});
    f.push_back({"overlay_mask_back", "overlay mask bitmap of the back", Store::mask, 1, 0, 0, nullptr, 0, MAX_PATH});
    return f;
  }();
  return kFields;
}

#undef AT
#undef AT2

BYTE* record_at(CardSettings& s, std::size_t offset) { return reinterpret_cast<BYTE*>(&s.record) + offset; }
const BYTE* record_at(const CardSettings& s, std::size_t offset) {
  return reinterpret_cast<const BYTE*>(&s.record) + offset;
}

// The index must be 0-3, in the order of the table's render_switch entries.
DWORD* switch_of(CardSettings& s, std::size_t index) {
  DWORD* switches[] = {&s.black_threshold_for_objects, &s.black_threshold_for_all, &s.debug_renderer,
                       &s.bits_per_pixel};
  return switches[index];
}

// memcpy reads words and dwords whatever the record's alignment. Example: with Flags holding
// kFlagDoubleSided but not kFlagKeepDoubleSide, double_sided reads 0. Text and mask fields give 0.
long long number_of(const CardSettings& s, const Field& f) {
  long long v = 0;
  switch (f.store) {
    case Store::byte: v = *record_at(s, f.offset); break;
    case Store::word: {
      WORD w;
      std::memcpy(&w, record_at(s, f.offset), 2);
      v = w;
      break;
    }
    case Store::dword: {
      DWORD d;
      std::memcpy(&d, record_at(s, f.offset), 4);
      v = d;
      break;
    }
    case Store::flags: {
      DWORD d;
      std::memcpy(&d, record_at(s, f.offset), 4);
      v = (d & DWORD(f.min)) == DWORD(f.min) ? 1 : 0;
      break;
    }
    // The const_cast only reuses switch_of; the switch is read, not written.
    case Store::render_switch: v = *switch_of(const_cast<CardSettings&>(s), f.offset); break;
    default: break;
  }
  return v;
}

// Reads WCHARs one at a time up to the first zero or capacity characters, so a full array with no
// terminator still ends.
std::u16string text_of(const CardSettings& s, const Field& f) {
  if (f.store == Store::mask) return f.offset == 0 ? s.mask_front : s.mask_back;
  std::u16string text;
  for (std::size_t i = 0; i < f.capacity; ++i) {
    WCHAR c;
    std::memcpy(&c, record_at(s, f.offset + i * 2), 2);
    if (!c) break;
    text += c;
  }
  return text;
}

// Exact-name linear search; null when nothing matches, which set_setting reports with the listing
// hint.
const Field* find_field(const std::string& name) {
  for (const auto& f : fields())
    if (name == f.name) return &f;
  return nullptr;
}

// Ends the refusal message; capacity - 1 because the terminator takes one character. A flags field
// carries kSwitch, so it shows one of 0, 1 before the flags line is reached.
std::string accepted(const Field& f) {
  if (f.store == Store::text || f.store == Store::mask)
    return "a text of at most " + std::to_string(f.capacity - 1) + " characters";
  if (f.choices) {
    std::string names;
    for (std::size_t i = 0; i < f.choice_count; ++i) names += (i ? ", " : "") + std::string(f.choices[i].name);
    return "one of " + names;
  }
  if (f.store == Store::flags) return "0 or 1";
  return std::to_string(f.min) + "-" + std::to_string(f.max);
}

// Base 0 takes 0x10 as 16 and 010 as 8. The empty check is needed because strtoll leaves end on
// the terminator then, which would pass as 0; trailing text such as 12mm is refused.
bool parse_number(const std::string& text, long long& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtoll(text.c_str(), &end, 0);
  return *end == 0;
}

}  // namespace

std::vector<std::string> setting_names() {
  std::vector<std::string> names;
  for (const auto& f : fields()) names.push_back(f.name);
  return names;
}

// Per field: text and masks as UTF-8, an unset render switch as an empty value, any other field as
// its number, replaced by the choice name where one matches.
std::vector<SettingView> describe_settings(const CardSettings& s) {
  std::vector<SettingView> out;
  for (const auto& f : fields()) {
    SettingView v{f.name, {}, false, f.meaning};
    if (f.store == Store::text || f.store == Store::mask) {
      v.value = utf16_to_utf8(text_of(s, f));
    } else if (f.store == Store::render_switch && number_of(s, f) == CardSettings::kSwitchUnset) {
      v.value = "";
      v.meaning = std::string(f.meaning) + "; not set";
    } else {
      long long n = number_of(s, f);
      v.value = std::to_string(n);
      v.is_number = true;
      // Offset 2 is debug_renderer, the only switch whose number reads as on or off.
      if (f.store == Store::render_switch && f.choices == nullptr && f.offset == 2) v.meaning += n ? "; on" : "; off";
      if (f.choices) {
        const Choice* c = nullptr;
        for (std::size_t i = 0; i < f.choice_count; ++i)
          if (f.choices[i].value == n) c = &f.choices[i];
        // Flags and kSwitch fields keep their number as the value and take only the meaning.
        // Example: ribbon 1 shows YMCKO with colour, black and overlay; ribbon 3 stays 3 with
        // unknown value.
        if (f.store != Store::flags && f.choices != kSwitch && c) {
          v.value = c->name;
          v.is_number = false;
        }
        v.meaning += std::string(": ") + (c ? c->meaning : "unknown value");
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Validates the value against the field before storing anything; on refusal, error names the
// field, the value and what it accepts, and the settings are left unchanged.
bool set_setting(CardSettings& s, const std::string& name, const std::string& value, std::string& error) {
  const Field* f = find_field(name);
  if (!f) {
    error = "unknown setting \"" + name + "\"; `orvena settings -P QUEUE` lists them";
    return false;
  }
  auto refuse = [&] {
    error = name + ": \"" + value + "\" is not valid; " + name + " accepts " + accepted(*f);
    return false;
  };
  if (f->store == Store::text || f->store == Store::mask) {
    std::u16string wide = utf8_to_utf16(value);
    // One character is kept for the terminator, and an embedded zero is refused since text_of
    // would stop there.
    if (wide.size() + 1 > f->capacity || wide.find(u'\0') != std::u16string::npos) return refuse();
    if (f->store == Store::mask) {
      (f->offset == 0 ? s.mask_front : s.mask_back) = wide;
    } else {
      // Clearing the whole array first leaves no tail of a longer earlier text.
      std::memset(record_at(s, f->offset), 0, f->capacity * 2);
      std::memcpy(record_at(s, f->offset), wide.data(), wide.size() * 2);
    }
    return true;
  }
  long long v = 0;
  bool found = false;
  // Names are tried first; kSwitch is skipped because its names are the numbers 0 and 1, which the
  // number path also takes.
  if (f->choices && f->choices != kSwitch)
    for (std::size_t i = 0; i < f->choice_count && !found; ++i)
      if (value == f->choices[i].name) v = f->choices[i].value, found = true;
  if (!found) {
    // Choice fields take a number only if it is a listed value, so ribbon 3 is refused while 5
    // passes; other numbers must lie in min-max, so luminosity 21 is refused.
    if (!parse_number(value, v)) return refuse();
    if (f->choices) {
      for (std::size_t i = 0; i < f->choice_count && !found; ++i) found = f->choices[i].value == v;
      if (!found) return refuse();
    } else if (f->store != Store::flags && (v < f->min || v > f->max)) {
      return refuse();
    }
  }
  // The value was range-checked already, so the cast to the field's width loses nothing for the
  // table's fields.
  switch (f->store) {
    case Store::byte: *record_at(s, f->offset) = BYTE(v); break;
    case Store::word: {
      WORD w = WORD(v);
      std::memcpy(record_at(s, f->offset), &w, 2);
      break;
    }
    case Store::dword: {
      DWORD d = DWORD(v);
      std::memcpy(record_at(s, f->offset), &d, 4);
      break;
    }
    case Store::flags: {
      DWORD d;
      std::memcpy(&d, record_at(s, f->offset), 4);
      // Turning on sets every bit of the mask; turning off clears them all, except for
      // double_sided, which clears only kFlagDoubleSided and leaves kFlagKeepDoubleSide set.
      d = v ? d | DWORD(f->min)
            : d & ~DWORD(f->min == (kFlagDoubleSided | kFlagKeepDoubleSide) ? kFlagDoubleSided : DWORD(f->min));
      std::memcpy(record_at(s, f->offset), &d, 4);
      break;
    }
    case Store::render_switch: *switch_of(s, f->offset) = DWORD(v); break;
    default: break;
  }
  return true;
}

// Only the user areas are checked: on each side the edges must be ordered and inside the card.
bool check_settings(const CardSettings& s, std::string& error) {
  const struct {
    const char* side;
    BYTE units;
    const WORD* area;
  } sides[] = {{"front", s.record.AreaUnitsFront, s.record.AreaFront},
               {"back", s.record.AreaUnitsBack, s.record.AreaBack}};
  for (const auto& side : sides) {
    // The card is 85.6 x 54 mm: 3370 x 2126 thousandths of an inch.
    const bool thou = side.units == 1;
    // Any unit value other than 1 is taken as millimetres, and 86 is 85.6 rounded up. Example: x0
    // 10, x1 90 in mm fails because x1 is over 86.
    const WORD max_x = thou ? 3370 : 86, max_y = thou ? 2126 : 54;
    const WORD x0 = side.area[0], x1 = side.area[1], y0 = side.area[2], y1 = side.area[3];
    if (x0 > x1 || y0 > y1 || x1 > max_x || y1 > max_y) {
      error = std::string("area_") + side.side + ": " + std::to_string(x0) + "-" + std::to_string(x1) + " x " +
              std::to_string(y0) + "-" + std::to_string(y1) +
              " is not inside the card; x0 <= x1 <= " + std::to_string(max_x) +
              " and y0 <= y1 <= " + std::to_string(max_y) + (thou ? " thousandths of an inch" : " mm");
      return false;
    }
  }
  return true;
}

}  // namespace orvena::render
