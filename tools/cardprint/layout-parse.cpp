// Reading a layout file: the JSON tree checked key by key into a CardLayout. Every
// refusal names the file, the line and column of the offending key or value, and
// the key; nothing is guessed (an unknown key is refused, not skipped, so a typing
// error never prints a card without what was meant).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "cardlang/track-data.h"
#include "tools/cardprint/card-layout.h"
#include "tools/cardprint/layout-json.h"

namespace orvena::cardprint {

namespace {

using Type = JsonValue::Type;

// Formats a limit for a message with printf's %g, six significant digits at most: the coordinate
// limit in millimetres, 100000 / (300 / 25.4) = 8466.666…, prints as "8466.67".
std::string figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Far beyond any card (a few thousand pixels): keeps every figure a safe int.
constexpr double kMaxCoordinate = 100000;
// Stroke widths are range-checked in file units, before scaling: with "mm" the widest accepted is
// 1000 mm, lround(1000 × 11.811) = 11811 pixels.
constexpr double kMaxStrokeWidth = 1000;
// Font sizes are in points and are never scaled by the layout's units.
constexpr double kMaxFontPoints = 1000;
// The pass-through escape counts its bytes in a 16-bit word.
constexpr std::size_t kMaxRawBytes = 65535;

// Checks a parsed JSON tree into a CardLayout. Every method returns false right after fail has set
// error_, and each caller passes that false straight up, so error_ holds the first refusal only.
// scale_ changes only in read, from "units", before any side is read.
class LayoutReader {
 public:
  LayoutReader(std::string file_name, std::string base_dir)
      : file_(std::move(file_name)), base_dir_(std::move(base_dir)) {}

  bool read(const JsonValue& root, CardLayout& layout);
  const std::string& error() const { return error_; }

 private:
  // The message has the form FILE:LINE:COLUMN: "key": what. The key part is left out when key is
  // empty, as for the root object. It always returns false, so callers can write return fail(...).
  bool fail(TextPosition at, const std::string& key, const std::string& what) {
    error_ = file_ + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
    if (!key.empty()) error_ += "\"" + key + "\": ";
    error_ += what;
    return false;
  }
  // Points at the value rather than the key, because the key itself is acceptable and its value is
  // what is wrong.
  bool wrong_type(const JsonMember& m, const char* wanted) {
    return fail(m.value.at, m.key, std::string("must be ") + wanted + ", not " + json_type_name(m.value.type));
  }
  bool only_keys(const JsonValue& object, std::initializer_list<const char*> keys, const char* what);

  bool string(const JsonMember& m, std::string& out);
  bool boolean(const JsonMember& m, bool& out);
  bool number(const JsonMember& m, double low, double high, double& out);
  bool coordinate(const JsonMember& m, int& out);
  bool size(const JsonMember& m, int& out);
  bool colour(const JsonMember& m, Colour& out);
  bool box(const JsonMember& m, std::size_t count, int* out);
  // reader is a pointer to one of the member readers. An absent key leaves out at whatever default
  // the item already holds.
  template <typename Value, typename Read>
  bool optional(const JsonValue& object, const char* key, Value& out, Read reader) {
    const JsonMember* m = object.find(key);
    return m == nullptr || (this->*reader)(*m, out);
  }

  bool side(const JsonMember& m, const JsonValue& value, LayoutSide& out);
  bool item(const JsonMember& m, const JsonValue& value, LayoutItem& out);
  bool image(const JsonValue& v, ImageItem& out);
  bool text(const JsonValue& v, TextItem& out);
  bool shape(const JsonValue& v, const JsonMember& kind, ShapeItem& out);
  bool line(const JsonValue& v, LineItem& out);
  bool magnetic(const JsonValue& v, const JsonMember& kind, MagneticItem& out);
  bool chip(const JsonMember& kind, ChipItem& out);
  bool raw(const JsonMember& kind, RawItem& out);

  std::string file_, base_dir_;
  // 1 for "px"; for "mm" it is 300 / 25.4 ≈ 11.811 pixels per millimetre.
  double scale_ = 1;  // file units to card pixels
  std::string error_;
};

// Refuses the first member whose key is not in keys. It points at that key and lists every
// accepted key, so a typing error is named rather than skipped.
bool LayoutReader::only_keys(const JsonValue& object, std::initializer_list<const char*> keys, const char* what) {
  for (const auto& m : object.members) {
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return m.key == k; })) {
      std::string list;
      for (const char* k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
      return fail(m.at, m.key, std::string("not a key of ") + what + " (its keys: " + list + ")");
    }
  }
  return true;
}

bool LayoutReader::string(const JsonMember& m, std::string& out) {
  if (m.value.type != Type::string) return wrong_type(m, "a string");
  out = m.value.string;
  return true;
}

bool LayoutReader::boolean(const JsonMember& m, bool& out) {
  if (m.value.type != Type::boolean) return wrong_type(m, "true or false");
  out = m.value.boolean;
  return true;
}

bool LayoutReader::number(const JsonMember& m, double low, double high, double& out) {
  if (m.value.type != Type::number) return wrong_type(m, "a number");
  const double v = m.value.number;
  // Written as a negated range test, so a value that compares false both ways (NaN) is refused
  // too.
  if (!(v >= low && v <= high))
    return fail(m.value.at, m.key, "must lie between " + figure(low) + " and " + figure(high));
  out = v;
  return true;
}

bool LayoutReader::coordinate(const JsonMember& m, int& out) {
  double v = 0;
  // The bounds are divided by scale_ so the scaled result stays within ±kMaxCoordinate pixels and
  // fits an int: 8466.67 mm × 11.811 ≈ 100000.
  if (!number(m, -kMaxCoordinate / scale_, kMaxCoordinate / scale_, v)) return false;
  out = static_cast<int>(std::lround(v * scale_));
  return true;
}

bool LayoutReader::size(const JsonMember& m, int& out) {
  double v = 0;
  if (!number(m, 0, kMaxCoordinate / scale_, v)) return false;
  out = static_cast<int>(std::lround(v * scale_));
  // The file-unit range allows 0, but the rounded pixel count must be at least 1: 0.04 mm × 11.811
  // = 0.47 rounds to 0 and is refused; 0.05 mm gives 0.59, which rounds to 1.
  if (out <= 0) return fail(m.value.at, m.key, "must be at least one card pixel");
  return true;
}

bool LayoutReader::colour(const JsonMember& m, Colour& out) {
  if (m.value.type != Type::string) return wrong_type(m, "a colour \"#RRGGBB\"");
  const std::string& s = m.value.string;
  // Exactly '#' and six hex digits, in either case.
  const bool hex = s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
                     return std::isxdigit(static_cast<unsigned char>(c));
                   });
  if (!hex) return fail(m.value.at, m.key, "\"" + s + "\" is not a colour \"#RRGGBB\" (six hexadecimal digits)");
  // Character pairs 1–2, 3–4 and 5–6 are read in base 16: "#FF8000" becomes 255, 128, 0.
  const auto part = [&](int i) { return static_cast<std::uint8_t>(std::stoi(s.substr(1 + 2 * i, 2), nullptr, 16)); };
  out = Colour{part(0), part(1), part(2)};
  return true;
}

// [x, y, w, h] (sizes positive) or [x1, y1, x2, y2].
bool LayoutReader::box(const JsonMember& m, std::size_t count, int* out) {
  // The key decides the form. A "line" key gives two corners, all of them coordinates; rect and
  // ellipse give x, y, width, height.
  const bool sized = m.key != "line";
  const char* wanted = sized ? "[x, y, width, height]" : "[x1, y1, x2, y2]";
  if (m.value.type != Type::array || m.value.elements.size() != count)
    return fail(m.value.at, m.key, std::string("must be ") + wanted);
  for (std::size_t i = 0; i < count; ++i) {
    // Each element is wrapped as a member under the array's key, so a refusal names the key and
    // points at that element.
    const JsonMember element{m.key, m.value.elements[i].at, m.value.elements[i]};
    // In a sized box, elements 2 and 3 must be positive sizes; the others are signed coordinates.
    if (!(sized && i >= 2 ? size(element, out[i]) : coordinate(element, out[i]))) return false;
  }
  return true;
}

bool LayoutReader::image(const JsonValue& v, ImageItem& out) {
  if (!only_keys(v, {"image", "x", "y", "width", "height", "mode"}, "an image item")) return false;
  // Never null: item chose this reader because "image" is present.
  const JsonMember& path = *v.find("image");
  if (!string(path, out.path)) return false;
  if (out.path.empty()) return fail(path.value.at, path.key, "names no picture");
  // A relative path is taken from the layout's folder. An absolute path replaces base_dir_ when
  // joined. lexically_normal drops "." and resolves ".." by text only.
  out.path = (std::filesystem::path(base_dir_) / out.path).lexically_normal().string();
  if (!optional(v, "x", out.x, &LayoutReader::coordinate) || !optional(v, "y", out.y, &LayoutReader::coordinate) ||
      !optional(v, "width", out.width, &LayoutReader::size) || !optional(v, "height", out.height, &LayoutReader::size))
    return false;
  if (const JsonMember* mode = v.find("mode")) {
    std::string name;
    if (!string(*mode, name)) return false;
    if (name == "halftone")
      out.mode = StretchMode::halftone;
    else if (name == "coloroncolor")
      out.mode = StretchMode::coloroncolor;
    else
      return fail(mode->value.at, mode->key, "\"" + name + "\" is not \"halftone\" or \"coloroncolor\"");
  }
  return true;
}

bool LayoutReader::text(const JsonValue& v, TextItem& out) {
  if (!only_keys(v, {"text", "x", "y", "font", "size", "bold", "italic", "color"}, "a text item")) return false;
  if (!string(*v.find("text"), out.text)) return false;
  if (!optional(v, "x", out.x, &LayoutReader::coordinate) || !optional(v, "y", out.y, &LayoutReader::coordinate) ||
      !optional(v, "font", out.font, &LayoutReader::string) || !optional(v, "bold", out.bold, &LayoutReader::boolean) ||
      !optional(v, "italic", out.italic, &LayoutReader::boolean) ||
      !optional(v, "color", out.color, &LayoutReader::colour))
    return false;
  // The range is 0.5 to 1000 points, and a fractional size is kept as it is.
  if (const JsonMember* size = v.find("size"); size && !number(*size, 0.5, kMaxFontPoints, out.size)) return false;
  return true;
}

bool LayoutReader::shape(const JsonValue& v, const JsonMember& kind, ShapeItem& out) {
  const bool rect = kind.key == "rect";
  // The item's own kind key is the one key allowed besides the styling keys; item has already
  // refused an item with both rect and ellipse.
  if (!only_keys(v, {rect ? "rect" : "ellipse", "fill", "stroke", "stroke_width"},
                 rect ? "a rect item" : "an ellipse item"))
    return false;
  out.kind = rect ? ShapeItem::Kind::rect : ShapeItem::Kind::ellipse;
  int figures[4];
  // The figures come from the kind member itself: "rect": [x, y, w, h].
  if (!box(kind, 4, figures)) return false;
  out.x = figures[0], out.y = figures[1], out.width = figures[2], out.height = figures[3];
  Colour c;
  if (const JsonMember* fill = v.find("fill")) {
    if (!colour(*fill, c)) return false;
    out.fill = c;
  }
  if (const JsonMember* stroke = v.find("stroke")) {
    if (!colour(*stroke, c)) return false;
    out.stroke = c;
  }
  if (const JsonMember* width = v.find("stroke_width")) {
    double w = 0;
    if (!number(*width, 0, kMaxStrokeWidth, w)) return false;
    // Scaled only after the range check, and 0 is accepted: 0.3 mm gives lround(3.54) = 4 pixels.
    out.stroke_width = static_cast<int>(std::lround(w * scale_));
  }
  return true;
}

bool LayoutReader::line(const JsonValue& v, LineItem& out) {
  if (!only_keys(v, {"line", "stroke", "stroke_width"}, "a line item")) return false;
  int figures[4];
  if (!box(*v.find("line"), 4, figures)) return false;
  out.x1 = figures[0], out.y1 = figures[1], out.x2 = figures[2], out.y2 = figures[3];
  if (!optional(v, "stroke", out.stroke, &LayoutReader::colour)) return false;
  if (const JsonMember* width = v.find("stroke_width")) {
    double w = 0;
    if (!number(*width, 0, kMaxStrokeWidth, w)) return false;
    out.stroke_width = static_cast<int>(std::lround(w * scale_));
  }
  return true;
}

bool LayoutReader::magnetic(const JsonValue& v, const JsonMember& kind, MagneticItem& out) {
  if (!only_keys(v, {"magnetic", "data"}, "a magnetic item")) return false;
  // Only the exact values 1, 2 or 3 pass, so 2.5 or "2" is refused and the int cast below cannot
  // truncate.
  if (kind.value.type != Type::number || !(kind.value.number == 1 || kind.value.number == 2 || kind.value.number == 3))
    return fail(kind.value.at, kind.key, "must be the track number 1, 2 or 3");
  out.track = static_cast<int>(kind.value.number);
  const JsonMember* data = v.find("data");
  // No data value exists, so the position given is the "magnetic" key's.
  if (data == nullptr) return fail(kind.at, "data", "missing: a magnetic item needs the track's data");
  if (!string(*data, out.data)) return false;
  if (out.data.empty())
    return fail(data->value.at, data->key,
                "is empty, so nothing would be encoded on magnetic track " + std::to_string(out.track) +
                    ": give its data, or remove the item");
  // A non-empty answer is taken as the reason the data does not fit this track.
  const std::string problem = orvena::cardlang::track_data_problem(out.track, out.data);
  if (!problem.empty()) return fail(data->value.at, data->key, problem);
  return true;
}

bool LayoutReader::chip(const JsonMember& kind, ChipItem& out) {
  std::string name;
  if (!string(kind, name)) return false;
  if (!chip_kind(name, out.kind))
    return fail(kind.value.at, kind.key, "\"" + name + "\" is not \"contact\" or \"contactless\"");
  return true;
}

// Each character stands for one byte, so card commands with any byte (ESC, CR, data)
// are written as \u001b, \r, \u00ff.
bool LayoutReader::raw(const JsonMember& kind, RawItem& out) {
  std::string text;
  if (!string(kind, text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {  // U+0080..U+00FF
      out.bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return fail(kind.value.at, kind.key, "holds a character beyond \\u00ff; each character is one byte");
    }
  }
  // The empty string and anything over the 16-bit count are refused after decoding, so the limit
  // is counted in bytes, not in characters of the JSON text.
  if (out.bytes.empty() || out.bytes.size() > kMaxRawBytes)
    return fail(kind.value.at, kind.key, "must hold 1 to " + std::to_string(kMaxRawBytes) + " bytes");
  return true;
}

bool LayoutReader::item(const JsonMember& m, const JsonValue& v, LayoutItem& out) {
  if (v.type != Type::object) return fail(v.at, m.key, "each item must be an object");
  // Kinds are looked up in this order. For {"rect":…, "text":…}, "text" is found first, and the
  // refusal points at "rect" as also being "text".
  static constexpr const char* kKinds[] = {"image", "text", "rect", "ellipse", "line", "magnetic", "chip", "raw"};
  const JsonMember* kind = nullptr;
  for (const char* k : kKinds) {
    const JsonMember* found = v.find(k);
    if (found && kind)
      return fail(found->at, found->key, "an item is one thing; this one is also \"" + kind->key + "\"");
    if (found) kind = found;
  }
  // An item with none of these keys is refused at its opening brace, under the "items" key.
  if (kind == nullptr)
    return fail(v.at, m.key, "an item needs one of the keys image, text, rect, ellipse, line, magnetic, chip, raw");
  const std::string& k = kind->key;
  if (k == "image") return image(v, out.emplace<ImageItem>());
  if (k == "text") return text(v, out.emplace<TextItem>());
  if (k == "rect" || k == "ellipse") return shape(v, *kind, out.emplace<ShapeItem>());
  if (k == "line") return line(v, out.emplace<LineItem>());
  if (k == "magnetic") return magnetic(v, *kind, out.emplace<MagneticItem>());
  // chip and raw take no keys besides their own, so their own key is the whole list.
  if (!only_keys(v, {k.c_str()}, ("a " + k + " item").c_str())) return false;
  if (k == "chip") return chip(*kind, out.emplace<ChipItem>());
  return raw(*kind, out.emplace<RawItem>());
}

bool LayoutReader::side(const JsonMember& m, const JsonValue& v, LayoutSide& out) {
  if (v.type != Type::object) return fail(v.at, m.key, "each side must be an object {\"items\": [...]}");
  if (!only_keys(v, {"items"}, "a side")) return false;
  const JsonMember* items = v.find("items");
  // An absent "items" key leaves the side blank; an empty array has the same effect.
  if (items == nullptr) return true;  // a blank side
  if (items->value.type != Type::array) return wrong_type(*items, "an array of items");
  for (const auto& element : items->value.elements)
    if (!item(*items, element, out.items.emplace_back())) return false;
  return true;
}

bool LayoutReader::read(const JsonValue& root, CardLayout& layout) {
  if (root.type != Type::object) return fail(root.at, "", "a layout is an object {\"sides\": [...], ...}");
  if (!only_keys(root, {"document", "orientation", "units", "sides"}, "a layout")) return false;
  // Members are found by key, so "units" may appear after "sides" in the file and still applies to
  // every side.
  if (!optional(root, "document", layout.document, &LayoutReader::string)) return false;
  if (const JsonMember* o = root.find("orientation")) {
    std::string name;
    if (!string(*o, name)) return false;
    if (name != "landscape" && name != "portrait")
      return fail(o->value.at, o->key, "\"" + name + "\" is not \"landscape\" or \"portrait\"");
    // Left at CardLayout's default when "orientation" is absent.
    layout.landscape = name == "landscape";
  }
  if (const JsonMember* u = root.find("units")) {
    std::string name;
    if (!string(*u, name)) return false;
    if (name != "px" && name != "mm") return fail(u->value.at, u->key, "\"" + name + "\" is not \"px\" or \"mm\"");
    scale_ = name == "mm" ? 300 / 25.4 : 1;
  }
  const JsonMember* sides = root.find("sides");
  // The key is absent, so the position given is the root object's.
  if (sides == nullptr) return fail(root.at, "sides", "missing: a layout needs one or two sides");
  if (sides->value.type != Type::array) return wrong_type(*sides, "an array of one or two sides");
  if (sides->value.elements.empty() || sides->value.elements.size() > 2)
    return fail(sides->value.at, sides->key, "a card has one or two sides (front, back)");
  for (const auto& element : sides->value.elements)
    if (!side(*sides, element, layout.sides.emplace_back())) return false;
  return true;
}

}  // namespace

bool parse_layout(std::string_view text, const std::string& file_name, const std::string& base_dir, CardLayout& layout,
                  std::string& error) {
  // The layout is reset on entry and again on every refusal, so a caller never keeps part of a
  // layout.
  layout = CardLayout{};
  JsonValue root;
  if (!parse_json(text, root, error)) {
    // The JSON error already reads LINE:COLUMN: …, so prefixing the file name gives the same form
    // as the reader's own refusals.
    error = file_name + ":" + error;
    return false;
  }
  LayoutReader reader(file_name, base_dir);
  if (reader.read(root, layout)) return true;
  error = reader.error();
  layout = CardLayout{};
  return false;
}

bool load_layout(const std::string& path, CardLayout& layout, std::string& error) {
  std::error_code code;
  // A path that does not exist passes this test and is refused by the open below, with the "check
  // its name" message.
  if (std::filesystem::exists(path, code) && !std::filesystem::is_regular_file(path, code)) {
    error = "the layout " + path + " is not a file (a folder or device); name a layout file (JSON)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the layout file " + path + "; check its name and rights";
    return false;
  }
  std::string text;
  // Asking for one byte more than the limit accepts a file of exactly kMaxLayoutBytes, and shows
  // one byte larger as too large without reading all of a huge file.
  text.resize(kMaxLayoutBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() counts as a read error. A file shorter than the buffer sets eof and fail, which is
  // the normal case here.
  if (in.bad()) {
    error = "cannot read the layout file " + path;
    return false;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxLayoutBytes) {
    // kMaxLayoutBytes >> 10 is the limit in KiB, rounded down.
    error = path + ": larger than " + std::to_string(kMaxLayoutBytes >> 10) + " KiB; a card layout is much smaller";
    return false;
  }
  // "card.json" has an empty parent, so its pictures are looked for from the current folder.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return parse_layout(text, path, dir.empty() ? "." : dir, layout, error);
}

}  // namespace orvena::cardprint
