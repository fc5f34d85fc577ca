// Parsing the data-file description and checking the result with the driver's loader.
#include "tools/gpcbuild/gpc-description.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/kernel/memory.h"
#include "render/plotgpc.h"

namespace orvena::gpcbuild {

namespace {

using orvena::render::FORMSRC;
using orvena::render::GPCVARSIZE;
using orvena::render::PLOTGPC;

// Strips spaces, tabs and carriage returns from both ends, so a CRLF line read by getline loses
// its '\r'; an all-blank string gives an empty result, e.g. "  a b \r" becomes "a b".
std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Whitespace-separated integers (decimal or 0x hex) within [low, high].
bool numbers(const std::string& text, std::size_t count_min, std::size_t count_max, long long low, long long high,
             std::vector<long long>& out, std::string& why) {
  // Reads the words one by one; a bad or out-of-range word is reported before the count is
  // checked.
  std::istringstream in(text);
  std::string word;
  out.clear();
  while (in >> word) {
    char* end = nullptr;
    // Base 0 follows strtoll's prefix rules: "0x1F" is hex, "010" is octal 8, anything else
    // decimal. An overflowing word comes back clamped to the long long limits, so the range test
    // below rejects it.
    long long v = std::strtoll(word.c_str(), &end, 0);
    // A non-empty rest after the digits means trailing characters, e.g. "12abc".
    if (*end || word.empty()) return why = "\"" + word + "\" is not a number", false;
    if (v < low || v > high)
      return why = word + " is outside " + std::to_string(low) + ".." + std::to_string(high), false;
    out.push_back(v);
  }
  // The message gives one count when both bounds agree ("expected 4 numbers") and a range
  // otherwise ("expected 1 to 4096 numbers").
  if (out.size() < count_min || out.size() > count_max)
    return why = "expected " + std::to_string(count_min) +
                 (count_max != count_min ? " to " + std::to_string(count_max) : std::string()) + " numbers",
           false;
  return true;
}

// The signed 32-bit range, checked before any value goes through a LONG cast below.
constexpr long long kLongMin = -2147483648LL, kLongMax = 2147483647LL;

}  // namespace

// Fills the fixed record field by field while collecting init bytes, forms and pens in lists. Only
// after the last line are those lists laid out as variable data behind the fixed part. `seen`
// counts each key so non-repeatable keys can be refused.
bool build_gpc(const std::string& description, std::vector<unsigned char>& out, std::string& error) {
  PLOTGPC gpc{};
  std::memcpy(gpc.ID, orvena::render::kPlotGpcId, sizeof gpc.ID);
  gpc.cjThis = orvena::render::kPlotGpcFixedSize;
  std::vector<unsigned char> init;
  std::vector<FORMSRC> forms;
  std::vector<unsigned short> pens;
  std::map<std::string, int> seen;

  std::istringstream in(description);
  std::string raw, line;
  int line_no = 0, start_line = 0;
  while (std::getline(in, raw)) {
    ++line_no;
    if (line.empty()) start_line = line_no;
    std::string part = trim(raw);
    if (!part.empty() && part.back() == '\\') {
      // The backslash is dropped and a space put in its place, so "1\" followed by "2" reads as
      // two numbers, not "12".
      line += part.substr(0, part.size() - 1) + " ";
      continue;
    }
    line += part;
    std::string text = trim(line);
    line.clear();
    // A comment must start the logical line; a '#' later in a value stays part of it.
    if (text.empty() || text[0] == '#') continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(start_line) + ": " + why;
      return false;
    };
    // Only the first '=' splits, so a value may itself contain '='.
    auto eq = text.find('=');
    if (eq == std::string::npos) return fail("expected \"key = value\"");
    std::string key = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
    // The post-increment yields the earlier count: 0 the first time, non-zero on a repeat. Only
    // form and pen may appear many times.
    if (key != "form" && key != "pen" && seen[key]++) return fail("\"" + key + "\" given twice");
    std::vector<long long> v;
    std::string why;
    // Parses `value` into `v` and, on failure, builds the message with the line and the key in
    // front.
    auto take = [&](std::size_t n_min, std::size_t n_max, long long low, long long high) {
      if (numbers(value, n_min, n_max, low, high, v, why)) return true;
      error = "line " + std::to_string(start_line) + ": " + key + ": " + why;
      return false;
    };
    if (key == "device-name") {
      // With the length capped at 31 and gpc zero-initialised, strncpy leaves the name terminated.
      if (value.size() > 31) return fail("device-name is longer than 31 characters");
      std::strncpy(gpc.DeviceName, value.c_str(), sizeof gpc.DeviceName - 1);
    } else if (key == "version") {
      if (!take(1, 1, 0, 0xFFFFFFFFLL)) return false;
      gpc.Version = static_cast<unsigned>(v[0]);
    } else if (key == "device-size") {
      if (!take(2, 2, kLongMin, kLongMax)) return false;
      gpc.DeviceSize = {LONG(v[0]), LONG(v[1])};
    } else if (key == "device-margins") {
      if (!take(4, 4, kLongMin, kLongMax)) return false;
      gpc.DeviceMargin = {LONG(v[0]), LONG(v[1]), LONG(v[2]), LONG(v[3])};
    } else if (key == "flags") {
      if (!take(1, 1, 0, 0xFFFFFFFFLL)) return false;
      gpc.Flags = DWORD(v[0]);
    } else if (key == "plot-dpi") {
      if (!take(1, 1, 0, 0xFFFFFFFFLL)) return false;
      // One number sets both axes.
      gpc.PlotDPI[0] = gpc.PlotDPI[1] = DWORD(v[0]);
    } else if (key == "raster-dpi") {
      if (!take(1, 1, 0, 0xFFFF)) return false;
      gpc.RasterDPI[0] = gpc.RasterDPI[1] = WORD(v[0]);
    } else if (key == "rop-level" || key == "max-scale" || key == "max-pens" || key == "max-copies" ||
               key == "max-polygon-points" || key == "max-quality") {
      if (!take(1, 1, 0, 0xFFFF)) return false;
      // The last branch is reached only by max-polygon-points, the one name left.
      WORD* field = key == "rop-level"     ? &gpc.RopLevel
                    : key == "max-scale"   ? &gpc.MaxScale
                    : key == "max-pens"    ? &gpc.MaxPens
                    : key == "max-copies"  ? &gpc.MaxCopies
                    : key == "max-quality" ? &gpc.MaxQuality
                                           : &gpc.MaxPolygonPts;
      *field = WORD(v[0]);
    } else if (key == "paper-tray-size") {
      if (!take(2, 2, kLongMin, kLongMax)) return false;
      gpc.PaperTraySize = {LONG(v[0]), LONG(v[1])};
    } else if (key == "color-info") {
      if (!take(orvena::render::kColorInfoValues, orvena::render::kColorInfoValues, kLongMin, kLongMax)) return false;
      for (int i = 0; i < orvena::render::kColorInfoValues; ++i) gpc.ColorInfo[i] = LONG(v[i]);
    } else if (key == "device-pels-dpi") {
      if (!take(1, 1, 0, 0xFFFFFFFFLL)) return false;
      gpc.DevicePelsDPI = DWORD(v[0]);
    } else if (key == "halftone-pattern-size") {
      if (!take(1, 1, 0, 0xFFFFFFFFLL)) return false;
      gpc.HTPatternSize = DWORD(v[0]);
    } else if (key == "init-data") {
      // init-data may appear once and holds 1 to 4096 byte values.
      if (!take(1, 4096, 0, 255)) return false;
      for (long long b : v) init.push_back(static_cast<unsigned char>(b));
    } else if (key == "pen") {
      if (!take(1, 1, 0, 0xFFFF)) return false;
      pens.push_back(static_cast<unsigned short>(v[0]));
    } else if (key == "form") {
      // The first word is the form name. The rest of the line must be six numbers: width and
      // height, then four margins, e.g. "CR80 85600 54000 0 0 0 0".
      std::istringstream words(value);
      std::string name;
      words >> name;
      std::string rest;
      std::getline(words, rest);
      if (name.empty() || name.size() > 31) return fail("form: a name of 1 to 31 characters comes first");
      // `value` is replaced so `take` sees only the numbers, and errors still name the key "form".
      value = rest;
      if (!take(6, 6, kLongMin, kLongMax)) return false;
      FORMSRC form{};
      std::strncpy(form.Name, name.c_str(), sizeof form.Name - 1);
      form.Size = {LONG(v[0]), LONG(v[1])};
      form.Margin = {LONG(v[2]), LONG(v[3]), LONG(v[4]), LONG(v[5])};
      forms.push_back(form);
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }

  std::vector<unsigned char> extra;
  // Appends count*each bytes to `extra` and records count, element size and offset from the start
  // of the file. The offset is the fixed size plus what is already in `extra`: after 10 init
  // bytes, forms start at kPlotGpcFixedSize + 10. A zero count leaves the area zeroed.
  auto place = [&](GPCVARSIZE& area, std::size_t count, std::size_t each, const void* data) {
    if (count == 0) return;
    area = {WORD(count), WORD(each), DWORD(orvena::render::kPlotGpcFixedSize + extra.size())};
    const auto* bytes = static_cast<const unsigned char*>(data);
    extra.insert(extra.end(), bytes, bytes + count * each);
  };
  // Counts are stored as WORDs.
  if (forms.size() > 0xFFFF || pens.size() > 0xFFFF) return error = "too many forms or pens", false;
  if (!init.empty()) {
    // Init data is one block of init.size() bytes at the very start of the variable data. It must
    // be placed before `place` runs, because assigning `extra` replaces whatever it held. The
    // order init, forms, pens fixes the layout.
    gpc.InitData = {1, WORD(init.size()), DWORD(orvena::render::kPlotGpcFixedSize)};
    extra = init;
  }
  place(gpc.Forms, forms.size(), sizeof(FORMSRC), forms.data());
  place(gpc.Pens, pens.size(), sizeof(unsigned short), pens.data());
  if (extra.empty()) return error = "the file needs variable data: at least one form, pen or init-data", false;
  // SizeExtra is a WORD, so the total must fit 16 bits.
  if (extra.size() > 0xFFFF) return error = "the variable data exceeds 65535 bytes", false;
  gpc.SizeExtra = WORD(extra.size());
  // The output is the fixed struct's bytes followed directly by the variable data.
  out.assign(reinterpret_cast<const unsigned char*>(&gpc), reinterpret_cast<const unsigned char*>(&gpc) + sizeof gpc);
  out.insert(out.end(), extra.begin(), extra.end());
  return true;
}

// fmemopen wraps the bytes in a read-only FILE, so the driver's stream reader parses them exactly
// as it would a file on disk.
bool check_gpc(const std::vector<unsigned char>& bytes, std::string& error) {
  std::FILE* file = fmemopen(const_cast<unsigned char*>(bytes.data()), bytes.size(), "rb");
  if (!file) return error = "cannot read the built record back", false;
  // The record comes back as an allocation that must be released with LocalFree.
  PLOTGPC* loaded = orvena::render::read_plotgpc_stream(file);
  std::fclose(file);
  if (!loaded) return error = "the driver refuses the record", false;
  const std::size_t size = orvena::render::plotgpc_size(loaded);
  // The loaded record must match the built bytes in size and content. Any difference means the
  // driver's checks adjusted a value.
  bool same = size == bytes.size() && std::memcmp(loaded, bytes.data(), size) == 0;
  std::string changed;
  // A differing byte is searched for only when the sizes agree; a size change gets no position.
  if (!same && size == bytes.size()) {
    for (std::size_t i = 0; i < size; ++i)
      if (reinterpret_cast<const unsigned char*>(loaded)[i] != bytes[i]) {
        changed = " (first difference at byte " + std::to_string(i) + ")";
        break;
      }
  }
  // Freed here, before either return.
  LocalFree(loaded);
  if (!same) return error = "the driver's validation would change the record" + changed, false;
  return true;
}

}  // namespace orvena::gpcbuild
